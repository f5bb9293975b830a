/*
 * Runs the store's single web view and turns what its page does into actions of the shell. A
 * navigation of the page, a load the shell starts and a request for a new window are each reduced
 * to NavigationInputs, judged by protocol_.decide and followed by the steps the matching rows
 * asked for, which are methods of this class. Alerts pass through a table of their own and count
 * as commands only when the store's main document raised them. loadView has to come first, because
 * it creates info, tabUrl and the web view that loading depends on. The splash timer and the
 * install alert's button reach the screen through a weak pointer or liveness_, since they may fire
 * after it is gone.
 */
#include "shell/mainView.h"

#include "core/GlobalObject.h"
#include "core/Keys.h"
#include "core/Settings.h"
#include "core/SplashArtwork.h"
#include "shell/Cookies.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/web/FrameOrigin.h"
#include "push/PopupManager.h"

using namespace platform;

namespace {

// The address the view is on: the load under way, else the committed page.
std::string currentAddress(web::WebView& webView) {
  auto u = webView.provisionalURL();
  if (!u) u = webView.url();
  return describe(u ? std::optional<std::string>(u->absoluteString()) : std::nullopt);
}

// The command row for a navigation's address; the address came from a parsed URL.
const shell::URLCommandRow* commandRow(const shell::PageProtocol& protocol, const std::optional<URL>& url) {
  // nullptr has two causes the caller cannot tell apart: no parsed address, or no row that matches
  // it. A row that is returned belongs to protocol's own table, so it stays valid as long as that
  // table is unchanged.
  return url ? protocol.urlCommand(*url) : nullptr;
}

}  // namespace

// The retry of the offline page goes through loadAddress, so the navigation rules judge it like
// other loads of the shell. liveness_ is used while offline_ is being initialised, and members are
// initialised in the order of their declaration, so liveness_ has to be declared before offline_.
mainView::mainView(shell::ShellHost& host, shell::PageProtocol protocol)
    : host_(host),
      protocol_(std::move(protocol)),
      offline_(liveness_.guard([this](const std::string& address) { loadAddress(address, "offlineRetry"); })) {}

// The web view is shared and may outlive this object, so both delegate pointers to it are cleared
// here. The Apple ID authorizer was given this object too, but it is not owned here: its requests
// are cancelled only when this screen made one.
mainView::~mainView() {
  if (askedForSignIn_ && platform::installed()) appleIDAuthorizer().cancelAll();
  if (webview) {
    webview->setNavigationDelegate(nullptr);
    webview->setUIDelegate(nullptr);
  }
}

// The order matters: info supplies tabUrl, and the web view must exist before the cookie callback
// runs, because loadURL does nothing without one. A tabUrl that does not parse starts no load.
void mainView::loadView() {
  setView(std::make_shared<ui::View>(device().screenBounds()));
  info.emplace();
  view()->setBackgroundColor(Color::white());
  tabUrl = info->endpoint("home").value_or("");
  mobileWebView(0, 0, 0);
  log("self.tabUrl :" + tabUrl);
  // The start page's request leaves with the shell's cookies already in the store.
  shell::setCookieForIsAppConnect(*info, liveness_.guard([this] {
    trace().emit("cookies", {{"phase", "installed"}});
    if (auto url = URL::parse(tabUrl)) setWebviewWithHeaderWithUrl(*url);
  }));
  markNotLoggedOut();
}

// The three arguments are ignored. The frame takes its vertical position and height from the safe
// area but its width from the whole screen: on a screen 390 wide whose safe area starts at y 47
// and is 763 high, the web view gets (0, 47, 390, 763).
void mainView::mobileWebView(double, double, double) {
  web::WebViewConfiguration configuration;
  configuration.processPool = std::make_shared<web::ProcessPool>();
  configuration.preferences.javaScriptEnabled = true;
  configuration.commandSchemes = {std::string(shell::kCommandScheme)};
  const Rect safe = device().safeAreaFrame();
  const Rect frame(0, safe.origin.y, device().screenBounds().size.width, safe.size.height);
  webview = std::make_shared<web::WebView>(frame, configuration);
  webview->setUIDelegate(this);
  webview->setNavigationDelegate(this);
  webview->setAutoresizingMask(ui::AutoresizingMask::FlexibleWidth | ui::AutoresizingMask::FlexibleHeight);
  webview->setScrollInsets(EdgeInsets{0, 0, 0, 0}, false);
  webview->setAllowsBackForwardNavigationGestures(true);
  view()->addSubview(webview);
}

