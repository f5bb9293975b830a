/*
 * Answers each request that has a delegate with a NotHandled error, posted to the main queue
 * instead of delivered inside the call.
 */
#include "platform/auth/AppleIDAuthorization.h"

#include "platform/Platform.h"

namespace platform::auth {

void UnavailableAppleIDAuthorizer::performRequest(const AuthorizationRequest&,
                                                  AuthorizationControllerDelegate* delegate,
                                                  AuthorizationPresentationContextProvider*) {
  if (!delegate) return;
  // cancelAll() replaces liveness_, so requests made after it are guarded by a new one.
  mainQueue().post(liveness_->guard([delegate] {
    delegate->didCompleteWithError(Error{ErrorDomain::Authorization, authorization_error::NotHandled,
                                         "Apple ID sign-in is not available on this backend"});
  }));
}

}  // namespace platform::auth
