#pragma once
// The main screen's controller: it owns the web view that shows the
// store's site, loads the start page with the shell's headers, lays the
// splash artwork over it for the first seconds, and loads or hands out
// the addresses other parts give it. It also runs Apple ID sign-in for
// the store's login page and tells the page how it ended. What the pages
// ask of the shell is the page protocol's tables; the handlers their rows
// name are methods here, and what is the application's goes to the host.
#include <functional>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "core/globalInfo.h"
#include "platform/Image.h"
#include "platform/Liveness.h"
#include "platform/URL.h"
#include "platform/auth/AppleIDAuthorization.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"
#include "shell/AppleIDSignIn.h"
#include "shell/DialogBridge.h"
#include "shell/OfflinePage.h"
#include "shell/PageProtocol.h"
#include "shell/ShellHost.h"

class mainView : public platform::ui::ViewController,
                 public platform::web::NavigationDelegate,
                 public platform::web::UIDelegate,
                 public platform::auth::AuthorizationControllerDelegate,
                 public platform::auth::AuthorizationPresentationContextProvider {
 public:
  // The host outlives this controller.
  explicit mainView(shell::ShellHost& host, shell::PageProtocol protocol = shell::PageProtocol::standard());
  ~mainView() override;

  // View life cycle.
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  std::string debugName() const override { return "mainView"; }

  // Loads the URL as a shell request, when the navigation rules let the
  // shell load it itself: a store page. Another web address is handed to
  // the browser, anything else is refused; each decision is traced.
  void setWebviewWithHeaderWithUrl(const platform::URL& url);
  // The same for an address; an address that is not a URL loads nothing.
  void reTurnWebPage(const std::string& address);
  void schemeReturnWebPage(const std::string& address);
  void loadWebViewWithKeyValue(const std::string& address);
  // The stored splash artwork, or the resource image for this screen's height.
  std::optional<platform::Image> loadingSplashImage();
  void closeSplashView();
  // Shows the permission popup once per installation, once the notification permission is answered.
  void loadPermissionView();
  // Hands the URL to the desktop; completion gets whether it opened.
  // Every listed scheme, as the application allows by default.
  void openURLWithCompletion(const platform::URL& url, std::function<void(bool)> completion = {});
  // The same, letting out the schemes the caller names.
  void openURLWithCompletion(const platform::URL& url, platform::OutsideSchemes schemes,
                             std::function<void(bool)> completion = {});

  // The shell request for a URL: 60-second time-out and the three headers.
  static platform::web::URLRequest shellRequest(const platform::URL& url);

  // NavigationDelegate
  void decidePolicyForNavigationAction(platform::web::WebView& webView, const platform::web::NavigationAction& action,
                                       platform::web::DecisionHandler decisionHandler) override;
  void didStartProvisionalNavigation(platform::web::WebView& webView, const platform::web::Navigation&) override;
  void didCommitNavigation(platform::web::WebView& webView, const platform::web::Navigation&) override;
  void didFinishNavigation(platform::web::WebView& webView, const platform::web::Navigation&) override;
  void didFailNavigation(platform::web::WebView& webView, const platform::web::Navigation&,
                         const platform::Error&) override;
  void didFailProvisionalNavigation(platform::web::WebView& webView, const platform::web::Navigation&,
                                    const platform::Error& error) override;
  // F5 with nothing shown: the offline card's attempt, when it is up.
  void reloadWithNothingShown(platform::web::WebView&) override { offline_.retryNow(); }
  // Evaluates the script in the page inside a try block; only the log sees the outcome.
  void stringByEvaluatingJavaScriptFromString(const std::string& script);
  // Whether the main frame shows a page of the store's origin.
  bool showsStorePage() const;

  // UIDelegate
  std::shared_ptr<platform::web::WebView> createWebView(platform::web::WebView& webView,
                                                        const platform::web::WebViewConfiguration&,
                                                        const platform::web::NavigationAction& action,
                                                        const platform::web::WindowFeatures&) override;
  // The page's dialogs go to the dialog bridge.
  void runJavaScriptAlertPanel(platform::web::WebView&, const std::string& message,
                               const platform::web::FrameInfo& frame, std::function<void()> completion) override;
  void runJavaScriptConfirmPanel(platform::web::WebView&, const std::string& message,
                                 const platform::web::FrameInfo& frame, std::function<void(bool)> completion) override;
  void runJavaScriptTextInputPanel(platform::web::WebView&, const std::string& prompt, const std::string& defaultText,
                                   const platform::web::FrameInfo& frame,
                                   std::function<void(std::optional<std::string>)> completion) override;

  // Starts Apple ID sign-in; while one is open, brings it to the front instead.
  void loginAppleID();
  // AuthorizationControllerDelegate: the outcome goes to the page, if it is still the store's.
  void didCompleteWithAuthorization(const platform::auth::Credential& credential) override;
  void didCompleteWithError(const platform::Error& error) override;
  // AuthorizationPresentationContextProvider: the window of the web view.
  platform::ui::Window* presentationAnchor() override;

  // The page protocol's handlers, each named by the rows that run it.
  // Navigation steps, after the engine has its answer:
  void openOutside(const shell::NavigationStep& step);
  void openOtherScheme(const shell::NavigationStep& step);
  // An address the shell was asked to load that is no web address.
  void refuseShellLoad(const shell::NavigationStep& step);
  // Runs the URL command the address names, or nothing when no row does.
  void runURLCommand(const shell::NavigationStep& step);
  void refuseURLCommand(const shell::NavigationStep& step);
  void refuseURLCommandFromFrame(const shell::NavigationStep& step);
  void logoutStep(const shell::NavigationStep& step);
  void loadHome(const shell::NavigationStep& step);
  // The sibling app; when the desktop cannot open it, the install alert.
  void goToCnApp(const shell::NavigationStep& step);
  // URL commands:
  void setUIDCommand(const platform::URL& url);
  void showPushSettingViewCommand(const platform::URL& url);
  void loginAppleIDCommand(const platform::URL& url);
  // Alert commands, from a store page:
  void handOverCommand(const std::string& message);
  void pushOnCommand(const std::string& message);
  void pushOffCommand(const std::string& message);

  std::optional<globalInfo> info;
  std::shared_ptr<platform::web::WebView> webview;
  std::string tabUrl;
  std::shared_ptr<platform::ui::ImageView> splitImageView;
  // The card over the page while nothing of the store can be shown.
  const shell::OfflinePage& offlinePage() const { return offline_; }
  shell::OfflinePage& offlinePage() { return offline_; }

 private:
  // Creates the web view; its frame is computed here, the arguments play no part.
  void mobileWebView(double w, double h, double y);
  shell::NavigationInputs navigationInputs(platform::web::WebView& webView, const platform::URL& url,
                                           platform::web::Frame frame, shell::Initiator initiator) const;
  void runSteps(const shell::NavigationOutcome& outcome);
  // Every load the shell starts itself asks the navigation rules first, and
  // the answer is traced with `via`, the operation that asked.
  void loadOnItsOwn(platform::web::WebView& webView, const platform::web::URLRequest& request,
                    shell::Initiator initiator, const char* via);
  void loadAddress(const std::string& address, const char* via);
  void loadURL(const platform::URL& url, const char* via);
  void markNotLoggedOut();
  void showInstallAlert(platform::OutsideSchemes schemes);
  void tellPageOfSignIn(const shell::SignInAnswer& answer);
  void loadFailed(platform::web::WebView& webView, const platform::Error& error, bool pageShown);

  void showPermissionPopup();
  // The screen loads its page before it is shown (while the start checks
  // run): a dialog the page raises then waits for it, as the page does.
  void presentWhenShown(std::function<void()> present);

  shell::ShellHost& host_;
  const shell::PageProtocol protocol_;
  shell::DialogBridge dialogs_;
  // The authorizer holds this controller as delegate from the first sign-in on.
  bool askedForSignIn_ = false;
  // A main-frame load has finished in this session.
  bool pageFinished_ = false;
  // The splash artwork has been laid over the page (at the first appearance).
  bool overlayShown_ = false;
  std::vector<std::function<void()>> heldUntilShown_;
  platform::Liveness liveness_;
  shell::OfflinePage offline_;
};