// The view may be made ahead of time, off screen; the splash artwork and
// its three seconds start when the screen first comes on screen.
void mainView::viewWillAppear(bool) {
  // This method runs each time the screen comes back, for instance after another screen covered
  // it. overlayShown_ is not cleared when the splash goes, so the splash and its timer start once
  // per main screen.
  if (overlayShown_) return;
  overlayShown_ = true;
  splitImageView = std::make_shared<ui::ImageView>(device().screenBounds(), loadingSplashImage());
  describeSplash(*splitImageView);
  view()->addSubview(splitImageView);
  trace().emit("splash", {{"phase", "shown"}});
  view()->layer().addAnimation(
      ui::Transition{1.2, ui::TransitionType::Push, ui::TransitionSubtype::Fade, ui::TimingFunction::EaseInEaseOut},
      "fadein");
  // The timer must not keep the screen alive, nor call it once it is gone. weak_from_this yields
  // the base class's pointer, hence the cast after locking.
  std::weak_ptr<ViewController> weak = weak_from_this();
  mainQueue().postAfter(Duration(3000), [weak] {
    if (auto self = std::static_pointer_cast<mainView>(weak.lock())) self->closeSplashView();
  });
}

// The page may already have removed the splash through setUIDCommand. Then there is nothing to
// fade, but the permission popup still gets its turn, so it depends on the timer and not on the
// overlay. With an overlay present, the popup step starts together with the fade and does not wait
// for its end.
void mainView::closeSplashView() {
  if (auto overlay = splitImageView) {
    trace().emit("splash", {{"phase", "fading"}});
    // Going: the page under it is what the reader has now.
    overlay->removeAccessibilityTraits(ui::AccessibilityTrait::Busy);
    std::weak_ptr<ViewController> weak = weak_from_this();
    ui::animate(
        ui::AnimationSpec{1.0, 0, true, ui::TimingFunction::EaseInEaseOut}, [&] { overlay->setAlpha(0); },
        [weak, overlay](bool finished) {
          if (!finished) return;
          overlay->removeFromSuperview();
          auto self = std::static_pointer_cast<mainView>(weak.lock());
          // setUIDCommand may have cleared the member during the fade. The captured overlay keeps
          // the image view alive until the animation reports back, and the member is reset only if
          // it still names that same view.
          if (self && self->splitImageView == overlay) self->splitImageView = nullptr;
          trace().emit("splash", {{"phase", "removed"}});
        });
  }
  loadPermissionView();
}

// The flag is tested here to avoid a needless wait and again in showPermissionPopup, because it
// may have been set by the time the permission prompt is answered.
void mainView::loadPermissionView() {
  if (standardUserDefaults().boolean(keys::hasShownPopup)) return;
  // Not under the notification permission prompt: after its answer, one prompt at a time.
  std::weak_ptr<ViewController> weak = weak_from_this();
  host_.afterPermissionAnswered([weak] {
    if (auto self = std::static_pointer_cast<mainView>(weak.lock())) self->showPermissionPopup();
  });
}

// The flag is written after the popup was handed to the view, and saved at once, so that a later
// launch finds it set.
void mainView::showPermissionPopup() {
  if (standardUserDefaults().boolean(keys::hasShownPopup)) return;
  auto popup = PopupManager::permissionNotiPopup();
  if (!popup) {
    // Nothing was shown, so the flag stays unset: an installation with a sound file shows it once.
    log(">>>>>> loadPermissionView - no permission popup to show");
    return;
  }
  popup->showPopup(view());
  standardUserDefaults().set(keys::hasShownPopup, Value(true));
  standardUserDefaults().synchronize();
}

