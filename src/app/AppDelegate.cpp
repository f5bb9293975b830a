#include "app/AppDelegate.h"

#include <ctime>

#include "app/IntroViewController.h"
#include "app/ShowHideBar.h"
#include "core/GlobalObject.h"
#include "core/Keys.h"
#include "core/Settings.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ui/Toast.h"
#include "push/PushViewController.h"
#include "push/PushLink.h"
#include "core/globalInfo.h"
#include "shell/Cookies.h"
#include "shell/mainView.h"

using platform::ui::Application;

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() {
  // The main screen goes before the host it was given.
  m_tabBarController.reset();
  mainView.reset();
}

// The cast is unchecked, so the application must exist and its delegate must be an AppDelegate
// before anyone calls this.
AppDelegate& AppDelegate::shared() { return static_cast<AppDelegate&>(*platform::application().delegate()); }

bool AppDelegate::didFinishLaunchingWithOptions(Application& application, const platform::ui::LaunchOptions& options) {
  userInit();
  m_pushClient = std::make_unique<pushclient::PushClient>(pushclient::PushClientConfig{
      pushServiceUrl(), platform::files::join(platform::libraryDirectory(), platform::kPushClientStateFile)});
  m_pushClient->setDelegate(this);
  establishDeviceIdentifier();
  settleLoginValues();
  fnRgisterRemotePush();
  // The shared HTTP cookie storage accepts every cookie by its contract; there is no policy to set.
  if (options.count(platform::ui::kLaunchOptionsRemoteNotificationKey))
    m_pushClient->receivePush(options, "didFinish");
  if (auto it = options.find(platform::ui::kLaunchOptionsLocalNotificationKey); it != options.end())
    didReceiveLocalNotification(application, it->second);
  if (auto it = options.find(platform::ui::kLaunchOptionsURLKey); it != options.end())
    if (auto text = it->second.asString())
      if (auto url = platform::URL::parse(*text)) handleOpenURL(application, *url);
  m_userDefaults->synchronize();
  return true;
}

void AppDelegate::userInit() {
  m_userDefaults = &platform::standardUserDefaults();
  // Writes a default only where the key is absent, so values from an earlier run survive. After
  // this the four keys below exist, though possibly as empty strings.
  auto seed = [this](const char* key, const char* value) {
    if (!m_userDefaults->object(key)) m_userDefaults->set(key, value);
  };
  seed(keys::UD_PUSH_ID, "");
  seed(keys::UD_AUTO_LOGIN_FLAG, "0");
  seed(keys::UD_USER_ID, "");
  seed(keys::UD_USER_TOKEN, "");
  m_userDefaults->synchronize();
}

void AppDelegate::establishDeviceIdentifier() {
  // An empty string stands for "nothing stored yet". From the second launch on, the stored
  // identifier is used and the vendor identifier is not asked for.
  std::string udid = GlobalObject::getKeychainItemForKey(keys::UDID);
  // Another installation sharing the keychain may be at this step too: the first identifier stored wins.
  if (udid.empty()) udid = GlobalObject::setKeychainItemIfEmpty(platform::device().identifierForVendor(), keys::UDID);
  GlobalObject::sharedInstance().getShareData()[keys::SD_UDID] = udid;
  platform::log(">>>>>> didFinishLaunchingWithOptions - SD_UDID:" + udid);
}

// A stored login with auto-login on is kept across restarts; any other is
// cleared. isLogin stays false until a login happens in this run.
void AppDelegate::settleLoginValues() {
  auto& shared = GlobalObject::sharedInstance().getShareData();
  const auto userId = m_userDefaults->string(keys::UD_USER_ID);
  // All three conditions must hold. Flag "1" with user "kim" keeps the login; flag "0" with "kim",
  // or flag "1" with an empty user, falls through to the clearing below.
  if (m_userDefaults->string(keys::UD_AUTO_LOGIN_FLAG) == "1" && userId && !userId->empty()) {
    shared[keys::SD_USER_ID] = *userId;
    shared[keys::SD_USER_TOKEN] = m_userDefaults->string(keys::UD_USER_TOKEN).value_or("");
    return;
  }
  shared[keys::SD_USER_ID] = "";
  shared[keys::SD_USER_TOKEN] = "";
  // The stored copies are cleared along with the shared ones, so an old user id cannot come back
  // at a later launch if the auto-login flag is turned on in between.
  m_userDefaults->set(keys::UD_USER_ID, "");
  m_userDefaults->set(keys::UD_USER_TOKEN, "");
  m_userDefaults->synchronize();
}

