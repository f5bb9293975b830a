#pragma once
// The offline card: when the main frame has nothing of the store to show
// because its load failed, a card in the shop's style says why in plain
// Korean, offers 다시 시도, and tries again by itself: at once when the
// network comes back, otherwise after 5 s, doubling to 60 s. It goes as
// soon as a load commits. A failure while a page is shown is only a toast;
// the page stays.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Liveness.h"
#include "platform/Queue.h"
#include "platform/Result.h"
#include "platform/ui/Controls.h"
#include "shell/LoadFailure.h"

namespace shell {

class OfflinePage {
 public:
  // `retry` loads the address again, as the shell's own load.
  explicit OfflinePage(std::function<void(const std::string& address)> retry);
  ~OfflinePage();
  OfflinePage(const OfflinePage&) = delete;
  OfflinePage& operator=(const OfflinePage&) = delete;

  // A main-frame load of `address` failed; the card covers `screen`.
  // `pageShown`: a page of this session is on screen and stays.
  void loadFailed(platform::ui::View& screen, const platform::Error& error, bool pageShown, const std::string& address,
                  bool enabled);
  // A main-frame load committed: the card goes.
  void loadCommitted();
  // The user asked to reload: an attempt now, when the card is up.
  void retryNow() { attempt("key"); }

  bool isUp() const { return card_ != nullptr; }
  // The card's view, its texts and its button; null while it is down.
  const std::shared_ptr<platform::ui::View>& card() const { return card_; }
  platform::ui::Label* title() const { return title_.get(); }
  platform::ui::Label* message() const { return message_.get(); }
  platform::ui::Button* retryButton() const { return button_.get(); }

 private:
  void show(platform::ui::View& screen, FailureReason reason);
  void showText(FailureReason reason);
  void schedule();
  void cancelTimer();
  void attempt(const char* cause);
  void networkChanged(bool available);

  std::function<void(const std::string&)> retry_;
  std::shared_ptr<platform::ui::View> card_;
  std::shared_ptr<platform::ui::View> box_;
  std::shared_ptr<platform::ui::Label> title_, message_;
  std::shared_ptr<platform::ui::Button> button_;
  std::string address_;
  int failed_ = 0;
  std::optional<platform::TimerId> timer_;
  bool listening_ = false;
  platform::Liveness liveness_;
};

}  // namespace shell