std::optional<Image> mainView::loadingSplashImage() {
  return splashArtwork();
}

// The queue is moved into a local before it runs: a dialog that calls presentWhenShown again then
// appends to the member and not to the vector being looped over. The clear is needed because a
// moved-from vector has no guaranteed content. The held dialogs appear in the order they were
// asked for.
void mainView::viewDidAppear(bool) {
  markNotLoggedOut();
  auto held = std::move(heldUntilShown_);
  heldUntilShown_.clear();
  for (auto& present : held) present();
}

// A view controller without a window is not on screen and has nothing to present from. What is
// held includes the page's completion for an alert or confirm, so the script that raised it goes
// on waiting until viewDidAppear has run the queue and the reader has answered.
void mainView::presentWhenShown(std::function<void()> present) {
  if (window()) {
    present();
    return;
  }
  log(">>>>>> a dialog of the page waits until the main screen is shown");
  heldUntilShown_.push_back(std::move(present));
}
void mainView::viewDidDisappear(bool) { markNotLoggedOut(); }

// Counterpart of logoutStep, which writes "Y". The navigation rules see this value as logoutText,
// so loading, showing or leaving the screen each changes what they read at the next decision.
void mainView::markNotLoggedOut() {
  standardUserDefaults().set(keys::DF_IS_LOGOUT, "N");
  standardUserDefaults().synchronize();
}

// Requests built here carry the three headers. A window request that createWebView passes on is
// loaded as the engine made it and does not get them from here.
web::URLRequest mainView::shellRequest(const URL& url) {
  web::URLRequest request(url);
  request.cachePolicy = web::CachePolicy::UseProtocolCachePolicy;
  request.timeoutSeconds = 60;
  request.addValue("Y", "isAppConnect");
  request.addValue(mainBundle().buildVersion(), "lastAppVersion");
  request.addValue("ios", "osName");
  return request;
}

// These four differ only in the name that __func__ passes on, which ends up as "via" in the
// shellLoad trace and tells which entry point started a load.
void mainView::setWebviewWithHeaderWithUrl(const URL& url) { loadURL(url, __func__); }
void mainView::reTurnWebPage(const std::string& address) { loadAddress(address, __func__); }
void mainView::schemeReturnWebPage(const std::string& address) { loadAddress(address, __func__); }
void mainView::loadWebViewWithKeyValue(const std::string& address) { loadAddress(address, __func__); }

void mainView::loadAddress(const std::string& address, const char* via) {
  auto url = URL::parse(address);
  if (!url) {
    log(">>>>>> reTurnWebPage - not a URL:" + address);
    return;
  }
  loadURL(*url, via);
}

void mainView::loadURL(const URL& url, const char* via) {
  if (webview) loadOnItsOwn(*webview, shellRequest(url), shell::Initiator::Shell, via);
}

// No engine waits for an answer here, so beforeAnswer plays no part: an allowed request is loaded
// first and then the steps run in row order. A step such as loadHome may start a load of its own,
// which comes back through this method and is judged afresh. A cancelled request is not loaded,
// but its steps still run.
void mainView::loadOnItsOwn(web::WebView& webView, const web::URLRequest& request, shell::Initiator initiator,
                            const char* via) {
  const shell::NavigationOutcome outcome =
      protocol_.decide(navigationInputs(webView, request.url, web::Frame::Main, initiator));
  const bool allowed = outcome.policy == web::NavigationActionPolicy::Allow;
  trace().emit("shellLoad", {{"url", request.url.absoluteString()},
                             {"via", via},
                             {"policy", allowed ? "allow" : "cancel"},
                             {"rule", outcome.rule}});
  if (allowed) webView.load(request);
  runSteps(outcome);
}

