#include "shell/DialogBridge.h"

#include "platform/Log.h"

namespace shell {

void DialogBridge::runJavaScriptAlertPanel(const std::string& message, const platform::web::FrameInfo&,
                                           std::function<void()> completion) {
  platform::log("message :" + message);
  completion();
}

void DialogBridge::runJavaScriptConfirmPanel(const std::string&, const platform::web::FrameInfo&,
                                             std::function<void(bool)> completion) {
  completion(false);
}

void DialogBridge::runJavaScriptTextInputPanel(const std::string&, const std::string&,
                                               const platform::web::FrameInfo&,
                                               std::function<void(std::optional<std::string>)> completion) {
  completion(std::string());
}

}  // namespace shell
