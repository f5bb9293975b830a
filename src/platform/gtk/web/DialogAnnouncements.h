#pragma once
// Pairs each script dialog with the frame our web process extension named
// for it. The extension announces a dialog, lets the page's alert (confirm,
// prompt) raise it, and says when that call has returned, all in one
// synchronous call of the page's script, in order on the web process's
// connection. So the dialog WebKit then reports is the announced one
// exactly when nothing came between and its kind and text are the same.
// Anything else (a dialog raised past our functions, one whose
// announcement a suppressed dialog left behind, one from a web process
// without the extension) is a dialog from an unknown frame.
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/Navigation.h"

namespace platform::gtk {

enum class DialogKind { Alert, Confirm, Prompt };
// "alert", "confirm", "prompt": the page functions' names.
std::optional<DialogKind> dialogKindNamed(std::string_view name);

class DialogAnnouncements {
 public:
  // The page is about to raise this dialog from this frame; replaces an earlier announcement.
  void announced(DialogKind kind, std::string text, web::FrameInfo frame);
  // What was announced is void: the page's call returned (a dialog not
  // reported by then was suppressed), the main frame committed, or the web
  // process is a new one.
  void forget() { pending_.reset(); }
  // The frame of a dialog WebKit reports now; the announcement is used up either way.
  web::FrameInfo frameOf(DialogKind kind, const std::string& text);

 private:
  struct Announcement {
    DialogKind kind;
    std::string text;
    web::FrameInfo frame;
  };
  std::optional<Announcement> pending_;
};

}  // namespace platform::gtk
