/*
 * Plays one Apple ID sign-in at a time. performRequest() opens it and finish() or a preset outcome
 * ends it; both go through answer(), which tells the delegate in a main-queue task. A non-null
 * delegate_ is what marks a sign-in as open.
 */
#include "platform/headless/auth/HeadlessAppleID.h"

namespace platform::headless {

Error HeadlessAppleID::error(int code) {
  return Error{ErrorDomain::Authorization, code, "headless sign-in ended with code " + std::to_string(code)};
}

void HeadlessAppleID::performRequest(const auth::AuthorizationRequest& request,
                                     auth::AuthorizationControllerDelegate* delegate,
                                     auth::AuthorizationPresentationContextProvider* presentation) {
  // The delegate of a second request is not kept, so only the first one hears the answer.
  if (delegate_) {
    ++broughtToFront_;
    return;
  }
  if (!delegate) return;
  requests_.push_back({request.requestedScopes, presentation ? presentation->presentationAnchor() : nullptr});
  delegate_ = delegate;
  if (outcome) answer(*outcome);
}

bool HeadlessAppleID::finish(Outcome result) {
  // Between posting the answer and its delivery delegate_ is still set; answering_ keeps a second
  // answer from being queued in that gap.
  if (!delegate_ || answering_) return false;
  answer(std::move(result));
  return true;
}

void HeadlessAppleID::answer(Outcome result) {
  answering_ = true;
  main_.post(liveness_->guard([this, result = std::move(result)] {
    // The sign-in is over before the delegate hears of it, so the delegate may start the next one.
    auto* delegate = delegate_;
    delegate_ = nullptr;
    answering_ = false;
    if (const auto* credential = std::get_if<auth::Credential>(&result))
      delegate->didCompleteWithAuthorization(*credential);
    else delegate->didCompleteWithError(std::get<Error>(result));
  }));
}

void HeadlessAppleID::cancelAll() {
  // Answers already posted are guarded by the old Liveness, so replacing it drops them before they
  // can use the cleared delegate_.
  liveness_ = std::make_unique<Liveness>();
  delegate_ = nullptr;
  answering_ = false;
}

}  // namespace platform::headless
