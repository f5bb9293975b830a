/*
 * Maps a failed load to a response and a reason, and each reason to its texts.
 * respondToLoadFailure first drops the failures that need no answer, then has reasonOf classify
 * the rest, and last picks toast or card. Nothing is kept between calls: the caller passes in the
 * state and the number of failed attempts.
 */
#include "shell/LoadFailure.h"

#include <algorithm>

namespace shell {

namespace {

FailureReason reasonOf(const platform::Error& error, bool networkAvailable) {
  using namespace platform::url_error;
  // Codes are compared only within their domain, since the same number may mean something else in
  // another. Whatever is not recognised counts as the store not answering.
  if (error.domain == platform::ErrorDomain::URLLoading) {
    if (error.code == ServerCertificateUntrusted) return FailureReason::CertificateUntrusted;
    if (error.code == NotConnectedToInternet) return FailureReason::NoNetwork;
    // A name that does not resolve is the network's fault when the desktop knows of none.
    if (error.code == CannotFindHost && !networkAvailable) return FailureReason::NoNetwork;
  }
  return FailureReason::StoreNotAnswering;
}

// A load stopped or replaced by another, or refused by a later decision: no failure to show.
bool replaced(const platform::Error& error) {
  using namespace platform::url_error;
  return error.domain == platform::ErrorDomain::URLLoading &&
         (error.code == Cancelled || error.code == FrameLoadInterruptedByPolicyChange);
}

}  // namespace

LoadFailureOutcome respondToLoadFailure(const LoadFailureInputs& in) {
  // The empty outcome is Nothing; its reason is only the default and says nothing about the error.
  if (!in.offlinePage || replaced(in.error)) return {};
  const FailureReason reason = reasonOf(in.error, in.networkAvailable);
  // A card that is up wins over `pageShown`, so a failed retry updates the card and raises no
  // toast over it.
  if (in.pageShown && !in.cardUp) return {FailureResponse::Toast, reason};
  return {FailureResponse::Card, reason};
}

std::string name(FailureReason reason) {
  switch (reason) {
    case FailureReason::NoNetwork: return "noNetwork";
    case FailureReason::StoreNotAnswering: return "storeNotAnswering";
    case FailureReason::CertificateUntrusted: return "certificateUntrusted";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new reason is not handled.
  return "storeNotAnswering";
}

CardText cardText(FailureReason reason) {
  switch (reason) {
    case FailureReason::NoNetwork:
      return {"인터넷에 연결되어 있지 않아요", "네트워크 연결을 확인해 주세요. 연결되면 자동으로 다시 불러옵니다."};
    case FailureReason::StoreNotAnswering:
      return {"면세점이 응답하지 않아요", "잠시 후 다시 시도해 주세요. 자동으로 다시 연결을 시도합니다."};
    case FailureReason::CertificateUntrusted:
      return {"안전한 연결을 확인할 수 없어요",
              "면세점의 인증서를 신뢰할 수 없어 페이지를 열지 않았어요. 잠시 후 다시 시도해 주세요."};
  }
  return {};
}

std::string toastText(FailureReason reason) {
  switch (reason) {
    case FailureReason::NoNetwork: return "인터넷에 연결되어 있지 않아 페이지를 열 수 없어요.";
    case FailureReason::StoreNotAnswering: return "면세점이 응답하지 않아 페이지를 열 수 없어요.";
    case FailureReason::CertificateUntrusted: return "인증서를 신뢰할 수 없어 페이지를 열지 않았어요.";
  }
  return {};
}

platform::Duration retryDelay(int failed) {
  long seconds = 5;
  // Stopping at 60 also keeps a large `failed` from overflowing. Three failures give 5, 10, 20, 40
  // s; a fourth gives 80, which the min below cuts to 60. The result is in milliseconds.
  for (int i = 0; i < failed && seconds < 60; ++i) seconds *= 2;
  return platform::Duration(std::min(seconds, 60L) * 1000);
}

}  // namespace shell
