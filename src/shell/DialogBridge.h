#pragma once
// The page's JavaScript dialogs as the main screen answers them. Two alert
// texts are commands (the login hand-over, the push-consent answer) while a
// store page is shown; every other alert and every confirm is a native
// alert in the window, and the page waits until it is answered. A prompt
// always answers "" at once.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/Value.h"
#include "platform/ui/ViewController.h"
#include "platform/web/Navigation.h"

namespace shell {

enum class AlertForm { Ordinary, LoginHandOver, IgnoredHandOver, PushOn, PushOff };

struct AlertReading {
  AlertForm form = AlertForm::Ordinary;
  // The hand-over's object; nullopt when the payload is not a usable JSON object.
  std::optional<platform::ValueMap> member;
};

// What the hand-over's JSON may be before it is parsed.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
inline constexpr int kMaxHandOverDepth = 16;

// Reads an alert text as a command, or as an ordinary alert.
AlertReading readAlert(const std::string& message);

// The top-level object of a JSON text, its string and number fields as
// text; nullopt for text over the caps, that does not parse or is no object.
std::optional<platform::ValueMap> parseHandOver(const std::string& json);

// What the bridge does besides showing alerts; the main screen routes these to the app.
struct DialogActions {
  std::function<void(const std::optional<platform::ValueMap>&)> handOver;
  std::function<void()> pushOn, pushOff;
};

class DialogBridge {
 public:
  // `presenter` shows the native alerts; commands count only when `fromStore`.
  void runJavaScriptAlertPanel(const std::string& message, const platform::web::FrameInfo& frame, bool fromStore,
                               platform::ui::ViewController& presenter, const DialogActions& actions,
                               std::function<void()> completion);
  void runJavaScriptConfirmPanel(const std::string& message, const platform::web::FrameInfo& frame,
                                 platform::ui::ViewController& presenter, std::function<void(bool)> completion);
  void runJavaScriptTextInputPanel(const std::string& prompt, const std::string& defaultText,
                                   const platform::web::FrameInfo& frame,
                                   std::function<void(std::optional<std::string>)> completion);
};

// The evaluation wrapper: an exception of the script becomes the result text.
std::string wrapScript(const std::string& script);

}  // namespace shell