void AppDelegate::createMain() {
  if (mainView || mainDiscarded_) return;
  mainHost_ = std::make_unique<HeldShellHost>(*this);
  mainView = std::make_shared<::mainView>(*mainHost_);
  // The main screen's view, its web view and the start request come now, before the tab bar is laid out.
  mainView->loadViewIfNeeded();
  m_tabBarController = std::make_shared<platform::ui::TabBarController>();
  m_tabBarController->setViewControllers({mainView});
  hideTabBarController();
  selectTabBarIndex(0);
}

void AppDelegate::createMainAhead() {
  // After the launch image's first frame, which building the web view would hold up.
  platform::mainQueue().post(liveness_.guard([this] {
    auto make = liveness_.guard([this] { createMain(); });
    if (window) window->afterFirstFrame(std::move(make));
    else make();
  }));
}

void AppDelegate::showMain() {
  createMain();
  if (!window || !m_tabBarController) return;
  window->setRootViewController(m_tabBarController);
  // On screen now: what the page asked of the application while it loaded behind the splash runs.
  mainHost_->release();
}

void AppDelegate::discardMain() {
  mainDiscarded_ = true;
  if (window && m_tabBarController && window->rootViewController() == m_tabBarController) return;
  m_tabBarController.reset();
  mainView.reset();
  mainHost_.reset();
}

void AppDelegate::hideTabBarController() {
  if (!m_tabBarController) return;
  setHidden(*m_tabBarController, true);
  m_tabBarController->tabBar()->setHidden(true);
}

void AppDelegate::selectTabBarIndex(long index) {
  // Negative values must leave here, before the casts below would turn them into huge unsigned
  // indexes. Zero leaves too, so createMain's call with 0 keeps whatever selection the controller
  // already has.
  if (!m_tabBarController || index <= 0) return;
  if (static_cast<size_t>(index) == m_tabBarController->selectedIndex()) return;
  m_tabBarController->setSelectedIndex(static_cast<size_t>(index));
}

void AppDelegate::applicationWillTerminate(Application&) {
  // A login without auto-login ends with the process. One with auto-login is left alone, so
  // settleLoginValues can restore it at the next launch.
  if (GlobalObject::isLogin() && !GlobalObject::isAutoLogin()) procUnRegisterPushOnAppWillTerminate();
}

void AppDelegate::procUnRegisterPushOnAppWillTerminate() { GlobalObject::sharedInstance().setLogOut(); }

void AppDelegate::setEcLogin(const std::optional<platform::ValueMap>& member) {
  // Gives the field's text form, or nullopt both when there is no member object and when the key
  // is absent, so the caller needs one test for either case.
  auto field = [&](const char* name) -> std::optional<std::string> {
    if (!member) return std::nullopt;
    auto it = member->find(name);
    if (it == member->end()) return std::nullopt;
    return it->second.description();
  };
  const auto userId = field("userId"), memberId = field("memberId");
  if (!userId || !memberId) {
    // Signing "(null)" in to the push service would tie the device to a bogus customer.
    platform::log(">>>>>> setEcLogin - hand-over skipped, no usable userId and memberId");
    platform::trace().emit("login", {{"skipped", true}});
    return;
  }
  // Read now rather than in the callback, so the login is recorded with the registration id as it
  // was at the hand-over.
  const std::string token = GlobalObject::apiCommonBodyDeviceInfo()["regId"].description();
  // The remember-me cookie may sit in the web view's store, which answers later.
  shell::hasRememberMeCookie(globalInfo(), liveness_.guard([this, userId = *userId, memberId = *memberId, token](bool autoLogin) {
    // The captures are copies, since the member object may be gone when the cookie answer comes.
    // loginMemberId has to be set before procLoginPush, which takes the member from there and not
    // from an argument.
    m_userDefaults->set(keys::DF_IS_LOGOUT, "N");
    m_userDefaults->synchronize();
    GlobalObject::sharedInstance().setLogInInfo(userId, token, autoLogin);
    platform::trace().emit("login", {{"userId", userId}, {"memberId", memberId}, {"autoLogin", autoLogin}});
    loginMemberId = memberId;
    procLoginPush();
  }));
}

