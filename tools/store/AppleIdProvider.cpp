/*
 * Plays an OpenID Connect sign-in provider for tests, from the discovery document to signed
 * identity tokens. authorizationPage carries the client's request through the browser in hidden
 * fields to decide, which stores a grant under a fresh code and posts that code to the loopback
 * redirect. token trades the code for an identity token and an access token, and userInfo answers
 * for that access token until it expires. configure changes the settings the other handlers read,
 * so a test calls it before the step it wants to disturb.
 */
#include "AppleIdProvider.h"

#include <glib.h>

#include <algorithm>
#include <chrono>

#include "Pages.h"
#include "platform/CappedJson.h"
#include "platform/URL.h"
#include "platform/oidc/Oidc.h"

namespace merova::store {
namespace {

using platform::oidc::formEncode;

// token() refuses a code when expires < now(), so the last second still counts: a code issued at
// second 1000 is redeemed at 1300 and refused at 1301.
constexpr std::int64_t kCodeLifetimeSeconds = 300;
constexpr std::int64_t kTokenLifetimeSeconds = 600;
// Replaces the code's expiry in the copy of the grant kept under the access token, and goes to the
// client as expires_in.
constexpr std::int64_t kAccessTokenLifetimeSeconds = 3600;

// Wall-clock time in whole seconds since the epoch, because the exp and iat claims are compared
// with the client's own clock. A steady clock would not do.
std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// HTTP header names ignore case, so the comparison does too, and the first match wins. An empty
// result means no Host header, which the discovery route answers with a 400.
std::string host(const Request& request) {
  for (const auto& [name, value] : request.headers)
    if (g_ascii_strcasecmp(name.c_str(), "Host") == 0) return value;
  return {};
}

// A missing field and an empty one give the same result, so callers need a single empty() check
// for both.
std::string field(const std::map<std::string, std::string>& form, const char* name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

Response oauthError(unsigned status, const char* error, std::string_view description) {
  return jsonResponse(status, {{"error", error}, {"error_description", description}});
}

// Both parts are escaped because the values come straight from the request; a quote in a state
// value would otherwise end the attribute.
std::string hidden(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + escapeHtml(name) + "\" value=\"" + escapeHtml(value) + "\">\n";
}

// Escapes the title but inserts the body as it is, so the caller must escape whatever request data
// it puts there. The buttons' bands do not overlap: continue covers 150 to 350 px from the top,
// cancel 380 to 560 px.
std::string page(std::string_view title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         escapeHtml(title) +
         "</title>\n<style>\n"
         "body{font-family:sans-serif;margin:0;padding:12px 16px;background:#fff;color:#111}\n"
         "h1{font-size:20px;margin:0 0 8px} p{margin:4px 0;font-size:13px}\n"
         "label{display:block;font-size:12px;margin:2px 0} input{width:60%;font-size:12px}\n"
         // Large, fixed targets: a click anywhere in their band hits them.
         "#continue,#cancel{position:fixed;left:16px;right:16px;border:0;border-radius:12px;font-size:22px}\n"
         "#continue{top:150px;height:200px;background:#000;color:#fff}\n"
         "#cancel{top:380px;height:180px;background:#e5e5ea;color:#111}\n"
         "</style>\n</head>\n<body>\n" +
         body + "</body>\n</html>\n";
}

// The page the browser posts to the redirect address as soon as it loads.
Response formPost(const std::string& redirect, const std::vector<std::pair<std::string, std::string>>& fields) {
  // Does not check the redirect itself: decide has held it to isLoopbackRedirect before calling.
  // Without scripts the noscript button sends the same form.
  std::string body = "<form id=\"answer\" method=\"post\" action=\"" + escapeHtml(redirect) + "\">\n";
  for (const auto& [name, value] : fields) body += hidden(name, value);
  body += "<noscript><button type=\"submit\">Continue</button></noscript></form>\n"
          "<script>document.getElementById('answer').submit();</script>\n";
  return htmlResponse(200, page("Signing in", body));
}

}  // namespace

std::string appleIdIssuer(std::string_view hostHeader) {
  return "https://" + std::string(hostHeader) + std::string(kAppleIdPrefix);
}

bool isLoopbackRedirect(std::string_view address) {
  auto url = platform::URL::parse(std::string(address));
  if (!url || url->scheme() != "http" || url->hasUserInfo() || !url->port()) return false;
  // Only address literals pass, so a name such as "localhost" is refused. The IPv6 address is
  // accepted with and without brackets, whichever way host() gives it.
  const std::string h = url->host();
  return h == "127.0.0.1" || h == "::1" || h == "[::1]";
}

std::string AppleIdProvider::subjectFor(std::string_view appleId) {
  std::string lower(appleId);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return g_ascii_tolower(c); });
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, lower.c_str(), static_cast<gssize>(lower.size()));
  std::string subject = "001234." + std::string(digest, 32);
  g_free(digest);
  return subject;
}

