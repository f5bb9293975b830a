/*
 * Runs the offline card as a cycle. loadFailed shows or refreshes the card and sets a timer; the
 * timer, the button, the user's reload or a returning network leads to attempt, which calls the
 * owner's retry. The owner reports the result back through loadFailed, which lengthens the wait,
 * or loadCommitted, which takes the card down. `card_` being set is what "up" means throughout,
 * and `address_` and `failed_` carry over from one attempt to the next.
 */
#include "shell/OfflinePage.h"

#include <algorithm>

#include "platform/NetworkMonitor.h"
#include "platform/Platform.h"
#include "platform/ui/Toast.h"

using namespace platform;

namespace shell {
namespace {

// The shop's popup: a dimmed screen, a white card, navy text and a navy button with a gold rim.
constexpr Color kDim{29 / 255.0, 26 / 255.0, 47 / 255.0, 0.66};
constexpr Color kNavy{29 / 255.0, 26 / 255.0, 47 / 255.0, 1};
constexpr Color kGray{85 / 255.0, 85 / 255.0, 85 / 255.0, 1};
constexpr Color kGold{216 / 255.0, 201 / 255.0, 163 / 255.0, 1};
constexpr double kSide = 32, kInset = 24, kTitleHeight = 28, kButtonHeight = 48;
constexpr Duration kToastDuration{2500};

}  // namespace

OfflinePage::OfflinePage(std::function<void(const std::string&)> retry) : retry_(std::move(retry)) {}

OfflinePage::~OfflinePage() {
  cancelTimer();
  // Cleared only when this object set it, so that a listener set by someone else stays.
  if (listening_ && installed()) networkMonitor().setListener({});
}

void OfflinePage::loadFailed(ui::View& screen, const Error& error, bool pageShown, const std::string& address,
                             bool enabled) {
  // Only a name that does not resolve asks the desktop about its network (the monitor starts when first asked).
  const bool network =
      !enabled || !error.is(ErrorDomain::URLLoading, url_error::CannotFindHost) || networkMonitor().isNetworkAvailable();
  // isUp() is read before show() builds the card, so a first failure is judged as one without a
  // card.
  const LoadFailureOutcome outcome = respondToLoadFailure({error, pageShown, isUp(), network, enabled});
  switch (outcome.response) {
    case FailureResponse::Nothing: return;
    case FailureResponse::Toast:
      ui::showToast(screen, toastText(outcome.reason), kToastDuration, ui::ToastPosition::Bottom);
      return;
    case FailureResponse::Card: break;
  }
  // An empty address keeps the previous one, so the card still has something to retry.
  if (!address.empty()) address_ = address;
  // Has to come before show(), after which isUp() is true. The first failure leaves 0 and waits 5
  // s; the next, with the card still up, makes 1 and waits 10 s.
  if (isUp()) ++failed_;
  else failed_ = 0;
  show(screen, outcome.reason);
  // After `failed_` is settled, because the delay is worked out from it.
  schedule();
  trace().emit("offline", {{"phase", "shown"},
                           {"reason", name(outcome.reason)},
                           {"url", address_},
                           {"retryIn", static_cast<double>(retryDelay(failed_).count()) / 1000}});
}

void OfflinePage::loadCommitted() {
  // Ordinary page loads commit without a card, and they must leave no "gone" in the trace.
  if (!isUp()) return;
  cancelTimer();
  card_->removeFromSuperview();
  // From here isUp() is false. The parts are dropped as well, so the accessors return null while
  // the card is down.
  card_.reset();
  box_.reset();
  title_.reset();
  message_.reset();
  button_.reset();
  failed_ = 0;
  trace().emit("offline", {{"phase", "gone"}});
}

void OfflinePage::show(ui::View& screen, FailureReason reason) {
  // Built once per appearance; a later failure with the card up only changes the texts and the
  // layout.
  if (!card_) {
    const Rect bounds = screen.bounds();
    card_ = std::make_shared<ui::View>(bounds);
    card_->setBackgroundColor(kDim);
    card_->setAutoresizingMask(ui::AutoresizingMask::FlexibleWidth | ui::AutoresizingMask::FlexibleHeight);
    box_ = std::make_shared<ui::View>();
    box_->setBackgroundColor(Color::white());
    box_->layer().setCornerRadius(18);
    title_ = std::make_shared<ui::Label>();
    title_->setFont(ui::Font{20, true});
    title_->setTextColor(kNavy);
    title_->setTextAlignment(ui::TextAlignment::Center);
    title_->setNumberOfLines(0);
    message_ = std::make_shared<ui::Label>();
    message_->setFont(ui::Font{13, false});
    message_->setTextColor(kGray);
    message_->setTextAlignment(ui::TextAlignment::Center);
    message_->setNumberOfLines(0);
    button_ = std::make_shared<ui::Button>();
    button_->setTitle(kRetryTitle, ui::Font{16, true}, Color::white());
    button_->setBackgroundColor(kNavy);
    // Half the height gives the button fully round ends.
    button_->layer().setCornerRadius(kButtonHeight / 2);
    button_->layer().setBorder(1.5, kGold);
    // The lambda holds a bare `this`, and others can keep the button alive through its shared
    // pointer; hence the guard, as for the timer and the network listener.
    button_->setTouchUpInside(liveness_.guard([this](ui::Button&) { attempt("button"); }));
    box_->addSubview(title_);
    box_->addSubview(message_);
    box_->addSubview(button_);
    card_->addSubview(box_);
    screen.addSubview(card_);
  }
  // Registered with the first card and kept after it goes; networkChanged ignores reports while no
  // card is up.
  if (!listening_) {
    listening_ = true;
    networkMonitor().setListener(liveness_.guard([this](bool available) { networkChanged(available); }));
  }
  showText(reason);
}

// Frames from the screen's width: the card keeps the popup's margins and grows with its message.
void OfflinePage::showText(FailureReason reason) {
  const CardText text = cardText(reason);
  title_->setText(text.title);
  message_->setText(text.message);
  const Rect bounds = card_->bounds();
  // On a screen 390 wide the box is 326 and its content 278. The floor of 120 keeps the content
  // width positive on a very narrow screen.
  const double width = std::max(120.0, bounds.size.width - 2 * kSide);
  const double inner = width - 2 * kInset;
  const double titleHeight = std::max(kTitleHeight, title_->heightThatFits(inner));
  const double messageHeight = message_->heightThatFits(inner);
  double y = 32;
  title_->setFrame(Rect(kInset, y, inner, titleHeight));
  y += titleHeight + 12;
  message_->setFrame(Rect(kInset, y, inner, messageHeight));
  y += messageHeight + 24;
  button_->setFrame(Rect(kInset, y, inner, kButtonHeight));
  y += kButtonHeight + 24;
  // By now `y` is the height of the whole box: with a title of 28 and a message of 34 it is 202,
  // which on a screen 800 high starts at 299. A box taller than the screen starts at 0, so its
  // title stays visible.
  box_->setFrame(Rect(kSide, std::max(0.0, (bounds.size.height - y) / 2), width, y));
}

void OfflinePage::schedule() {
  // At most one timer is pending, however often loads fail.
  cancelTimer();
  timer_ = mainQueue().postAfter(retryDelay(failed_), liveness_.guard([this] {
    // This timer has already fired; forgetting it first keeps attempt from cancelling a spent id.
    timer_.reset();
    attempt("timer");
  }));
}

void OfflinePage::cancelTimer() {
  if (timer_ && installed()) mainQueue().cancel(*timer_);
  timer_.reset();
}

void OfflinePage::attempt(const char* cause) {
  if (!isUp() || address_.empty()) return;
  // Before retry_, for two reasons: the old timer must not start a second load during this one,
  // and a timer set by a failure reported from within retry_ must survive. After an attempt no
  // timer runs until loadFailed sets one.
  cancelTimer();
  trace().emit("offline", {{"phase", "retry"}, {"cause", cause}, {"url", address_}});
  retry_(address_);
}

// A network that comes back is the best moment to try; the schedule starts over.
void OfflinePage::networkChanged(bool available) {
  if (!available || !isUp()) return;
  // If this attempt fails too, loadFailed counts it as 1, so the next wait is 10 s.
  failed_ = 0;
  attempt("network");
}

}  // namespace shell
