#pragma once
// The web view's engine on the desktop: a WebKitWebView, reporting what
// the page does through the WebEngineClient.
//
// What WebKitGTK cannot tell or do, and how it shows here:
// - A navigation decision does not say which frame it is for: subframe
//   navigations come as navigation actions too. Only the loads started
//   through load() report the main frame, new windows report NewWindow,
//   every other navigation (the page's own, redirects) Unknown. Commands of
//   the configuration's schemes report Main or Sub (CommandNavigations).
// - Script dialogs do not say which frame raised them; our web process
//   extension does (FrameReports). A dialog it did not announce: Unknown.
// - A request has no time-out of its own and no cache policy; only GET.
// - Repeated header names are sent once, values joined with ", ", as the
//   phone's request does when a value is added to a header already set.
// - The scroll view has no content insets and no bounce.
// - The phone's back and forward swipe is WebKit's own touchpad gesture; the
//   desktop adds Alt+Left and Alt+Right, the mouse's side buttons, and F5 or
//   Ctrl+R to reload. Each is an ordinary navigation of the page, so it is
//   asked about like any other (type backForward or reload).
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/web/CommandNavigations.h"
#include "platform/gtk/web/FrameReports.h"
#include "platform/gtk/web/WebKitSession.h"
#include "platform/web/WebEngine.h"

namespace platform::gtk {

// What an engine needs of the backend that made it.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  virtual WebKitSession& webKit() = 0;
  // A main-frame load finished without failing.
  virtual void mainFrameLoadFinished() = 0;
  // A main-frame load failed, before or after its commit.
  virtual void mainFrameLoadFailed(const Error&) {}
};

class WebKitEngine : public BoxPeer<web::WebEngine> {
 public:
  WebKitEngine(const web::WebViewConfiguration& configuration, web::WebEngineClient& client, EngineHost& host);
  ~WebKitEngine() override;

  void load(const web::URLRequest& request) override;
  void evaluateJavaScript(const std::string& script, web::JavaScriptCompletion completion) override;
  std::optional<URL> url() const override;
  std::optional<URL> provisionalURL() const override;
  void setAllowsBackForwardNavigationGestures(bool allow) override;
  // WebKitGTK has neither content insets nor bounce: nothing to do.
  void setScrollInsets(const EdgeInsets&, bool) override {}

  WebKitWebView* webView() const { return WEBKIT_WEB_VIEW(view_.get()); }

  // Lets callbacks that outlive the engine find out that it is gone.
  struct Token {
    WebKitEngine* engine;
  };

 private:
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, gpointer);
  static gboolean onTlsFailed(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void onUriChanged(GObject*, GParamSpec*, gpointer);
  static void onMappedAfterLoad(GtkWidget*, gpointer);

  enum class Command { Back, Forward, Reload };
  static gboolean onShortcut(GtkWidget*, GVariant* command, gpointer self);
  static void onMousePressed(GtkGestureClick*, int, double, double, gpointer self);
  void addNavigationInput();
  // True when the command was for this page: the key or button is then used up.
  bool run(Command command);

  web::Frame frameOf(WebKitNavigationAction* action, bool newWindow);
  void decideNavigation(WebKitPolicyDecision* decision, bool newWindow);
  bool holdCommand(WebKitPolicyDecision* decision);
  void decideCommand(const web::NavigationAction& action);
  void fail(const Error& error, const char* failingUri);
  // Lets go of the pictures the swipe keeps of the pages in the history.
  void dropSnapshots();
  // Tells the host of the finished load now, or, for a page loaded off
  // screen, once it maps.
  void reportFinishedWhenShown();

  web::WebEngineClient& client_;
  EngineHost& host_;
  GObjectPtr<GtkWidget> view_;
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<GCancellable> cancellable_;
  std::shared_ptr<Token> token_;
  std::unique_ptr<FrameReports> frameReports_;
  std::unique_ptr<CommandNavigations> commands_;

  // The main-frame load under way.
  struct Load {
    std::uint64_t id = 0;
    bool committed = false, failed = false;
  };
  std::optional<Load> load_;
  std::uint64_t nextNavigation_ = 1;
  // WebKit's own address of a page's navigation changes only at commit;
  // until then the load's address is the one its decision allowed.
  std::optional<URL> allowed_, provisional_, committed_;
  // Addresses handed to load() whose decision has not come yet, oldest first.
  std::vector<std::string> ownLoads_;
  // The "map" handler of a load that finished off screen; 0 when none waits.
  gulong finishedUnseen_ = 0;
};

}  // namespace platform::gtk