// The handlers capture this, so the provider must stay alive, and at the same address, for as long
// as the router can call them.
void AppleIdProvider::addRoutes(Router& router) {
  const std::string prefix(kAppleIdPrefix);
  router.add("GET", prefix + "/.well-known/openid-configuration", [this](const Request& request) {
    const std::string h = host(request);
    if (h.empty()) return oauthError(400, "invalid_request", "no Host header");
    // The addresses follow the Host header, so the client is sent back to the name and port it
    // used to get here. Only the sign-in page can be moved elsewhere, through
    // authorizationEndpoint_.
    const std::string issuer = appleIdIssuer(h);
    return jsonResponse(200, {{"issuer", issuer},
                              {"authorization_endpoint",
                               authorizationEndpoint_.empty() ? issuer + "/auth/authorize" : authorizationEndpoint_},
                              {"token_endpoint", issuer + "/auth/token"},
                              {"jwks_uri", issuer + "/auth/keys"},
                              {"userinfo_endpoint", issuer + "/auth/userinfo"},
                              {"response_types_supported", {"code"}},
                              {"response_modes_supported", {"query", "fragment", "form_post"}},
                              {"subject_types_supported", {"pairwise"}},
                              {"id_token_signing_alg_values_supported", {"RS256"}},
                              {"scopes_supported", {"openid", "email", "name"}},
                              {"token_endpoint_auth_methods_supported", {"none"}},
                              {"code_challenge_methods_supported", {"S256"}}});
  });
  router.add("GET", prefix + "/auth/keys", [this](const Request&) { return jsonResponse(200, key_.publicKeySet()); });
  router.add("GET", prefix + "/auth/authorize", [this](const Request& request) { return authorizationPage(request); });
  router.add("POST", prefix + "/auth/authorize", [this](const Request& request) { return decide(request); });
  router.add("POST", prefix + "/auth/token", [this](const Request& request) {
    // The delay is set on whatever token() returns, so refusals are as slow as successes. The code
    // is already used up by then, even if the client gives up waiting.
    Response answer = token(request);
    answer.delayMs = tokenDelayMs_;
    return answer;
  });
  router.add("GET", prefix + "/auth/userinfo", [this](const Request& request) { return userInfo(request); });
  router.add("POST", kAppleLoginReportPath, [this](const Request& request) { return report(request); });
  router.add("POST", "/admin/apple-id", [this](const Request& request) { return configure(request); });
  router.add("GET", "/admin/apple-logins", [this](const Request&) { return jsonResponse(200, {{"logins", reports_}}); });
  router.add("DELETE", "/admin/apple-logins", [this](const Request&) {
    reports_ = nlohmann::json::array();
    return emptyResponse(204);
  });
}

