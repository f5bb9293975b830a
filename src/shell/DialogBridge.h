#pragma once
// The page's JavaScript dialogs that are no commands, as the main screen
// shows them: an alert or a confirm is a native alert in the window, and
// the page waits until it is answered. A prompt always answers "" at once.
// Which alert texts are commands is the page protocol's (PageProtocol.h).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"
#include "platform/web/Navigation.h"

namespace shell {

class DialogBridge {
 public:
  // `presenter` shows the native alerts.
  void runJavaScriptAlertPanel(const std::string& message, platform::ui::ViewController& presenter,
                               std::function<void()> completion);
  void runJavaScriptConfirmPanel(const std::string& message, const platform::web::FrameInfo& frame,
                                 platform::ui::ViewController& presenter, std::function<void(bool)> completion);
  void runJavaScriptTextInputPanel(const std::string& prompt, const std::string& defaultText,
                                   const platform::web::FrameInfo& frame,
                                   std::function<void(std::optional<std::string>)> completion);
};

// A page may raise a dialog with megabytes of text; a native alert shows no
// more than a screenful, and laying out the rest froze the window.
inline constexpr std::size_t kMaxShownDialogCharacters = 2000;

// The text as a dialog shows it: its first kMaxShownDialogCharacters
// characters (code points; an invalid UTF-8 sequence counts as the one
// character that replaces it), then "…" when there was more.
std::string shownDialogText(const std::string& text);

// The evaluation wrapper: an exception of the script becomes the result text.
std::string wrapScript(const std::string& script);

}  // namespace shell