// The initialiser is positional and must keep the field order of NavigationInputs. The values are
// a snapshot: a step that later changes the logout flag or removes the splash does not affect the
// decision already taken from it. The committed address is nullopt until a first page has
// committed, and the base address is empty before loadView has filled info.
shell::NavigationInputs mainView::navigationInputs(web::WebView& webView, const URL& url, web::Frame frame,
                                                   shell::Initiator initiator) const {
  return {url,
          frame,
          webView.url(),
          info ? info->domains() : std::string(),
          standardUserDefaults().string(keys::DF_IS_LOGOUT),
          splitImageView != nullptr,
          siteSettings().appStorePrefix,
          initiator};
}

void mainView::runSteps(const shell::NavigationOutcome& outcome) {
  for (const auto& step : outcome.steps)
    if (step.run) (this->*step.run)(step);
}

// This short form allows the listed schemes. Callers that act on a navigation step use the other
// overload, so that the limit chosen by the row is kept.
void mainView::openURLWithCompletion(const URL& url, std::function<void(bool)> completion) {
  openURLWithCompletion(url, OutsideSchemes::Listed, std::move(completion));
}

void mainView::openURLWithCompletion(const URL& url, OutsideSchemes schemes, std::function<void(bool)> completion) {
  application().openURL(url, schemes, [url, completion = std::move(completion)](bool success) {
    if (!success) log("Failed to open URL: " + url.absoluteString());
    if (completion) completion(success);
  });
}

// The outcome is complete before a step runs, so logoutStep setting the flag to "Y" cannot alter
// the answer to this navigation. If a logout row says GoOn and a later row cancels and opens the
// address outside, the sequence is logoutStep, the answer Cancel, then openOutside. The answer is
// given exactly once on this path, whichever rows matched.
void mainView::decidePolicyForNavigationAction(web::WebView& webView, const web::NavigationAction& action,
                                               web::DecisionHandler decisionHandler) {
  log(std::string(">>>>>> ") + __func__ + " - url:" + action.request.url.absoluteString());
  const shell::NavigationOutcome outcome =
      protocol_.decide(navigationInputs(webView, action.request.url, action.targetFrame, shell::Initiator::Page));
  // The steps of rows that decide nothing run first, then the answer goes,
  // then what the deciding row asks for.
  for (const auto& step : outcome.steps)
    if (step.beforeAnswer && step.run) (this->*step.run)(step);
  decisionHandler(web::Decision{outcome.policy, outcome.rule});
  for (const auto& step : outcome.steps)
    if (!step.beforeAnswer && step.run) (this->*step.run)(step);
}

void mainView::openOutside(const shell::NavigationStep& step) {
  if (auto url = URL::parse(step.address)) openURLWithCompletion(*url, step.schemes);
  else log("not opened outside, not a URL: " + printableAddress(step.address));
}

void mainView::openOtherScheme(const shell::NavigationStep& step) {
  log("[shouldStartLoadWithRequest newOpen] : " + step.address);
  openOutside(step);
}

void mainView::refuseShellLoad(const shell::NavigationStep& step) {
  log("not loaded, the shell loads no address of this scheme: " + printableAddress(step.address));
}

void mainView::loadHome(const shell::NavigationStep&) {
  if (info) reTurnWebPage(info->endpoint("home").value_or(""));
}

// The logout address is loaded before the flag is written, so the rules judge that load with the
// flag's earlier value; "Y" is what the next decision reads.
void mainView::logoutStep(const shell::NavigationStep&) {
  GlobalObject::sharedInstance().setLogOut();
  if (info) reTurnWebPage(info->endpoint("logout").value_or(""));
  standardUserDefaults().set(keys::DF_IS_LOGOUT, "Y");
  standardUserDefaults().synchronize();
  trace().emit("logout", {});
}

// The row is looked up only so that the trace can name the refused command; its handler is not
// run. An address that matches no row is traced as "none".
void mainView::refuseURLCommand(const shell::NavigationStep& step) {
  const shell::URLCommandRow* row = commandRow(protocol_, URL::parse(step.address));
  log("URL command refused, no store page is shown: " + printableAddress(step.address));
  trace().emit("command", {{"kind", "url"}, {"refused", step.address}, {"row", row ? row->name : "none"}});
}