void AppDelegate::showPushSetting() {
  platform::log(">>>>>> showPushSetting");
  // Both a missing window and a window without a root controller end up as a null root, so one
  // check covers them.
  auto root = window ? window->rootViewController() : nullptr;
  if (!root) {
    platform::log(">>>>>> showPushSetting - no window to present the screen in");
    return;
  }
  auto screen = std::make_shared<PushViewController>();
  // The store page stays loaded behind the screen.
  screen->setModalPresentationStyle(platform::ui::ModalPresentationStyle::OverCurrentContext);
  root->presentViewController(screen, true);
}

namespace {

using platform::push::NotificationSettings;

// The date of a consent as its toast shows it, in the device's time zone.
std::string consentDate(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  // For 5 March 2025 this gives "2025년 03월 05일", with month and day padded to two digits. That is
  // 19 bytes in UTF-8 plus the terminator, well within the 64.
  std::strftime(text, sizeof text, "%Y년 %m월 %d일", &local);
  return text;
}

}  // namespace

void AppDelegate::fnRgisterRemotePush() {
  platform::log(">>>>>> fnRgisterRemotePush");
  auto& registrar = platform::pushRegistrar();
  // The delegate is set before the two requests, so that their answers have somewhere to arrive.
  registrar.setDelegate(this);
  registrar.registerUserNotificationSettings(NotificationSettings{platform::push::Alert | platform::push::Sound});
  registrar.registerForRemoteNotifications();
  // This check feeds the log alone; switching the flag off is left to
  // didRegisterUserNotificationSettings.
  if (registrar.currentUserNotificationSettings().types != platform::push::None)
    platform::log("푸쉬알림이 설정되어 있음");
  else
    platform::log("푸쉬알림이 설정되지 않음");
}

void AppDelegate::afterPermissionAnswered(std::function<void()> then) {
  if (!then) return;
  if (permissionAnswered_) platform::mainQueue().post(std::move(then));
  else afterPermission_.push_back(std::move(then));
}

void AppDelegate::didRegisterUserNotificationSettings(const NotificationSettings& granted) {
  platform::log("didRegisterUserNotificationSettings");
  permissionAnswered_ = true;
  for (auto& waiting : std::exchange(afterPermission_, {})) platform::mainQueue().post(std::move(waiting));
  // Only switches off: allowing notifications later is not consent; only the page or the settings screen gives it.
  if (m_pushClient && m_pushClient->isReady() && granted.types == platform::push::None &&
      m_pushClient->notificationFlag())
    m_pushClient->setFlags(false, true);
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& tokenBytes) {
  // Two forms of the token are in use: the hex text goes to the log and the stored settings, while
  // the push client gets the raw bytes.
  const std::string pushId = platform::push::hex(tokenBytes);
  platform::log(">>>>>> didRegisterForRemoteNotificationsWithDeviceToken - deviceToken:<" + pushId + ">");
  platform::log(">>>>>> didRegisterForRemoteNotificationsWithDeviceToken - pushid:" + pushId);
  // Skips the write when the token is unchanged. On a first run the stored value is the seeded
  // empty string, so a real token differs and is saved.
  if (m_userDefaults->string(keys::UD_PUSH_ID) != pushId) m_userDefaults->set(keys::UD_PUSH_ID, pushId);
  m_userDefaults->synchronize();
  if (m_pushClient) m_pushClient->setToken(tokenBytes);
}

// The error is not looked at and registration is not retried in this run.
void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const platform::Error&) {
  if (m_pushClient) m_pushClient->registerWithoutToken();
}

