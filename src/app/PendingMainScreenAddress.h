#pragma once
// An address for the main screen that arrives before the main screen can
// take it (a deep link at a cold start, while the splash is up). It is held,
// not dropped: a newer address replaces an older one, and the held one is
// opened once the main screen's start page has committed (or failed). Under a forced
// update it stays held for good.
#include <optional>
#include <string>

class PendingMainScreenAddress {
 public:
  // Holds the address; one held before is replaced, and that is logged.
  void hold(std::string address);
  // The held address, taken out; nullopt when none, or while kept for good.
  std::optional<std::string> take();
  // The main screen will never come (a forced update): nothing is handed out.
  void keepForGood() { forGood_ = true; }
  const std::optional<std::string>& held() const { return address_; }

 private:
  std::optional<std::string> address_;
  bool forGood_ = false;
};
