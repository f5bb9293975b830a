#pragma once
// The headless Apple ID sign-in: the test says what the user does. Each
// outcome the platform can give is offered: any credential (Apple ID with
// or without e-mail, name and token, a saved password, an unknown kind),
// any error code, or no answer at all while the sign-in stays open.
//
// Simpler than the real thing: no window and no provider; the identity
// token is whatever the test put in the credential and is not verified.
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/Liveness.h"
#include "platform/Queue.h"
#include "platform/auth/AppleIDAuthorization.h"

namespace platform::headless {

class HeadlessAppleID : public auth::AppleIDAuthorizer {
 public:
  using Outcome = std::variant<auth::Credential, Error>;

  explicit HeadlessAppleID(MainQueue& main) : main_(main) {}

  // An error of the Authorization domain with this code.
  static Error error(int code);

  // What the user does in every sign-in from now on; the answer comes on
  // the main queue after the request. Unset: the sign-in stays open until
  // finish().
  std::optional<Outcome> outcome;
  // The user ends the open sign-in so; false when none is open.
  bool finish(Outcome outcome);

  struct Request {
    std::vector<auth::Scope> scopes;
    ui::Window* anchor = nullptr;  // what the presentation provider gave
  };
  // Each sign-in started, oldest first.
  const std::vector<Request>& requests() const { return requests_; }
  // How often a request came while a sign-in was open and brought it to the front.
  int broughtToFront() const { return broughtToFront_; }

  void performRequest(const auth::AuthorizationRequest& request, auth::AuthorizationControllerDelegate* delegate,
                      auth::AuthorizationPresentationContextProvider* presentation) override;
  bool isInProgress() const override { return delegate_ != nullptr; }
  void cancelAll() override;

 private:
  void answer(Outcome outcome);

  MainQueue& main_;
  auth::AuthorizationControllerDelegate* delegate_ = nullptr;
  std::vector<Request> requests_;
  int broughtToFront_ = 0;
  bool answering_ = false;
  std::unique_ptr<Liveness> liveness_ = std::make_unique<Liveness>();
};

}  // namespace platform::headless