void mainView::refuseURLCommandFromFrame(const shell::NavigationStep& step) {
  const shell::URLCommandRow* row = commandRow(protocol_, URL::parse(step.address));
  log("URL command refused, not the store's main frame (" + web::name(step.frame) +
      "): " + printableAddress(step.address));
  trace().emit("command", {{"kind", "url"},
                           {"refused", step.address},
                           {"row", row ? row->name : "none"},
                           {"frame", web::name(step.frame)}});
}

// The step carries only text, so the address is parsed and matched again here. A row is found only
// for a parsed address, which is why *url needs no check of its own. A row without a handler is
// traced and has no further effect.
void mainView::runURLCommand(const shell::NavigationStep& step) {
  const auto url = URL::parse(step.address);
  const shell::URLCommandRow* row = commandRow(protocol_, url);
  trace().emit("command",
               {{"kind", "url"}, {"name", url ? url->host() : std::string()}, {"row", row ? row->name : "none"}});
  if (row && row->run) row->run(*this, *url);
}

// Takes the splash away at once, without the fade. Clearing the member also turns splashShown
// false for the navigation rules, and the splash timer, when it fires later, goes straight on to
// the permission popup.
void mainView::setUIDCommand(const URL&) {
  if (splitImageView) {
    splitImageView->removeFromSuperview();
    splitImageView = nullptr;
    trace().emit("splash", {{"phase", "removed"}});
  }
}

void mainView::showPushSettingViewCommand(const URL&) { host_.showPushSetting(); }

void mainView::loginAppleIDCommand(const URL&) { loginAppleID(); }

// Opening the app doubles as the test for whether it is there: only a failed open leads to the
// install question. The step's scheme limit is passed along, so that the second open is held to
// the same limit as the first. The literal is dereferenced unchecked and must stay an address that
// URL::parse accepts.
void mainView::goToCnApp(const shell::NavigationStep& step) {
  const OutsideSchemes schemes = step.schemes;
  openURLWithCompletion(*URL::parse("rororudovorov://"), schemes, liveness_.guard([this, schemes](bool opened) {
    if (!opened) showInstallAlert(schemes);
  }));
}

void mainView::showInstallAlert(OutsideSchemes schemes) {
  auto alert = ui::AlertController::alertControllerWithTitle(
      std::string(), std::string("중국어 전용 면세점 Application을 \n 설치 하시겠습니까?"), ui::AlertControllerStyle::Alert);
  alert->addAction(ui::AlertAction("취소", ui::AlertActionStyle::Cancel));
  alert->addAction(ui::AlertAction("확인", ui::AlertActionStyle::Default, liveness_.guard([this, schemes](const auto&) {
    openURLWithCompletion(*URL::parse("vivoduzavor://"), schemes);
  })));
  // The question follows an attempt to leave the app, so the screen may not be showing when the
  // result arrives; the alert is then held until it is.
  presentWhenShown([this, alert] { presentViewController(alert, true); });
}

void mainView::didStartProvisionalNavigation(web::WebView& webView, const web::Navigation&) {
  log("0. didStartProvisionalNavigation url:" + currentAddress(webView));
  application().setNetworkActivityIndicatorVisible(true);
}

void mainView::didCommitNavigation(web::WebView& webView, const web::Navigation&) {
  log("1. didCommitNavigation url:" + currentAddress(webView));
  offline_.loadCommitted();
  host_.startPageSettled();
}

void mainView::didFinishNavigation(web::WebView& webView, const web::Navigation&) {
  log("2. didFinishNavigation url:" + currentAddress(webView));
  // From the first finished page on, a load that breaks off after its commit is reported to the
  // offline page as having a page to stay on.
  pageFinished_ = true;
  application().setNetworkActivityIndicatorVisible(false);
  host_.procRegisterPush();
}