void AppDelegate::didReceiveRemoteNotification(const platform::ValueMap& payload,
                                               platform::push::ApplicationState state) {
  platform::log(push::applicationStateLine("didReceiveRemoteNotification", state));
  platform::trace().emit("push", {{"received", "didReceive"}, {"state", static_cast<int>(state)}});
  if (m_pushClient) m_pushClient->receivePush(payload, "didReceive");
}

void AppDelegate::didReceiveRemoteNotification(Application&, const platform::ValueMap& payload) {
  // This entry point brings no state of its own, so Inactive is passed on and appears in the log
  // and the trace.
  didReceiveRemoteNotification(payload, platform::push::ApplicationState::Inactive);
}

void AppDelegate::didReceiveLocalNotification(Application& application, const platform::Value&) {
  const auto state = application.applicationState();
  // A state outside these three is not logged, and the notification's own content is not used in
  // any case.
  const bool named = state == platform::ui::ApplicationState::Active ||
                     state == platform::ui::ApplicationState::Inactive ||
                     state == platform::ui::ApplicationState::Background;
  if (named) platform::log(push::applicationStateLine("didReceiveLocalNotification", state));
}

void AppDelegate::didReceivePush(const std::optional<pushclient::PushMessageResult>& result,
                                 const std::optional<platform::ValueMap>& payload, const std::string& tag) {
  platform::log(">>>>>> didReceivePush - tag:" + tag + " result:" + (result ? result->describe() : "(null)"));
  using platform::ui::AlertAction;
  using platform::ui::AlertActionStyle;
  using platform::ui::AlertController;
  using platform::ui::AlertControllerStyle;
  if (result && result->success) {
    auto alert = AlertController::alertControllerWithTitle(result->title, result->body, AlertControllerStyle::Alert);
    alert->addAction(AlertAction("취소", AlertActionStyle::Cancel));
    alert->addAction(AlertAction("확인", AlertActionStyle::Default,
                                 liveness_.guard([this](const AlertAction&) { openPushLink(); })));
    // A link that does not parse clears the older one: "확인" must not open another message's page.
    pendingPushLink = push::prepareLink(result->link);
    pendingPushTitle = result->title;
    platform::trace().emit("push", {{"alert", result->title.value_or("")},
                                    {"link", pendingPushLink.value_or("")},
                                    {"tag", tag}});
    presentPushAlert(alert);
    afterPushAlert(result);
    return;
  }
  const push::AlertText text = push::fallbackAlert(payload);
  auto alert = AlertController::alertControllerWithTitle(text.title, text.message, AlertControllerStyle::Alert);
  alert->addAction(AlertAction("취소", AlertActionStyle::Cancel));
  alert->addAction(AlertAction("확인", AlertActionStyle::Default));
  platform::trace().emit("push", {{"fallback", text.message.value_or("")}, {"tag", tag}});
  presentPushAlert(alert);
  afterPushAlert(result);
}

// The look-up is the one round trip before the alert: the badge and the read report come after it.
void AppDelegate::afterPushAlert(const std::optional<pushclient::PushMessageResult>& result) {
  platform::application().setApplicationIconBadgeNumber(0);
  if (m_pushClient)
    m_pushClient->reportRead(result ? result->messageId : std::nullopt, [](const pushclient::PushResult& read) {
      platform::log(">>>>>> didReceivePush - read report: " + read.describe());
    });
}

// The window queues presentations, so an alert that arrives while something is
// shown waits its turn; but only one push alert waits: a newer push replaces
// the waiting one, so pushes never pile up into a wall of alerts.
void AppDelegate::presentPushAlert(std::shared_ptr<platform::ui::AlertController> alert) {
  std::shared_ptr<platform::ui::Window> shown = window ? window : platform::application().firstWindow();
  auto root = shown ? shown->rootViewController() : nullptr;
  if (!root) {
    platform::log(">>>>>> didReceivePush - no window to show the push's alert on");
    return;
  }
  if (auto waiting = waitingPushAlert_.lock(); waiting && shown->withdrawWaitingPresentation(*waiting))
    platform::trace().emit("push", {{"alertReplaced", waiting->title().value_or("")}});
  waitingPushAlert_ = alert;
  const std::string title = alert->title().value_or("");
  root->presentViewController(alert, true, [title] { platform::trace().emit("push", {{"alertOnScreen", title}}); });
}

