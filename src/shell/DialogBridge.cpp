/*
 * Sorts a page's alert texts into commands and ordinary alerts, and answers each dialog. readAlert
 * classifies the text alone; runJavaScriptAlertPanel then decides from the page's origin whether a
 * command counts, runs the matching action and releases the page through its completion. Ordinary
 * alerts and confirms hold their completion until a button is tapped. The bridge keeps no state
 * between dialogs.
 */
#include "shell/DialogBridge.h"

#include <nlohmann/json.hpp>

#include "platform/CappedJson.h"
#include "platform/Log.h"
#include "platform/ui/AlertController.h"

namespace shell {
namespace {

using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;

constexpr std::string_view kHandOver = "getUserInfoForOstanPromotion";
constexpr std::string_view kHandOverMarker = "getUserInfoForOstanPromotion:";

}  // namespace

std::optional<platform::ValueMap> parseHandOver(const std::string& json) {
  // The caps apply during parsing, so an oversized or deeply nested text from a page is turned
  // down here.
  const auto parsed = platform::json::parseCapped(json, kMaxHandOverBytes, kMaxHandOverDepth);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  platform::ValueMap out;
  for (const auto& [key, value] : parsed->items()) {
    // Numbers keep their JSON spelling, so 12 becomes "12". Booleans, nulls, arrays and nested
    // objects are left out without failing the whole hand-over.
    if (value.is_string()) out[key] = value.get<std::string>();
    else if (value.is_number()) out[key] = value.dump();
  }
  return out;
}

AlertReading readAlert(const std::string& message) {
  // The hand-over is tested before the push texts, so a message containing both is treated as a
  // hand-over and its payload cannot switch push on or off.
  if (message.find(kHandOver) != std::string::npos) {
    // Exactly one marker with its colon: the text after it is the object.
    const auto at = message.find(kHandOverMarker);
    // The second search starts behind the first marker. A name without its colon, or a repeated
    // marker, leaves it unclear where the object starts, so the message is ignored.
    if (at == std::string::npos || message.find(kHandOverMarker, at + kHandOverMarker.size()) != std::string::npos)
      return {AlertForm::IgnoredHandOver, std::nullopt};
    // Text before the marker is dropped. A payload that does not parse still counts as a
    // hand-over, with an absent member, and the action is called with that.
    return {AlertForm::LoginHandOver, parseHandOver(message.substr(at + kHandOverMarker.size()))};
  }
  if (message.find("tarneth.Push") != std::string::npos)
    return {message.find("tarneth.PushOk") != std::string::npos ? AlertForm::PushOn : AlertForm::PushOff, {}};
  return {};
}

void DialogBridge::runJavaScriptAlertPanel(const std::string& message, const platform::web::FrameInfo&,
                                           bool fromStore, platform::ui::ViewController& presenter,
                                           const DialogActions& actions, std::function<void()> completion) {
  platform::log("message :" + message);
  AlertReading reading = readAlert(message);
  // Only the form is reset for other pages; the user then sees the full message text in a native
  // alert.
  if (reading.form != AlertForm::Ordinary && !fromStore) {
    platform::log(">>>>>> runJavaScriptAlertPanel - not a store page, shown as an alert");
    reading.form = AlertForm::Ordinary;
  }
  switch (reading.form) {
    case AlertForm::LoginHandOver:
      // The action runs before the completion, so the page's script resumes only after the action
      // has returned. An unset action is skipped, but the page is still released.
      if (actions.handOver) actions.handOver(reading.member);
      completion();
      return;
    // The page is released without an alert or an action; without this call its script would stay
    // blocked.
    case AlertForm::IgnoredHandOver: completion(); return;
    case AlertForm::PushOn:
      if (actions.pushOn) actions.pushOn();
      completion();
      return;
    case AlertForm::PushOff:
      if (actions.pushOff) actions.pushOff();
      completion();
      return;
    case AlertForm::Ordinary: break;
  }
  auto alert = AlertController::alertControllerWithTitle(std::nullopt, message, AlertControllerStyle::Alert);
  // The handler holds its own copy of the completion because the tap comes after this function has
  // returned.
  alert->addAction(AlertAction("확인", AlertActionStyle::Default, [completion](const AlertAction&) { completion(); }));
  presenter.presentViewController(alert, true);
}

void DialogBridge::runJavaScriptConfirmPanel(const std::string& message, const platform::web::FrameInfo&,
                                             platform::ui::ViewController& presenter,
                                             std::function<void(bool)> completion) {
  auto alert = AlertController::alertControllerWithTitle(std::nullopt, message, AlertControllerStyle::Alert);
  // Each button has its own copy of the completion; cancel answers false and the other button
  // true.
  alert->addAction(AlertAction("취소", AlertActionStyle::Cancel, [completion](const AlertAction&) { completion(false); }));
  alert->addAction(AlertAction("확인", AlertActionStyle::Default, [completion](const AlertAction&) { completion(true); }));
  presenter.presentViewController(alert, true);
}

void DialogBridge::runJavaScriptTextInputPanel(const std::string&, const std::string&,
                                               const platform::web::FrameInfo&,
                                               std::function<void(std::optional<std::string>)> completion) {
  completion(std::string());
}

// The script sits inside the try block, so its last value remains the result when nothing is
// thrown. It must be complete statements without a trailing line comment, which would swallow the
// closing brace. A syntax error is not caught, since the whole text then fails to parse.
std::string wrapScript(const std::string& script) {
  return "try { " + script + " } catch (e) { 'NSERROR_UIWEBVIEW_SCRIPT' + e; }";
}

}  // namespace shell