void mainView::didFailNavigation(web::WebView& webView, const web::Navigation&, const Error& error) {
  log("3. didFailNavigation url:" + currentAddress(webView));
  application().setNetworkActivityIndicatorVisible(false);
  host_.startPageSettled();
  // A start page that broke off after its commit is no page to stay on.
  loadFailed(webView, error, pageFinished_);
}

// No error page and no alert; but the load is over, so the indicator is too.
void mainView::didFailProvisionalNavigation(web::WebView& webView, const web::Navigation&, const Error& error) {
  log("didFailProvisionalNavigation error:" + error.describe());
  application().setNetworkActivityIndicatorVisible(false);
  host_.startPageSettled();
  // This load never committed, so an address here belongs to an earlier page, which is still on
  // screen. When the very first load fails there is none, and pageShown is false.
  // didFailNavigation cannot use this test, because there the failed page itself has already
  // committed.
  loadFailed(webView, error, webView.url().has_value());
}

// The card, a toast or nothing: the offline page decides; it tries the failed address again.
void mainView::loadFailed(web::WebView& webView, const Error& error, bool pageShown) {
  if (!view()) return;
  auto address = webView.provisionalURL();
  if (!address) address = webView.url();
  offline_.loadFailed(*view(), error, pageShown, address ? address->absoluteString() : tabUrl,
                      siteSettings().offlinePage);
}

// Anything missing gives false: no info yet, a base address that does not parse, no web view or no
// committed page. The committed address counts, not the one being loaded, so while a store page is
// still loading over a foreign page the answer stays false.
bool mainView::showsStorePage() const {
  auto base = URL::parse(info ? info->domains() : std::string());
  auto shown = webview ? webview->url() : std::nullopt;
  return base && shown && shown->sameOrigin(*base);
}

// A matching text passes two tests before it counts as a command: the web view shows a store page,
// and the frame that raised the alert is that store's main document. Failing either clears row,
// and the text is shown as an ordinary alert. A script is blocked inside alert() until completion
// is called, so each path must lead to it once: through the dialog, or directly after the command.
void mainView::runJavaScriptAlertPanel(web::WebView&, const std::string& message, const web::FrameInfo& frame,
                                       std::function<void()> completion) {
  log("message :" + message);
  const shell::AlertRow* row = protocol_.alertCommand(message);
  if (row && !showsStorePage()) {
    log(">>>>>> runJavaScriptAlertPanel - not a store page, shown as an alert");
    row = nullptr;
  }
  // An ad's or a payment form's frame inside a store page may raise the same
  // texts: only the store's own main document speaks the protocol.
  const auto base = URL::parse(info ? info->domains() : std::string());
  if (row && !(base && web::isMainDocumentOf(frame, *base))) {
    const std::string origin = frame.origin ? frame.origin->text() : std::string("(unknown)");
    log(">>>>>> runJavaScriptAlertPanel - not the store's main document (" + origin + "), shown as an alert");
    trace().emit("command", {{"kind", "alert"}, {"row", row->name}, {"refused", "frame"},
                             {"origin", frame.origin ? nlohmann::json(origin) : nlohmann::json()}});
    row = nullptr;
  }
  if (!row) {
    // The lambda is mutable so that completion can be moved out of it, which makes it good for a
    // single run. presentWhenShown keeps to that: it either calls the lambda at once or queues it
    // for one run in viewDidAppear.
    presentWhenShown([this, message, completion = std::move(completion)]() mutable {
      dialogs_.runJavaScriptAlertPanel(message, *this, std::move(completion));
    });
    return;
  }
  trace().emit("command", {{"kind", "alert"}, {"row", row->name}});
  if (row->run) row->run(*this, message);
  completion();
}

// A payload that yields no object still reaches the host, as nullopt, so the host hears of the
// failed hand-over too.
void mainView::handOverCommand(const std::string& message) { host_.setEcLogin(shell::handOverObject(message)); }
void mainView::pushOnCommand(const std::string&) { host_.onSettingPush(); }
void mainView::pushOffCommand(const std::string&) { host_.offSettingPush(); }

