#pragma once
// What our web process extension reports to one web view: that it runs in
// the page's process, and which frame each script dialog comes from.
#include <webkit/webkit.h>

#include <string>

#include "platform/gtk/web/DialogAnnouncements.h"
#include "platform/web/Navigation.h"

namespace platform::gtk {

class FrameReports {
 public:
  // Listens to `view` until destroyed. `extensionsDir` is where the app told
  // WebKit to load the extension from, for the trace and the error.
  FrameReports(WebKitWebView* view, std::string extensionsDir);
  ~FrameReports();
  FrameReports(const FrameReports&) = delete;
  FrameReports& operator=(const FrameReports&) = delete;

  // The frame and origin of a dialog WebKit reports now; Unknown without its announcement.
  web::FrameInfo frameOf(WebKitScriptDialog* dialog);

 private:
  static gboolean onMessage(WebKitWebView*, WebKitUserMessage*, gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

  WebKitWebView* view_;
  std::string extensionsDir_;
  DialogAnnouncements announcements_;
  bool ready_ = false, missingReported_ = false;
};

}  // namespace platform::gtk
