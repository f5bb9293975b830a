#pragma once
// Apple ID sign-in on the desktop: OpenID Connect's authorization code flow
// with PKCE, state and nonce. The provider's page is shown in a modal window
// with its own web view on an ephemeral network session (none of the shop's
// cookies), and answers by form_post to a listener on 127.0.0.1 at a random
// port. A credential is reported only once the identity token is verified.
//
// Codes: the window closed, or the provider's user_cancelled_authorize or
// access_denied: Canceled (1001). The time-out, an unreachable provider, or
// its server_error: Failed (1004). An answer that does not parse or verify,
// or invalid_grant: InvalidResponse (1002). No provider set, or the provider
// refusing this client or request: NotHandled (1003). Any other provider
// error: Unknown (1000).
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/Liveness.h"
#include "platform/auth/AppleIDAuthorization.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/http/HttpClient.h"

namespace platform::ui {
class Window;
}

namespace platform::gtk {

class WebKitSession;

struct GtkAppleIDOptions {
  std::string provider;  // the issuer's address; "" turns sign-in off
  std::string clientId;
  double timeoutSeconds = 300;
};

class GtkAppleIDAuthorizer : public auth::AppleIDAuthorizer {
 public:
  // `http` fetches the discovery document, the keys and the token; `webKit` gives the view its settings
  // and its network session.
  GtkAppleIDAuthorizer(GtkAppleIDOptions options, http::HttpClient& http, WebKitSession& webKit);
  ~GtkAppleIDAuthorizer() override;
  GtkAppleIDAuthorizer(const GtkAppleIDAuthorizer&) = delete;
  GtkAppleIDAuthorizer& operator=(const GtkAppleIDAuthorizer&) = delete;

  void performRequest(const auth::AuthorizationRequest& request, auth::AuthorizationControllerDelegate* delegate,
                      auth::AuthorizationPresentationContextProvider* presentation) override;
  bool isInProgress() const override { return static_cast<bool>(sign_); }
  void cancelAll() override;

  // The sign-in window while one is shown (tests), else null.
  GtkWindow* window() const;

  struct Sign;

 private:
  friend struct SignSteps;
  void fail(int code, const std::string& why);
  void succeed(auth::AppleIDCredential credential);
  void answer(std::function<void(auth::AuthorizationControllerDelegate&)> call);

  GtkAppleIDOptions options_;
  http::HttpClient& http_;
  WebKitSession& webKit_;
  // Asked for the window to show over when the window goes up (it outlives the sign-in or withdraws it).
  auth::AuthorizationPresentationContextProvider* presentation_ = nullptr;
  std::unique_ptr<Sign> sign_;
  std::unique_ptr<Liveness> liveness_ = std::make_unique<Liveness>();
};

}  // namespace platform::gtk
