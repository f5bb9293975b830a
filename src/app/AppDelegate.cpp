#include "app/AppDelegate.h"

#include "app/IntroViewController.h"
#include "app/ShowHideBar.h"
#include "core/GlobalObject.h"
#include "core/Keys.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "core/globalInfo.h"
#include "shell/Cookies.h"
#include "shell/mainView.h"

using platform::ui::Application;

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

AppDelegate& AppDelegate::shared() { return static_cast<AppDelegate&>(*platform::application().delegate()); }

bool AppDelegate::didFinishLaunchingWithOptions(Application& application, const platform::ui::LaunchOptions& options) {
  userInit();
  establishDeviceIdentifier();
  settleLoginValues();
  if (auto it = options.find(platform::ui::kLaunchOptionsURLKey); it != options.end())
    if (auto text = it->second.asString())
      if (auto url = platform::URL::parse(*text)) handleOpenURL(application, *url);
  m_userDefaults->synchronize();
  return true;
}

void AppDelegate::userInit() {
  m_userDefaults = &platform::standardUserDefaults();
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
  if (m_userDefaults->string(keys::UD_AUTO_LOGIN_FLAG) == "1" && userId && !userId->empty()) {
    shared[keys::SD_USER_ID] = *userId;
    shared[keys::SD_USER_TOKEN] = m_userDefaults->string(keys::UD_USER_TOKEN).value_or("");
    return;
  }
  shared[keys::SD_USER_ID] = "";
  shared[keys::SD_USER_TOKEN] = "";
  m_userDefaults->set(keys::UD_USER_ID, "");
  m_userDefaults->set(keys::UD_USER_TOKEN, "");
  m_userDefaults->synchronize();
}

void AppDelegate::createMain() {
  mainView = std::make_shared<::mainView>();
  // The main screen's view, its web view and the start request come now, before the tab bar is laid out.
  mainView->loadViewIfNeeded();
  mainScreenRequestedStartPage_ = true;
  // An address that came before the main screen now goes after the start page.
  openPendingAddress();
  m_tabBarController = std::make_shared<platform::ui::TabBarController>();
  m_tabBarController->setViewControllers({mainView});
  hideTabBarController();
  selectTabBarIndex(0);
}

void AppDelegate::showMain() {
  if (window && m_tabBarController) window->setRootViewController(m_tabBarController);
}

void AppDelegate::hideTabBarController() {
  if (!m_tabBarController) return;
  setHidden(*m_tabBarController, true);
  m_tabBarController->tabBar()->setHidden(true);
}

void AppDelegate::selectTabBarIndex(long index) {
  if (!m_tabBarController || index <= 0) return;
  if (static_cast<size_t>(index) == m_tabBarController->selectedIndex()) return;
  m_tabBarController->setSelectedIndex(static_cast<size_t>(index));
}

void AppDelegate::applicationWillTerminate(Application&) {
  if (GlobalObject::isLogin() && !GlobalObject::isAutoLogin()) procUnRegisterPushOnAppWillTerminate();
}

void AppDelegate::procUnRegisterPushOnAppWillTerminate() { GlobalObject::sharedInstance().setLogOut(); }

void AppDelegate::setEcLogin(const std::optional<platform::ValueMap>& member) {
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
  const std::string token = GlobalObject::apiCommonBodyDeviceInfo()["regId"].description();
  // The remember-me cookie may sit in the web view's store, which answers later.
  shell::hasRememberMeCookie(globalInfo(), liveness_.guard([this, userId = *userId, memberId = *memberId, token](bool autoLogin) {
    m_userDefaults->set(keys::DF_IS_LOGOUT, "N");
    m_userDefaults->synchronize();
    GlobalObject::sharedInstance().setLogInInfo(userId, token, autoLogin);
    platform::trace().emit("login", {{"userId", userId}, {"memberId", memberId}, {"autoLogin", autoLogin}});
    loginMemberId = memberId;
    procLoginPush();
  }));
}

// Filled by push registration and consent; until then each only says so.
void AppDelegate::procRegisterPush() {}
void AppDelegate::onSettingPush() { platform::log(">>>>>> onSettingPush - not available yet"); }
void AppDelegate::offSettingPush() { platform::log(">>>>>> offSettingPush - not available yet"); }
void AppDelegate::procLoginPush() { platform::log(">>>>>> procLoginPush - not available yet"); }
void AppDelegate::showPushSetting() { platform::log(">>>>>> showPushSetting - not available yet"); }
void AppDelegate::loginAppleID() { platform::log(">>>>>> loginAppleID - not available yet"); }
