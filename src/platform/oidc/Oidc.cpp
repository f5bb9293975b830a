/*
 * Builds the messages a sign-in sends as text and reads the ones that come back, with no network
 * work and no state kept between calls. The readers form a chain: parseDiscovery yields the
 * endpoints, authorizationAddress turns one of them into the address to open, parseCallback reads
 * the form posted in reply, and parseTokenAnswer reads the token endpoint's JSON. parseUser and
 * parseUserInfo add a name and an email from two different sources. Forms pass through parseForm
 * and JSON through a parser capped in size and depth. Malformed input comes back as nullopt or an
 * InvalidResponse error, while a failing random generator or hash aborts the process.
 */
#include "platform/oidc/Oidc.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "platform/CappedJson.h"
#include "platform/URL.h"
#include "platform/auth/AppleIDAuthorization.h"

namespace platform::oidc {
namespace {

using auth::authorization_error::InvalidResponse;

Error invalid(std::string message) { return Error{ErrorDomain::Authorization, InvalidResponse, std::move(message)}; }

// Decodes one name or value, which parseForm has already cut out at '&' and '='; decoding before
// the split would let an escaped "%26" act as a separator. A decoded character is not looked at
// again, so "%2B" gives a literal plus and only a bare '+' gives a space.
std::optional<std::string> decodeComponent(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text: "%41" has size 3, so at i = 0 the test 2 >= 3 lets
      // it through, while "%4" has size 2 and is refused.
      if (i + 2 >= in.size()) return std::nullopt;
      const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so this catches "%00" as well as a raw NUL.
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

// A fragment is refused because authorizationAddress appends its query to the end of the endpoint,
// and after a '#' the parameters would not be sent to the server.
bool isSecureEndpoint(const std::string& address) {
  auto url = URL::parse(address);
  return url && url->scheme() == "https" && !url->host().empty() && !url->hasUserInfo() &&
         address.find('#') == std::string::npos;
}

// A list field that, when present, must name `wanted`.
bool allows(const nlohmann::json& doc, const char* key, const char* wanted) {
  auto it = doc.find(key);
  // A provider that leaves the list out has ruled nothing out; a list that is present but empty,
  // or not an array, does refuse.
  if (it == doc.end()) return true;
  if (!it->is_array()) return false;
  for (const auto& v : *it)
    if (v.is_string() && v.get<std::string>() == wanted) return true;
  return false;
}

// A missing field and one of another type look the same here. Callers that must tell them apart
// check the document themselves, as parseDiscovery does for userinfo_endpoint and parseUserInfo
// for its fields.
std::optional<std::string> text(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char matter: where char is signed, a byte of 0x80 or more would widen
    // to a negative value and overwrite its neighbours' bits.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and two give three, with no '='. The single byte 0x66
  // becomes v = 0x660000, whose top two groups are 25 and 32, written "Zg".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    if (rest == 2) out += kAlphabet[v >> 6 & 63];
  }
  return out;
}

std::string randomToken(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on from what is already filled.
  while (filled < bytes) {
    const ssize_t n = ::getrandom(raw.data() + filled, bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    // Without randomness a sign-in cannot be made safe; this never happens on Linux 3.17+.
    if (n < 0) std::abort();
    filled += static_cast<std::size_t>(n);
  }
  return base64url(raw);
}

// The raw digest bytes are encoded, not their hex form, so the result is 43 characters long.
std::string codeChallenge(std::string_view verifier) {
  unsigned char digest[32];
  // SHA-256 is always there, even in FIPS mode; a challenge of garbage must never go out.
  if (gnutls_hash_fast(GNUTLS_DIG_SHA256, verifier.data(), verifier.size(), digest) < 0) std::abort();
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::optional<std::map<std::string, std::string>> parseForm(std::string_view text) {
  if (text.size() > kMaxFormBytes) return std::nullopt;
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(start, end - start);
    start = end + 1;
    // Empty pairs are skipped, so "a=1&&b=2" and a trailing '&' are accepted, and an empty text
    // gives an empty map, not nullopt.
    if (pair.empty()) {
      if (end == text.size()) break;
      continue;
    }
    const std::size_t eq = pair.find('=');
    auto name = decodeComponent(pair.substr(0, eq));
    auto value = decodeComponent(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!name || !value || name->empty()) return std::nullopt;
    // Checked before inserting, so exactly kMaxFormFields fields pass and one more fails the whole
    // form.
    if (fields.size() == kMaxFormFields) return std::nullopt;
    // Names are compared once decoded, so "a" and "%61" count as a repeat. Refusing it leaves no
    // question of which `state` or `code` counts.
    if (!fields.emplace(std::move(*name), std::move(*value)).second) return std::nullopt;
    if (end == text.size()) break;
  }
  return fields;
}

std::string formEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index: byte 0xC3 gives "%C3". A space is
    // written "%20", which decodeComponent reads back just as it does '+'.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += formEncode(name) + '=' + formEncode(value);
  }
  return out;
}

// Trailing slashes are dropped for the address only. parseDiscovery compares the issuer with
// `provider` exactly, slash included, so both calls need the provider spelled as it names itself.
std::string discoveryAddress(const std::string& provider) {
  std::string base = provider;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/.well-known/openid-configuration";
}

Result<Discovery> parseDiscovery(std::string_view body, const std::string& provider) {
  auto doc = json::parseCapped(body, kMaxAnswerBytes, kMaxAnswerDepth);
  if (!doc || !doc->is_object()) return invalid("the provider's discovery document is not a JSON object");
  Discovery d;
  auto issuer = text(*doc, "issuer");
  if (!issuer || *issuer != provider) return invalid("the discovery document names another issuer");
  d.issuer = *issuer;
  struct {
    const char* key;
    std::string* into;
  } endpoints[] = {{"authorization_endpoint", &d.authorizationEndpoint},
                   {"token_endpoint", &d.tokenEndpoint},
                   {"jwks_uri", &d.jwksUri}};
  for (auto& e : endpoints) {
    auto value = text(*doc, e.key);
    if (!value || !isSecureEndpoint(*value))
      return invalid(std::string("the discovery document's ") + e.key + " is not an https address");
    *e.into = *value;
  }
  // Asks whether the key is there before reading it, so a null or a number fails the document
  // instead of passing for a provider without this endpoint.
  if (doc->contains("userinfo_endpoint")) {
    auto value = text(*doc, "userinfo_endpoint");
    if (!value || !isSecureEndpoint(*value))
      return invalid("the discovery document's userinfo_endpoint is not an https address");
    d.userinfoEndpoint = *value;
  }
  if (!allows(*doc, "response_modes_supported", "form_post"))
    return invalid("the provider does not offer the form_post response mode");
  if (!allows(*doc, "code_challenge_methods_supported", "S256"))
    return invalid("the provider does not offer S256 code challenges");
  return d;
}

std::string authorizationAddress(const std::string& endpoint, const AuthorizationParameters& p) {
  const std::string query = formBody({{"response_type", "code"},
                                      {"response_mode", "form_post"},
                                      {"client_id", p.clientId},
                                      {"redirect_uri", p.redirectUri},
                                      {"scope", p.scope},
                                      {"state", p.state},
                                      {"nonce", p.nonce},
                                      {"code_challenge", p.codeChallenge},
                                      {"code_challenge_method", "S256"}});
  // An endpoint may already carry a query: one ending in "?tenant=1" goes on with '&', any other
  // starts its query with '?'.
  return endpoint + (endpoint.find('?') == std::string::npos ? '?' : '&') + query;
}

std::optional<Callback> parseCallback(std::string_view formText) {
  auto form = parseForm(formText);
  if (!form) return std::nullopt;
  auto get = [&](const char* name) -> std::optional<std::string> {
    auto it = form->find(name);
    if (it == form->end()) return std::nullopt;
    return it->second;
  };
  Callback c;
  auto state = get("state");
  if (!state || state->empty()) return std::nullopt;
  c.state = *state;
  c.code = get("code");
  c.error = get("error");
  c.user = get("user");
  // Must come before the next test: an empty `code` with no `error` then counts as neither and the
  // form is refused. When both are present, both are kept for the caller to judge.
  if (c.code && c.code->empty()) c.code.reset();
  if (!c.code && !c.error) return std::nullopt;
  return c;
}

// Capped at kMaxFormBytes, since this text arrived as one field of a form no larger than that.
std::optional<UserDetails> parseUser(std::string_view body) {
  auto doc = json::parseCapped(body, kMaxFormBytes, kMaxAnswerDepth);
  if (!doc || !doc->is_object()) return std::nullopt;
  UserDetails u;
  u.email = text(*doc, "email");
  auto name = doc->find("name");
  if (name != doc->end() && name->is_object()) {
    u.givenName = text(*name, "firstName");
    u.familyName = text(*name, "lastName");
  }
  return u;
}

std::optional<UserDetails> parseUserInfo(std::string_view body, std::string_view subject) {
  auto doc = json::parseCapped(body, kMaxAnswerBytes, kMaxAnswerDepth);
  if (!doc || !doc->is_object()) return std::nullopt;
  // Another user's details must never be taken for this one's.
  auto sub = text(*doc, "sub");
  if (!sub || subject.empty() || *sub != subject) return std::nullopt;
  UserDetails u;
  struct {
    const char* key;
    std::optional<std::string>* into;
  } fields[] = {{"email", &u.email}, {"given_name", &u.givenName}, {"family_name", &u.familyName}};
  for (auto& f : fields) {
    auto it = doc->find(f.key);
    if (it == doc->end() || it->is_null()) continue;
    // Stricter than parseUser, which leaves out a field of the wrong type: here it rejects the
    // whole answer.
    if (!it->is_string()) return std::nullopt;
    *f.into = it->get<std::string>();
  }
  return u;
}

Result<TokenAnswer> parseTokenAnswer(std::string_view body) {
  auto doc = json::parseCapped(body, kMaxAnswerBytes, kMaxAnswerDepth);
  if (!doc || !doc->is_object()) return invalid("the token answer is not a JSON object");
  TokenAnswer a;
  a.error = text(*doc, "error");
  a.idToken = text(*doc, "id_token");
  a.accessToken = text(*doc, "access_token");
  // An error wins over tokens sent beside it, so a caller never sees both. The missing identity
  // token is then no failure, and the provider's code reaches the caller inside a successful
  // Result.
  if (a.error) {
    a.idToken.reset();
    a.accessToken.reset();
  }
  if (a.accessToken && a.accessToken->empty()) a.accessToken.reset();
  if (!a.error && (!a.idToken || a.idToken->empty())) return invalid("the token answer has no identity token");
  return a;
}

// Matching is exact and case-sensitive, and anything unlisted becomes Unknown. invalid_grant
// shares InvalidResponse with the parse failures above, so the code alone does not tell them
// apart.
int authorizationErrorFor(std::string_view e) {
  using namespace auth::authorization_error;
  if (e == "user_cancelled_authorize" || e == "access_denied") return Canceled;
  if (e == "invalid_request" || e == "invalid_client" || e == "unauthorized_client" ||
      e == "unsupported_response_type" || e == "unsupported_grant_type" || e == "invalid_scope")
    return NotHandled;
  if (e == "invalid_grant") return InvalidResponse;
  if (e == "server_error" || e == "temporarily_unavailable") return Failed;
  return Unknown;
}

}  // namespace platform::oidc