// {"tokenFlaw": ..., "details": ...}, either or both.
Response AppleIdProvider::configure(const Request& request) {
  static const std::map<std::string, TokenFlaw> kFlaws{
      {"none", TokenFlaw::None},           {"wrong-issuer", TokenFlaw::WrongIssuer},
      {"wrong-audience", TokenFlaw::WrongAudience}, {"wrong-nonce", TokenFlaw::WrongNonce},
      {"expired", TokenFlaw::Expired},     {"unsigned", TokenFlaw::Unsigned},
      {"foreign-key", TokenFlaw::ForeignKey}};
  static const std::map<std::string, Details> kDetails{{"in-token", Details::InToken},
                                                       {"userinfo", Details::UserInfo},
                                                       {"userinfo-of-another", Details::UserInfoOfAnother}};
  auto doc = platform::json::parseCapped(request.body, 4096, 4);
  if (!doc || !doc->is_object() ||
      (!doc->contains("tokenFlaw") && !doc->contains("details") && !doc->contains("authorizationEndpoint") &&
       !doc->contains("tokenDelayMs")))
    return jsonError(400, "a JSON object with tokenFlaw, details, authorizationEndpoint or tokenDelayMs");
  // A sign-in page somewhere else, as when the provider's page is down while its API answers.
  if (doc->contains("authorizationEndpoint")) {
    // An empty string is allowed and brings back the provider's own page. rfind with position 0
    // looks only at the start, so it works as a prefix test.
    const auto& endpoint = (*doc)["authorizationEndpoint"];
    if (!endpoint.is_string() ||
        (!endpoint.get<std::string>().empty() && endpoint.get<std::string>().rfind("https://", 0) != 0))
      return jsonError(400, "authorizationEndpoint must be an https address or empty");
  }
  // A slow token endpoint, as over a slow network.
  if (doc->contains("tokenDelayMs")) {
    // The type check comes first because get<unsigned>() would convert a value such as -1 or 1.5
    // instead of refusing it.
    const auto& delay = (*doc)["tokenDelayMs"];
    if (!delay.is_number_unsigned() || delay.get<unsigned>() > 120000)
      return jsonError(400, "tokenDelayMs must be 0 to 120000");
  }
  // Gives the table's end() both for an absent key and for a value that is unknown or not a
  // string. The checks below therefore ask contains() as well, to tell "not given" from "wrong".
  auto pick = [&](const char* key, const auto& table) {
    auto it = doc->find(key);
    return it != doc->end() && it->is_string() ? table.find(it->template get<std::string>()) : table.end();
  };
  auto flaw = pick("tokenFlaw", kFlaws);
  if (doc->contains("tokenFlaw") && flaw == kFlaws.end())
    return jsonError(400, "tokenFlaw must be one of none, wrong-issuer, wrong-audience, wrong-nonce, expired, unsigned, foreign-key");
  auto details = pick("details", kDetails);
  if (doc->contains("details") && details == kDetails.end())
    return jsonError(400, "details must be one of in-token, userinfo, userinfo-of-another");
  // Settings are assigned only after every check has passed, so a refused request changes nothing.
  // Keys left out keep their present value.
  if (flaw != kFlaws.end()) flaw_ = flaw->second;
  if (details != kDetails.end()) details_ = details->second;
  if (doc->contains("authorizationEndpoint")) authorizationEndpoint_ = (*doc)["authorizationEndpoint"].get<std::string>();
  if (doc->contains("tokenDelayMs")) tokenDelayMs_ = (*doc)["tokenDelayMs"].get<unsigned>();
  // The answer reports all four settings, not just those changed. The enum values are turned back
  // into names by searching the same tables that parsed them.
  nlohmann::json answer = {{"authorizationEndpoint", authorizationEndpoint_}, {"tokenDelayMs", tokenDelayMs_}};
  for (const auto& [name, value] : kFlaws)
    if (value == flaw_) answer["tokenFlaw"] = name;
  for (const auto& [name, value] : kDetails)
    if (value == details_) answer["details"] = name;
  return jsonResponse(200, answer);
}

Response AppleIdProvider::authorizationPage(const Request& request) const {
  auto query = platform::oidc::parseForm(request.query);
  if (!query) return htmlResponse(400, errorPage(400, "the authorization request does not parse"));
  const auto& q = *query;
  // Everything decide and token rely on later is required here, so a faulty client request shows
  // up as an error page before the user sees a form. The redirect is checked before any answer
  // could be posted to it.
  const std::string redirect = field(q, "redirect_uri");
  if (field(q, "response_type") != "code" || field(q, "response_mode") != "form_post" ||
      field(q, "client_id").empty() || !isLoopbackRedirect(redirect) || field(q, "state").empty() ||
      field(q, "nonce").empty() || field(q, "code_challenge").empty() || field(q, "code_challenge_method") != "S256")
    return htmlResponse(400, errorPage(400, "the authorization request lacks a field or has a wrong one"));
  std::string body = "<h1>Sign in with Apple</h1>\n<p id=\"client\">to " + escapeHtml(field(q, "client_id")) +
                     "</p>\n<form id=\"decision\" method=\"post\" action=\"" + std::string(kAppleIdPrefix) +
                     "/auth/authorize\">\n";
  // The provider keeps nothing between showing the page and the decision; these fields carry the
  // request across. The response type, response mode and challenge method are left out because
  // only one value of each was accepted.
  for (const char* name : {"client_id", "redirect_uri", "state", "nonce", "code_challenge"})
    body += hidden(name, field(q, name));
  body += "<label>Apple ID <input id=\"apple-id\" name=\"apple_id\" value=\"" + escapeHtml(kDefaultAppleId) +
          "\"></label>\n"
          "<label>First name <input id=\"first-name\" name=\"first_name\" value=\"Ji'min\"></label>\n"
          "<label>Last name <input id=\"last-name\" name=\"last_name\" value=\"Kim\"></label>\n"
          "<button id=\"continue\" name=\"action\" value=\"continue\" type=\"submit\">Continue</button>\n"
          "<button id=\"cancel\" name=\"action\" value=\"cancel\" type=\"submit\">Cancel</button>\n"
          "</form>\n";
  return htmlResponse(200, page("Sign in with Apple", body));
}

