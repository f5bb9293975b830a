/*
 * Turns the extension's messages to one web view into the frame of a script dialog. A dialog
 * message fills the announcement slot; the ended message, a commit or the end of the web process
 * empties it; frameOf reads it when WebKit reports a dialog. The ready flag serves only the
 * one-time report that the extension is missing, and frameOf does not consult it.
 */
#include "platform/gtk/web/FrameReports.h"

#include <string_view>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/gtk/web/FrameReportMessages.h"
#include "platform/web/FrameOrigin.h"

namespace platform::gtk {
namespace {

std::optional<DialogKind> kindOf(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: return DialogKind::Alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: return DialogKind::Confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: return DialogKind::Prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: break;
  }
  return std::nullopt;
}

}  // namespace

FrameReports::FrameReports(WebKitWebView* view, std::string extensionsDir)
    : view_(view), extensionsDir_(std::move(extensionsDir)) {
  g_signal_connect(view_, "user-message-received", G_CALLBACK(onMessage), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
}

// The handlers carry a bare pointer to this object and view_ holds no reference, so the view must
// still be alive here.
FrameReports::~FrameReports() { g_signal_handlers_disconnect_by_data(view_, this); }

web::FrameInfo FrameReports::frameOf(WebKitScriptDialog* dialog) {
  const auto kind = kindOf(dialog);
  const char* message = webkit_script_dialog_get_message(dialog);
  // A before-unload dialog has no announced counterpart, so it leaves here without using up the
  // pending announcement.
  if (!kind) return web::FrameInfo{};
  return announcements_.frameOf(*kind, message ? message : "");
}

gboolean FrameReports::onMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* self = static_cast<FrameReports*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name == frame_report::kReady) {
    self->ready_ = true;
    trace().emit("webExtension", {{"phase", "ready"}, {"dir", self->extensionsDir_}});
    return TRUE;
  }
  if (name == frame_report::kDialogEnded) {
    self->announcements_.forget();
    return TRUE;
  }
  // The type is checked first because g_variant_get requires a value that matches its format
  // string.
  if (name == frame_report::kDialog && parameters &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(frame_report::kDialogParameters))) {
    const char *function = nullptr, *text = nullptr, *address = nullptr;
    gboolean mainFrame = FALSE;
    // The & forms lend pointers into the message's own variant, so nothing is freed here;
    // announced takes its own copy of the text.
    g_variant_get(parameters, "(&s&sb&s)", &function, &text, &mainFrame, &address);
    // A function name other than the three known ones still counts as handled and leaves an
    // earlier announcement in place.
    if (auto kind = dialogKindNamed(function))
      self->announcements_.announced(*kind, text,
                                     web::FrameInfo{mainFrame ? web::Frame::Main : web::Frame::Sub,
                                                    web::documentOrigin(address)});
    return TRUE;
  }
  return FALSE;  // not ours: WebKit answers the sender that nobody handled it
}

void FrameReports::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<FrameReports*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  self->announcements_.forget();
  // The extension says so as the page is made, before its first load commits.
  if (self->ready_ || self->missingReported_) return;
  // Never cleared, so later commits in this view do not repeat the report.
  self->missingReported_ = true;
  trace().emit("webExtension", {{"phase", "missing"}, {"dir", self->extensionsDir_}});
  log("web view: the web process extension did not start from " + self->extensionsDir_ +
      "; every dialog counts as from an unknown frame");
}

void FrameReports::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<FrameReports*>(data)->announcements_.forget();
}

}  // namespace platform::gtk
