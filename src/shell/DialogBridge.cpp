/*
 * Turns a page's alerts and confirms into native alerts whose buttons run the page's completion,
 * and answers prompts without any view. Both kinds of alert pass their message through
 * shownDialogText, which cuts it by code points using nextCodePoint.
 */
#include "shell/DialogBridge.h"

#include "platform/ui/AlertController.h"
#include "shell/CodePoints.h"

namespace shell {
namespace {

using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;

}  // namespace

void DialogBridge::runJavaScriptAlertPanel(const std::string& message, platform::ui::ViewController& presenter,
                                           std::function<void()> completion) {
  auto alert =
      AlertController::alertControllerWithTitle(std::nullopt, shownDialogText(message), AlertControllerStyle::Alert);
  // The button is what runs the completion, so an alert without an action would leave the page
  // waiting.
  alert->addAction(AlertAction("확인", AlertActionStyle::Default, [completion](const AlertAction&) { completion(); }));
  presenter.presentViewController(alert, true);
}

void DialogBridge::runJavaScriptConfirmPanel(const std::string& message, const platform::web::FrameInfo&,
                                             platform::ui::ViewController& presenter,
                                             std::function<void(bool)> completion) {
  auto alert =
      AlertController::alertControllerWithTitle(std::nullopt, shownDialogText(message), AlertControllerStyle::Alert);
  // Each button holds its own copy of the completion with its answer fixed.
  alert->addAction(AlertAction("취소", AlertActionStyle::Cancel, [completion](const AlertAction&) { completion(false); }));
  alert->addAction(AlertAction("확인", AlertActionStyle::Default, [completion](const AlertAction&) { completion(true); }));
  presenter.presentViewController(alert, true);
}

void DialogBridge::runJavaScriptTextInputPanel(const std::string&, const std::string&,
                                               const platform::web::FrameInfo&,
                                               std::function<void(std::optional<std::string>)> completion) {
  // Runs before this method returns. The optional holds a string, so the prompt counts as answered
  // and not as dismissed.
  completion(std::string());
}

std::string shownDialogText(const std::string& text) {
  // Only the shown part is read, however long the text.
  std::size_t end = 0;
  for (std::size_t shown = 0; end < text.size(); ++shown) {
    // Tested before the next character is read: a text of exactly 2000 ends the loop and comes
    // back whole, while 2001 gives the first 2000 and the ellipsis.
    if (shown == kMaxShownDialogCharacters) return text.substr(0, end) + "…";
    // `end` counts bytes and `shown` characters. Each step is at least one byte, so the loop ends,
    // and the cut never splits a valid character.
    end += nextCodePoint(text, end).second;
  }
  return text;
}

std::string wrapScript(const std::string& script) {
  // Evaluated as a program, the try block yields the value of the script's last statement, so a
  // wrapped script still gives its result.
  return "try { " + script + " } catch (e) { 'NSERROR_UIWEBVIEW_SCRIPT' + e; }";
}

}  // namespace shell
