#pragma once
// The platform's Apple ID sign-in port: one request with scopes, shown over
// a window, answered once on the main queue with a credential or an error
// code in the AuthorizationError domain.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Liveness.h"
#include "platform/Result.h"

namespace platform::ui {
class Window;
}

namespace platform::auth {

enum class Scope { FullName, Email };

// The codes of the phone's authorization errors, so the application reads one
// vocabulary on every backend. Other codes may come too.
namespace authorization_error {
inline constexpr int Unknown = 1000, Canceled = 1001, InvalidResponse = 1002, NotHandled = 1003, Failed = 1004;
}

struct PersonNameComponents {
  std::optional<std::string> givenName;
  std::optional<std::string> familyName;
};

// A signed-in Apple ID. E-mail and name come only with a user's first
// authorization; later ones carry just the identity token.
struct AppleIDCredential {
  std::string user;  // the provider's stable user identifier
  std::optional<std::string> email;
  std::optional<PersonNameComponents> fullName;
  std::optional<std::string> identityToken;      // a JSON Web Token, UTF-8; never logged
  std::optional<std::string> authorizationCode;  // never logged
};

// A saved user name and password the platform offered instead.
struct PasswordCredential {
  std::string user;
  std::string password;  // never logged
};

// A credential of a kind the application does not know.
struct OtherCredential {
  std::string kind;
};

using Credential = std::variant<AppleIDCredential, PasswordCredential, OtherCredential>;

struct AuthorizationRequest {
  std::vector<Scope> requestedScopes;
};

// Implemented by the application; called on the main queue, once per request.
class AuthorizationControllerDelegate {
 public:
  virtual ~AuthorizationControllerDelegate() = default;
  virtual void didCompleteWithAuthorization(const Credential& credential) = 0;
  // error.domain is ErrorDomain::Authorization; error.code one of authorization_error or another.
  virtual void didCompleteWithError(const Error& error) = 0;
};

// Implemented by the application: the window the sign-in is shown over.
class AuthorizationPresentationContextProvider {
 public:
  virtual ~AuthorizationPresentationContextProvider() = default;
  virtual ui::Window* presentationAnchor() = 0;
};

class AppleIDAuthorizer {
 public:
  virtual ~AppleIDAuthorizer() = default;
  // Starts one authorization. The delegate and the provider must outlive it
  // or be withdrawn with cancelAll(). A request while one is under way
  // brings the open sign-in to the front and gets no answer of its own.
  virtual void performRequest(const AuthorizationRequest& request, AuthorizationControllerDelegate* delegate,
                              AuthorizationPresentationContextProvider* presentation) = 0;
  // True while a sign-in is shown.
  virtual bool isInProgress() const = 0;
  // Ends any sign-in without answering (the delegate is going away).
  virtual void cancelAll() = 0;
};

// For a backend without sign-in: every request fails with NotHandled.
class UnavailableAppleIDAuthorizer : public AppleIDAuthorizer {
 public:
  void performRequest(const AuthorizationRequest& request, AuthorizationControllerDelegate* delegate,
                      AuthorizationPresentationContextProvider* presentation) override;
  bool isInProgress() const override { return false; }
  void cancelAll() override { liveness_ = std::make_unique<Liveness>(); }

 private:
  std::unique_ptr<Liveness> liveness_ = std::make_unique<Liveness>();
};

}  // namespace platform::auth
