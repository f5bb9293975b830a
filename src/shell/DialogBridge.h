#pragma once
// The page's JavaScript dialogs as the main screen answers them. For now
// nothing is shown: an alert is answered at once, a confirm with false and
// a prompt with "", so a page's script never waits on the shell.
#include <functional>
#include <optional>
#include <string>

#include "platform/web/Navigation.h"

namespace shell {

class DialogBridge {
 public:
  void runJavaScriptAlertPanel(const std::string& message, const platform::web::FrameInfo& frame,
                               std::function<void()> completion);
  void runJavaScriptConfirmPanel(const std::string& message, const platform::web::FrameInfo& frame,
                                 std::function<void(bool)> completion);
  void runJavaScriptTextInputPanel(const std::string& prompt, const std::string& defaultText,
                                   const platform::web::FrameInfo& frame,
                                   std::function<void(std::optional<std::string>)> completion);
};

}  // namespace shell
