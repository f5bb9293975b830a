#pragma once
// A test sign-in provider that behaves like the real one: OpenID Connect
// discovery, the published keys, an authorization page with "continue" and
// "cancel" that answers by form_post to a loopback redirect, and a token
// endpoint that checks the code, the PKCE verifier and the redirect before
// it signs an identity token. A user's first authorization of a client
// carries name and e-mail in the posted `user` field; later ones do not.
// Set to, it behaves like the many providers that keep e-mail and name out
// of the token and the post and give them at their userinfo endpoint.
//
// It also takes what the login page's appConnection.appleIDLogin received,
// and lists it under /admin/apple-logins.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Router.h"
#include "SigningKey.h"

namespace merova::store {

inline constexpr std::string_view kAppleIdPrefix = "/appleid";
inline constexpr std::string_view kAppleLoginReportPath = "/estore/kr/ko/member/login/apple";
// What the authorization page offers before the user changes it.
inline constexpr std::string_view kDefaultAppleId = "jimin.kim@merova.example";
inline constexpr std::size_t kMaxAppleLoginReports = 100;

class AppleIdProvider {
 public:
  explicit AppleIdProvider(SigningKey key) : key_(std::move(key)) {}
  void addRoutes(Router& router);

  const SigningKey& key() const { return key_; }
  // How the token endpoint makes its tokens, so tests can see a client refuse bad ones.
  enum class TokenFlaw { None, WrongIssuer, WrongAudience, WrongNonce, Expired, Unsigned, ForeignKey };
  // Where e-mail and name go: the token and the first post (as Apple does), or
  // the userinfo endpoint only, there for the right user or for another one.
  enum class Details { InToken, UserInfo, UserInfoOfAnother };
  // The stable user identifier the provider gives an Apple ID.
  static std::string subjectFor(std::string_view appleId);

 private:
  struct Grant {
    std::string clientId, redirectUri, codeChallenge, nonce, subject, email, givenName, familyName;
    std::int64_t expires = 0;
  };
  Response authorizationPage(const Request& request) const;
  Response decide(const Request& request);
  Response token(const Request& request);
  Response userInfo(const Request& request) const;
  Response configure(const Request& request);
  Response report(const Request& request);

  SigningKey key_;
  TokenFlaw flaw_ = TokenFlaw::None;
  Details details_ = Details::InToken;
  // Where the discovery document sends the sign-in page; "" for the provider's own.
  std::string authorizationEndpoint_;
  unsigned tokenDelayMs_ = 0;  // how long the token endpoint takes to answer
  std::map<std::string, Grant> grants_;               // by code, each used once
  std::map<std::string, Grant> accessGrants_;         // by access token, until it expires
  std::set<std::pair<std::string, std::string>> seen_;  // (subject, client) authorized before
  nlohmann::json reports_ = nlohmann::json::array();
};

// The issuer the provider names when reached as `host` (the Host header).
std::string appleIdIssuer(std::string_view host);
// Whether a redirect address is an http address on 127.0.0.1 or [::1] with a port.
bool isLoopbackRedirect(std::string_view address);

}  // namespace merova::store
