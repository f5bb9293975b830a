/*
 * Holds an alert's actions, works out their button order and keys, and runs the chosen handler
 * through the dismissal's completion. An action is identified by its index in actions_:
 * buttonOrder() and actionForKey() return such indices, and key presses and taps by title both end
 * in tapAction(index). Once the view is loaded addAction() refuses more, so the indices the card
 * was drawn with stay valid.
 */
#include "platform/ui/AlertController.h"

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ui/UiBackend.h"

namespace platform::ui {

std::string name(AlertActionStyle style) {
  switch (style) {
    case AlertActionStyle::Default: return "default";
    case AlertActionStyle::Cancel: return "cancel";
    case AlertActionStyle::Destructive: return "destructive";
  }
  return "";
}

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
  // The page, or whatever presented the alert, stays visible under the backdrop.
  setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
}

AlertController::~AlertController() = default;

void AlertController::addAction(AlertAction action) {
  if (isViewLoaded()) {
    log(">>>>>> addAction - the alert is already drawn; \"" + action.title() + "\" is not added");
    return;
  }
  if (action.style() == AlertActionStyle::Cancel)
    for (const auto& a : actions_)
      if (a.style() == AlertActionStyle::Cancel) {
        log(">>>>>> addAction - an alert has one cancel action; \"" + action.title() + "\" is not added");
        return;
      }
  actions_.push_back(std::move(action));
}

std::vector<size_t> AlertController::buttonOrder() const {
  std::vector<size_t> order, cancel;
  for (size_t i = 0; i < actions_.size(); ++i)
    (actions_[i].style() == AlertActionStyle::Cancel ? cancel : order).push_back(i);
  // Actions {OK, Cancel} split into order {0} and cancel {1}, which gives {1, 0}; {A, Cancel, B}
  // gives {0, 2, 1}. Two actions without a cancel one keep their order, as the cancel list is
  // empty.
  if (actions_.size() == 2) {
    cancel.insert(cancel.end(), order.begin(), order.end());
    return cancel;
  }
  order.insert(order.end(), cancel.begin(), cancel.end());
  return order;
}

std::optional<size_t> AlertController::actionForKey(AlertKey key) const {
  // No key maps to the destructive style, so such an action is never run from the keyboard.
  const AlertActionStyle wanted = key == AlertKey::Enter ? AlertActionStyle::Default : AlertActionStyle::Cancel;
  for (size_t i = 0; i < actions_.size(); ++i)
    if (actions_[i].style() == wanted) return i;
  return std::nullopt;
}

bool AlertController::isBold(size_t index) const {
  return index < actions_.size() && actions_[index].style() == AlertActionStyle::Cancel;
}

bool AlertController::tapAction(size_t index) {
  // An alert not yet presented is turned away before answered_ is set, so it can still be answered
  // later.
  if (answered_ || index >= actions_.size() || !presentingViewController()) return false;
  // Set before the dismissal begins, so that a second tap while it is animated does nothing.
  answered_ = true;
  // The alert stays alive until its handler has run, whoever lets go of it meanwhile.
  auto self = std::static_pointer_cast<AlertController>(shared_from_this());
  dismissViewController(true, [self, index] {
    const AlertAction& action = self->actions_[index];
    if (action.handler_) action.handler_(action);
  });
  return true;
}

bool AlertController::tapAction(const std::string& title) {
  for (size_t i = 0; i < actions_.size(); ++i)
    if (actions_[i].title() == title) return tapAction(i);
  return false;
}

bool AlertController::pressKey(AlertKey key) {
  auto index = actionForKey(key);
  return index && tapAction(*index);
}

void AlertController::loadView() {
  auto view = std::make_shared<View>(device().screenBounds());
  // The phone dims what lies under an alert.
  view->setBackgroundColor(Color{0, 0, 0, 0.4});
  setView(view);
  // The card is built only for an alert that is shown: no cost until then.
  if (auto* b = backend()) peer_ = b->makeAlertPeer(*this);
  // Without a backend there is no card, only the backdrop; tapAction() and pressKey() do not
  // depend on the peer.
  if (peer_) peer_->build(*view);
}

void AlertController::viewWillAppear(bool) {
  nlohmann::json actions = nlohmann::json::array();
  for (const auto& a : actions_) actions.push_back({{"title", a.title()}, {"style", name(a.style())}});
  // An absent title or message is traced as null, which keeps it distinct from an empty one.
  trace().emit("alertShown", {{"title", title_ ? nlohmann::json(*title_) : nlohmann::json()},
                              {"message", message_ ? nlohmann::json(*message_) : nlohmann::json()},
                              {"actions", std::move(actions)}});
}

}  // namespace platform::ui