void AppDelegate::openPushLink() {
  if (!pendingPushLink || !pendingPushTitle) {
    platform::log(">>>>>> push link - nothing to open");
    return;
  }
  platform::trace().emit("push", {{"open", *pendingPushLink}});
  // Until the main screen's start page is under way, the link waits for it.
  if (mainView && startPageSettled_)
    mainView->loadWebViewWithKeyValue(*pendingPushLink);
  else
    pendingAddress_.hold(*pendingPushLink);
}

void AppDelegate::procRegisterPush() {
  const auto inited = m_userDefaults->string(keys::IS_PUSH_INITED);
  platform::log("is_push_inited " + inited.value_or("(null)"));
  // Presence of the key decides, not its value. It must therefore stay out of userInit's seeds, or
  // the page would never be asked.
  if (m_userDefaults->object(keys::IS_PUSH_INITED)) return;
  // Set before the page is asked, whatever it then does: it is asked at most once per installation.
  m_userDefaults->set(keys::IS_PUSH_INITED, "YES");
  m_userDefaults->synchronize();
  // Through the page bridge's evaluation: wrapped in its try block, its outcome logged.
  if (mainView) mainView->stringByEvaluatingJavaScriptFromString("javascript:pushConfirmPopupCall()");
}

void AppDelegate::onSettingPush() {
  setConsent(true, "onSettingPush", "기준으로 알림 서비스 수신동의가 정상적으로 처리되었습니다.");
}

void AppDelegate::offSettingPush() {
  // Differs from onSettingPush in the marketing argument and the wording. The first two flags stay
  // true, so refusing marketing does not switch notifications off.
  setConsent(false, "offSettingPush", "기준으로 알림 서비스 수신거부가 정상적으로 처리되었습니다.");
}

void AppDelegate::setConsent(bool marketing, const char* operation, const char* message) {
  platform::log(std::string(">>>>>> ") + operation);
  // The date is the request's, not the answer's.
  const std::string date = consentDate(platform::clock().now());
  platform::log("Custom Style Date : " + date);
  // Without a client nothing is sent and no toast appears, so the user is not told of a consent
  // that was not recorded.
  if (!m_pushClient) return;
  // Name and toast are built as strings of their own and copied into the callback, which may run
  // after this method has returned. It captures no this for the same reason.
  std::string name = operation;
  std::string toast = date + " " + message;
  m_pushClient->setFlags(true, true, marketing, [name, toast](const pushclient::PushResult& result) {
    // A failure is logged but not shown; the toast with the date appears after the service has
    // confirmed.
    if (!result.success) {
      platform::log(name + " failed: " + result.code + " " + result.message);
      return;
    }
    platform::log(name + " succeeded");
    // The delegate may be gone by the time the service answers; the window is reached anew.
    if (!platform::installed()) return;
    if (auto shown = platform::application().firstWindow()) platform::ui::showToast(*shown, toast);
  });
}

void AppDelegate::procLoginPush() {
  // A local copy, so a later login that changes loginMemberId cannot alter which member this
  // answer is logged for.
  const std::string memberId = loginMemberId;
  platform::log(">>>>>> procLoginPush - " + memberId);
  if (!m_pushClient) return;
  m_pushClient->signIn(memberId, [memberId](const pushclient::PushResult& result) {
    if (result.success)
      platform::log("procLoginPush succeeded for " + memberId);
    else
      platform::log("procLoginPush failed: " + result.code + " " + result.message);
  });
}

void AppDelegate::didSaveToken(const pushclient::PushResult& result) {
  platform::log("push token saved: " + result.describe());
}
void AppDelegate::didReportRead(const pushclient::PushResult& result) {
  platform::log("push read report: " + result.describe());
}
void AppDelegate::didReportClick(const pushclient::PushResult& result) {
  platform::log("push click report: " + result.describe());
}
