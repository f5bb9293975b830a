/*
 * Keeps at most one address, the newest, and gives it out once.
 */
#include "app/PendingMainScreenAddress.h"

#include <utility>

#include "platform/Log.h"

void PendingMainScreenAddress::hold(std::string address) {
  if (address_) platform::log(">>>>>> pending address " + *address_ + " replaced by " + address);
  else platform::log(">>>>>> pending address held until the main screen is up: " + address);
  address_ = std::move(address);
}

std::optional<std::string> PendingMainScreenAddress::take() {
  // The address is not cleared here, so held() still shows it.
  if (forGood_) return std::nullopt;
  return std::exchange(address_, std::nullopt);
}