void mainView::runJavaScriptConfirmPanel(web::WebView&, const std::string& message, const web::FrameInfo& frame,
                                         std::function<void(bool)> completion) {
  presentWhenShown([this, message, frame, completion = std::move(completion)]() mutable {
    dialogs_.runJavaScriptConfirmPanel(message, frame, *this, std::move(completion));
  });
}

// Unlike alert and confirm, this one is passed on at once and is not held until the screen is
// shown.
void mainView::runJavaScriptTextInputPanel(web::WebView&, const std::string& prompt, const std::string& defaultText,
                                           const web::FrameInfo& frame,
                                           std::function<void(std::optional<std::string>)> completion) {
  dialogs_.runJavaScriptTextInputPanel(prompt, defaultText, frame, std::move(completion));
}

// The result is only logged; a caller gets neither a value nor an error back. Without a web view
// the script is dropped.
void mainView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  if (!webview) return;
  webview->evaluateJavaScript(shell::wrapScript(script), [](OptionalValue result, std::optional<Error> error) {
    if (error) log("evaluateJavaScript error : " + error->describe());
    else log("evaluateJavaScript ok : " + describe(result));
  });
}

// A link with a target of its own, or a script's window, opens in this web
// view, unchanged; no new web view is ever made. The engine does not ask
// the rules before every window (a script's window.open), so the load asks.
std::shared_ptr<web::WebView> mainView::createWebView(web::WebView& webView, const web::WebViewConfiguration&,
                                                      const web::NavigationAction& action,
                                                      const web::WindowFeatures&) {
  // An action already aimed at the main frame is not loaded a second time from here.
  if (action.targetFrame != web::Frame::Main) loadOnItsOwn(webView, action.request, shell::Initiator::Window, __func__);
  return nullptr;
}

// The request is made even while a sign-in is open; only the trace differs. askedForSignIn_ is set
// first, so that the destructor knows the authorizer may still hold this object as its delegate
// and anchor.
void mainView::loginAppleID() {
  auto& authorizer = appleIDAuthorizer();
  if (authorizer.isInProgress()) {
    log(">>>>>> loginAppleID - a sign-in is open, brought to the front");
    trace().emit("signIn", {{"phase", "broughtToFront"}});
  } else {
    trace().emit("signIn", {{"phase", "started"}});
  }
  askedForSignIn_ = true;
  authorizer.performRequest(auth::AuthorizationRequest{{auth::Scope::FullName, auth::Scope::Email}}, this, this);
}

void mainView::didCompleteWithAuthorization(const auth::Credential& credential) {
  tellPageOfSignIn(shell::answerForCredential(credential));
}

void mainView::didCompleteWithError(const Error& error) { tellPageOfSignIn(shell::answerForError(error)); }

ui::Window* mainView::presentationAnchor() { return window(); }

// Success and failure both end here. The script is sent only if the answer has one and the
// committed page is a store page at this moment, not when the sign-in began. The trace is written
// in either case, and its "sent" records that decision, not whether the script ran without error.
void mainView::tellPageOfSignIn(const shell::SignInAnswer& answer) {
  for (const auto& line : answer.log) log(line);
  // The page may have moved on while the sign-in was open; what it gets is
  // the member's identity, so only a store page does.
  const bool sent = answer.script && showsStorePage();
  if (answer.script && !sent) {
    const auto shown = webview ? webview->url() : std::nullopt;
    log(">>>>>> appleIDLogin - not sent, the main frame is not a store page: " +
        (shown ? printableAddress(shown->absoluteString()) : std::string("(null)")));
  }
  trace().emit("signIn", {{"phase", "finished"},
                          {"outcome", answer.outcome},
                          {"result", answer.result ? nlohmann::json(*answer.result) : nlohmann::json()},
                          {"sent", sent}});
  if (sent) stringByEvaluatingJavaScriptFromString(*answer.script);
}