Response AppleIdProvider::decide(const Request& request) {
  auto form = platform::oidc::parseForm(request.body);
  if (!form) return htmlResponse(400, errorPage(400, "the form does not parse"));
  const auto& f = *form;
  // The form is a request of its own and need not come from our page, so the carried fields are
  // checked again.
  const std::string redirect = field(f, "redirect_uri"), state = field(f, "state");
  if (!isLoopbackRedirect(redirect) || state.empty() || field(f, "client_id").empty() ||
      field(f, "code_challenge").empty() || field(f, "nonce").empty())
    return htmlResponse(400, errorPage(400, "the form lacks a field or has a wrong one"));
  // Any action but "continue", a missing one included, counts as cancelling. No code is issued and
  // the user is not marked as seen, so a later sign-in is still the first.
  if (field(f, "action") != "continue") return formPost(redirect, {{"error", "user_cancelled_authorize"}, {"state", state}});

  // A cleared Apple ID field falls back to the default address, so the subject is never computed
  // from an empty string.
  const std::string appleId = field(f, "apple_id").empty() ? std::string(kDefaultAppleId) : field(f, "apple_id");
  Grant grant{field(f, "client_id"), redirect,         field(f, "code_challenge"), field(f, "nonce"),
              subjectFor(appleId),  appleId,          field(f, "first_name"),     field(f, "last_name"),
              now() + kCodeLifetimeSeconds};
  const std::string code = "c" + platform::oidc::randomToken(24);
  std::vector<std::pair<std::string, std::string>> fields{{"state", state}, {"code", code}};
  // As the real provider does: name and e-mail only the first time this user signs in to this client.
  if (seen_.emplace(grant.subject, grant.clientId).second && details_ == Details::InToken) {
    // The pair was put in seen_ before details_ was looked at. A first sign-in in a userinfo mode
    // therefore uses up the first time, and going back to in-token later does not bring the user
    // field for that pair.
    const nlohmann::json user = {{"name", {{"firstName", field(f, "first_name")}, {"lastName", field(f, "last_name")}}},
                                 {"email", appleId}};
    // The names are typed in by the user and may hold bytes that are not UTF-8. With its default
    // handler dump would throw on them; replace puts in a substitute character.
    fields.emplace_back("user", user.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // Codes nobody redeemed do not pile up.
  for (auto it = grants_.begin(); it != grants_.end();) it = it->second.expires < now() ? grants_.erase(it) : ++it;
  // The grant is moved only now, since the seen_ check above still reads its subject and client.
  grants_.emplace(code, std::move(grant));
  return formPost(redirect, fields);
}

Response AppleIdProvider::token(const Request& request) {
  auto form = platform::oidc::parseForm(request.body);
  if (!form) return oauthError(400, "invalid_request", "the form does not parse");
  const auto& f = *form;
  if (field(f, "grant_type") != "authorization_code")
    return oauthError(400, "unsupported_grant_type", "only authorization_code");
  auto it = grants_.find(field(f, "code"));
  if (it == grants_.end()) return oauthError(400, "invalid_grant", "unknown or used code");
  // Copied because the erase below destroys the stored grant, while every later check and claim
  // still needs it.
  const Grant grant = it->second;
  grants_.erase(it);  // one use, right or wrong
  if (grant.expires < now()) return oauthError(400, "invalid_grant", "the code has expired");
  if (field(f, "client_id") != grant.clientId) return oauthError(400, "invalid_client", "another client's code");
  if (field(f, "redirect_uri") != grant.redirectUri) return oauthError(400, "invalid_grant", "another redirect");
  // A verifier has 43 to 128 characters under PKCE; 32 random bytes in base64url come to exactly
  // 43. Its challenge must equal the one given at authorization, which ties the code to the client
  // that began the sign-in.
  const std::string verifier = field(f, "code_verifier");
  if (verifier.size() < 43 || verifier.size() > 128 || platform::oidc::codeChallenge(verifier) != grant.codeChallenge)
    return oauthError(400, "invalid_grant", "the code verifier does not match");
  const std::string h = host(request);
  const std::int64_t t = now();
  // All times come from one reading of the clock, so exp is exactly 600 seconds after iat. The
  // nonce is the one from the authorization request, which lets the client match the token to its
  // own sign-in.
  nlohmann::json claims = {{"iss", appleIdIssuer(h)}, {"aud", grant.clientId},  {"exp", t + kTokenLifetimeSeconds},
                                 {"iat", t},                {"sub", grant.subject},   {"nonce", grant.nonce},
                                 {"email", grant.email},    {"email_verified", true}, {"auth_time", t}};
  if (details_ != Details::InToken) {
    claims.erase("email");
    claims.erase("email_verified");
  }
  std::string idToken;
  // These flaws change one claim before signing, so the signature still verifies and a client can
  // refuse the token only by checking that claim.
  switch (flaw_) {
    case TokenFlaw::WrongIssuer: claims["iss"] = "https://appleid.other.example"; break;
    case TokenFlaw::WrongAudience: claims["aud"] = grant.clientId + ".other"; break;
    case TokenFlaw::WrongNonce: claims["nonce"] = "another-" + grant.nonce; break;
    case TokenFlaw::Expired: claims["exp"] = t - 3600; break;
    default: break;
  }
  // An unsigned token keeps the three-part form with nothing after the second dot. A foreign key
  // is generated for each token and does not appear at the keys route, which publishes only key_,
  // so the signature cannot be verified with the published keys.
  if (flaw_ == TokenFlaw::Unsigned)
    idToken = platform::oidc::base64url(nlohmann::json{{"alg", "none"}, {"kid", key_.keyId()}}.dump()) + "." +
              platform::oidc::base64url(claims.dump()) + ".";
  else if (flaw_ == TokenFlaw::ForeignKey)
    idToken = SigningKey::generate().sign(claims);
  else
    idToken = key_.sign(claims);
  const std::string accessToken = "a" + platform::oidc::randomToken(24);
  // Expired access tokens are dropped here because userInfo is const and cannot remove them.
  for (auto a = accessGrants_.begin(); a != accessGrants_.end();) a = a->second.expires < t ? accessGrants_.erase(a) : ++a;
  Grant access = grant;
  access.expires = t + kAccessTokenLifetimeSeconds;
  accessGrants_.emplace(accessToken, std::move(access));
  return jsonResponse(200, {{"access_token", accessToken},
                            {"token_type", "Bearer"},
                            {"expires_in", kAccessTokenLifetimeSeconds},
                            {"id_token", idToken}});
}

Response AppleIdProvider::userInfo(const Request& request) const {
  // The loop does not stop at a match, so the last Authorization header counts, unlike host(),
  // which takes the first.
  std::string authorization;
  for (const auto& [name, value] : request.headers)
    if (g_ascii_strcasecmp(name.c_str(), "Authorization") == 0) authorization = value;
  constexpr std::string_view kBearer = "Bearer ";
  // The scheme must be written exactly "Bearer " with one space; everything after those 7
  // characters is the lookup key.
  auto it = authorization.rfind(kBearer, 0) == 0 ? accessGrants_.find(authorization.substr(kBearer.size()))
                                                 : accessGrants_.end();
  if (it == accessGrants_.end() || it->second.expires < now()) {
    Response refused = oauthError(401, "invalid_token", "no access token, or an unknown or expired one");
    refused.headers.emplace_back("WWW-Authenticate", "Bearer error=\"invalid_token\"");
    return refused;
  }
  const Grant& g = it->second;
  // Only sub changes for another user; e-mail and names stay those of the grant. A client notices
  // by comparing sub with the one in its identity token.
  const std::string subject = details_ == Details::UserInfoOfAnother ? subjectFor("someone.else@merova.example") : g.subject;
  return jsonResponse(200, {{"sub", subject},
                            {"email", g.email},
                            {"email_verified", true},
                            {"given_name", g.givenName},
                            {"family_name", g.familyName}});
}

Response AppleIdProvider::report(const Request& request) {
  auto doc = platform::json::parseCapped(request.body, 64 * 1024, 8);
  if (!doc || !doc->is_object() || !doc->contains("code") || !(*doc)["code"].is_string())
    return jsonError(400, "a report is a JSON object with a code");
  // Only code and body are copied, so other members of the report are dropped. The body may be any
  // JSON value.
  nlohmann::json entry = {{"code", (*doc)["code"]}};
  if (doc->contains("body")) entry["body"] = (*doc)["body"];
  // Entries are added one at a time, so testing for equality is enough to hold the limit: the
  // 101st report pushes out the oldest.
  if (reports_.size() == kMaxAppleLoginReports) reports_.erase(reports_.begin());
  reports_.push_back(std::move(entry));
  return emptyResponse(204);
}

}  // namespace merova::store
