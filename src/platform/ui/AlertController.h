#pragma once
// The alert: a modal card over the window with a title, a message and a
// row (two actions) or a stack (one, or three and more) of buttons. It is
// presented like any controller; a tap on a button dismisses the alert and
// then runs that action's handler, once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace platform::ui {

// The phone's values, for logs that print them.
enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };
enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertKey { Enter, Escape };

std::string name(AlertActionStyle style);

class AlertController;

class AlertAction {
 public:
  using Handler = std::function<void(const AlertAction&)>;
  AlertAction(std::string title, AlertActionStyle style, Handler handler = {})
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  const std::string& title() const { return title_; }
  AlertActionStyle style() const { return style_; }

 private:
  friend class AlertController;
  std::string title_;
  AlertActionStyle style_;
  Handler handler_;
};

// What the backend draws for one alert.
class AlertPeer {
 public:
  virtual ~AlertPeer() = default;
  // The alert's view (the window's size, its backdrop) is made: draw the
  // card in it. Title, message and actions no longer change. The window
  // moves the keyboard into the card once it is on screen.
  virtual void build(View& view) = 0;
};

class AlertController final : public ViewController {
 public:
  // An absent title or message, or an empty one, takes no room on the card.
  AlertController(std::optional<std::string> title, std::optional<std::string> message,
                  AlertControllerStyle style = AlertControllerStyle::Alert);
  ~AlertController() override;
  static std::shared_ptr<AlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                   std::optional<std::string> message,
                                                                   AlertControllerStyle style) {
    return std::make_shared<AlertController>(std::move(title), std::move(message), style);
  }

  // Adds a button. Only one cancel action is kept: a second one is refused
  // and logged, as the phone refuses it. Actions added once the alert's view
  // exists are refused too: the card is drawn.
  void addAction(AlertAction action);
  const std::vector<AlertAction>& actions() const { return actions_; }
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& message() const { return message_; }
  AlertControllerStyle preferredStyle() const { return style_; }

  // The order of the buttons on the card (indices into actions()): with two
  // the cancel action goes left, with more it goes to the bottom of the stack.
  std::vector<size_t> buttonOrder() const;
  // The action a key runs: Enter the first default-style one, Escape the
  // cancel one; none when the alert has no such action.
  std::optional<size_t> actionForKey(AlertKey key) const;
  // The cancel action's button is drawn bold, as on the phone.
  bool isBold(size_t index) const;

  // A tap on the button of actions()[index]: the alert is dismissed
  // (animated), then the handler runs. Only the first tap of a presented
  // alert counts; false when the tap did nothing.
  bool tapAction(size_t index);
  // The first action with that title.
  bool tapAction(const std::string& title);
  bool pressKey(AlertKey key);
  // Whether a button has been tapped.
  bool isAnswered() const { return answered_; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  std::string debugName() const override { return "AlertController"; }

  // The card's width in points, as the phone draws it.
  static constexpr double kCardWidth = 270;

 private:
  std::optional<std::string> title_, message_;
  AlertControllerStyle style_;
  std::vector<AlertAction> actions_;
  bool answered_ = false;
  std::unique_ptr<AlertPeer> peer_;
};

}  // namespace platform::ui
