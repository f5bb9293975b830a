#pragma once
// What the main screen does when a main-frame load fails: nothing (the
// load was replaced or stopped), the offline card over the page (nothing
// of the store is shown yet), or a toast over the page that stays. And
// what the card says, and when it tries again by itself. Pure functions.
#include <string>

#include "platform/Clock.h"
#include "platform/Result.h"

namespace shell {

enum class FailureReason { NoNetwork, StoreNotAnswering, CertificateUntrusted };
enum class FailureResponse { Nothing, Card, Toast };

struct LoadFailureInputs {
  platform::Error error;
  // A page of this session has committed and is still shown (no card is up).
  bool pageShown = false;
  // The card is up: this was one of its attempts.
  bool cardUp = false;
  // The desktop believes a network is there.
  bool networkAvailable = true;
  // The offline page setting; off leaves every failure as it is.
  bool offlinePage = true;
};

struct LoadFailureOutcome {
  FailureResponse response = FailureResponse::Nothing;
  FailureReason reason = FailureReason::StoreNotAnswering;
  bool operator==(const LoadFailureOutcome&) const = default;
};

LoadFailureOutcome respondToLoadFailure(const LoadFailureInputs& in);

// The reason in plain words, for the trace: "noNetwork", "storeNotAnswering", "certificateUntrusted".
std::string name(FailureReason reason);

struct CardText {
  std::string title, message;
};
CardText cardText(FailureReason reason);
std::string toastText(FailureReason reason);
// The card's button.
inline constexpr const char* kRetryTitle = "다시 시도";

// The wait before the card's next attempt of its own, after `failed`
// attempts (0 for the first failure): 5 s, doubling, at most 60 s.
platform::Duration retryDelay(int failed);

}  // namespace shell
