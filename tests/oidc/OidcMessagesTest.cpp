// What the sign-in reads from the provider: the posted form, the discovery
// document, the token answer, the user field and the userinfo answer, each
// with hostile input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/auth/AppleIDAuthorization.h"
#include "platform/oidc/Oidc.h"

namespace {

using namespace platform::oidc;
namespace code = platform::auth::authorization_error;
using nlohmann::json;

// The challenge is the SHA-256 of the verifier's text in Base64url without padding. A 32-byte hash
// always gives 43 letters.
TEST(Pkce, TheChallengeIsTheS256OfTheVerifier) {
  // The worked example of RFC 7636, appendix B.
  EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Unpadded Base64url turns 32 bytes into 43 letters: ten groups of three bytes give 40, and the
// two bytes left over give 3 more.
TEST(Pkce, RandomTokensAreUrlSafeLongEnoughAndDiffer) {
  const std::string a = randomToken(), b = randomToken();
  EXPECT_EQ(a.size(), 43u);  // 32 bytes: the verifier's shortest length
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
}

// One leftover byte takes two letters and two take three, with no `=` after them. The bytes fb ff
// split into the values 62, 63 and 60, which covers both letters that differ from plain Base64,
// `-` and `_`.
TEST(Base64url, PadsNothingAndUsesTheUrlAlphabet) {
  EXPECT_EQ(base64url(""), "");
  EXPECT_EQ(base64url("f"), "Zg");
  EXPECT_EQ(base64url("fo"), "Zm8");
  EXPECT_EQ(base64url("foo"), "Zm9v");
  EXPECT_EQ(base64url("\xfb\xff"), "-_8");
}

// A plus sign means a space, but an escaped one (`%2B`) stays a plus, so pluses have to be turned
// into spaces before the escapes are decoded, not after. A name without `=` has an empty value,
// the piece between two `&` is skipped, and an empty body is a valid form with no fields.
TEST(Form, ParsesAndDecodes) {
  auto form = parseForm("state=a%2Bb&code=x+y&user=%7B%22email%22%3A%22k%40m%22%7D&empty=&bare");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->at("state"), "a+b");
  EXPECT_EQ(form->at("code"), "x y");
  EXPECT_EQ(form->at("user"), "{\"email\":\"k@m\"}");
  EXPECT_EQ(form->at("empty"), "");
  EXPECT_EQ(form->at("bare"), "");
  EXPECT_TRUE(parseForm("") && parseForm("")->empty());
  EXPECT_TRUE(parseForm("a=1&&b=2") && parseForm("a=1&&b=2")->size() == 2);
}

TEST(Form, WritingAndReadingGiveTheSameFields) {
  // Contains the form's own separators, a percent sign, a plus, a space and a three-byte UTF-8
  // letter. Any of the special ones left unescaped by `formBody` would come back changed or split
  // the field.
  const std::string odd = "a b&c=d%e+f/\xea\xb9\x80'\"";
  auto form = parseForm(formBody({{"x", odd}, {"y", ""}}));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->at("x"), odd);
  EXPECT_EQ(form->at("y"), "");
}

TEST(Form, HostileFormsAreRefused) {
  std::string manyFields;
  // `<=` makes one field more than the limit allows.
  for (int i = 0; i <= static_cast<int>(kMaxFormFields); ++i) manyFields += "f" + std::to_string(i) + "=1&";
  // Names are compared after decoding, so `%3D` twice is a repeated name. The row with the raw NUL
  // states its length, 9, because the literal would otherwise end at the NUL after 7 characters.
  const std::string rows[] = {
      "state=a&state=b",                        // a repeated name: which one counts?
      "state=%",                                // a cut escape
      "state=%4",                               // half an escape
      "state=%zz",                              // not hex
      "state=a%00b",                            // an escaped NUL
      std::string("state=a\0b", 9),             // a raw NUL
      "=value",                                 // no name
      "%3D=1&%3D=2",                            // the same name, escaped
      std::string(kMaxFormBytes + 1, 'a'),      // too large
      manyFields,                               // too many fields
  };
  for (const std::string& row : rows) EXPECT_FALSE(parseForm(row)) << row.substr(0, 40);
}

// An answer is accepted with a state that is not empty and either a code or an error. `user` is
// handed on as decoded text and parsed later by `parseUser`.
TEST(Callback, AnAnswerNeedsStateAndCodeOrError) {
  auto ok = parseCallback("state=s1&code=c1&user=%7B%7D");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->state, "s1");
  EXPECT_EQ(ok->code, "c1");
  EXPECT_EQ(ok->user, "{}");
  auto error = parseCallback("state=s1&error=user_cancelled_authorize");
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->code);
  EXPECT_EQ(error->error, "user_cancelled_authorize");
  // An empty state or code counts as a missing one, and a repeated state fails already as a form.
  for (const char* row : {"code=c1", "state=&code=c1", "state=s1", "state=s1&code=", "state=s1&state=s2&code=c"})
    EXPECT_FALSE(parseCallback(row)) << row;
}

TEST(User, NameAndEmailWhenPresentNothingOfOtherTypes) {
  auto u = parseUser(R"({"name":{"firstName":"Ji'min","lastName":"Kim"},"email":"k@m.example"})");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->givenName, "Ji'min");
  EXPECT_EQ(u->familyName, "Kim");
  EXPECT_EQ(u->email, "k@m.example");
  // A field of the wrong type is left unset and does not fail the whole answer. Only text that is
  // not a JSON object, or is nested too deep, gives no user.
  auto odd = parseUser(R"({"name":"Kim","email":7})");
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->givenName || odd->familyName || odd->email);
  for (const std::string& row : std::vector<std::string>{"", "[]", "\"text\"", "{", std::string(100, '[') + std::string(100, ']')})
    EXPECT_FALSE(parseUser(row)) << row.substr(0, 20);
}

TEST(UserInfo, TheDetailsOfTheTokensUserOnly) {
  const std::string sub = "001234.abc";
  auto good = parseUserInfo(
      R"({"sub":"001234.abc","email":"k@m.example","email_verified":true,"given_name":"Ji'min","family_name":"Kim"})",
      sub);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->email, "k@m.example");
  EXPECT_EQ(good->givenName, "Ji'min");
  EXPECT_EQ(good->familyName, "Kim");
  auto bare = parseUserInfo(R"({"sub":"001234.abc","given_name":null})", sub);
  ASSERT_TRUE(bare) << "details left out (or null) are simply not there";
  EXPECT_FALSE(bare->email || bare->givenName || bare->familyName);

  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"not JSON", "<html>"},
      {"empty", ""},
      {"not an object", R"(["001234.abc"])"},
      {"a text", R"("001234.abc")"},
      {"nested too deep", R"({"sub":"001234.abc","x":)" + std::string(100, '[') + std::string(100, ']') + "}"},
      {"too large", R"({"sub":"001234.abc","email":")" + std::string(kMaxAnswerBytes, 'a') + R"("})"},
      {"no sub", R"({"email":"k@m.example"})"},
      {"another sub", R"({"sub":"001234.abd","email":"k@m.example"})"},
      {"sub a prefix", R"({"sub":"001234.ab","email":"k@m.example"})"},
      {"sub not a text", R"({"sub":1234,"email":"k@m.example"})"},
      {"email not a text", R"({"sub":"001234.abc","email":["k@m.example"]})"},
      {"given name not a text", R"({"sub":"001234.abc","given_name":{"a":1}})"},
      {"family name not a text", R"({"sub":"001234.abc","family_name":false})"},
  };
  for (const Row& row : rows) EXPECT_FALSE(parseUserInfo(row.text, sub)) << row.name;
  EXPECT_FALSE(parseUserInfo(R"({"sub":""})", "")) << "no subject to match";
}

const std::string kProvider = "https://127.0.0.1:8443/appleid";

// A document that `parseDiscovery` accepts for `kProvider`. The tests below copy it and change or
// remove single fields.
json discovery() {
  return {{"issuer", kProvider},
          {"authorization_endpoint", kProvider + "/auth/authorize"},
          {"token_endpoint", kProvider + "/auth/token"},
          {"jwks_uri", kProvider + "/auth/keys"},
          {"response_modes_supported", {"query", "form_post"}},
          {"code_challenge_methods_supported", {"S256"}}};
}

TEST(Discovery, ASoundDocumentGivesItsEndpoints) {
  auto d = parseDiscovery(discovery().dump(), kProvider);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d.value().tokenEndpoint, kProvider + "/auth/token");
  EXPECT_EQ(d.value().jwksUri, kProvider + "/auth/keys");
  json minimal = discovery();
  minimal.erase("response_modes_supported");
  minimal.erase("code_challenge_methods_supported");
  EXPECT_FALSE(d.value().userinfoEndpoint) << "a provider need not have one";
  EXPECT_TRUE(parseDiscovery(minimal.dump(), kProvider)) << "lists left out rule nothing out";
  json withUserInfo = discovery();
  withUserInfo["userinfo_endpoint"] = kProvider + "/auth/userinfo";
  auto u = parseDiscovery(withUserInfo.dump(), kProvider);
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(u.value().userinfoEndpoint, kProvider + "/auth/userinfo");
  EXPECT_EQ(discoveryAddress(kProvider + "/"), kProvider + "/.well-known/openid-configuration");
}

TEST(Discovery, HostileDocumentsAreRefused) {
  struct Row {
    const char* name;
    std::string text;
  };
  auto with = [](const char* key, json value) {
    json d = discovery();
    d[key] = std::move(value);
    return d.dump();
  };
  const Row rows[] = {
      {"another issuer", with("issuer", "https://evil.example")},
      {"issuer with a trailing slash", with("issuer", kProvider + "/")},
      {"token endpoint over http", with("token_endpoint", "http://127.0.0.1:8443/appleid/auth/token")},
      {"keys with user-info", with("jwks_uri", "https://user:pw@127.0.0.1/keys")},
      {"userinfo over http", with("userinfo_endpoint", "http://127.0.0.1:8443/appleid/auth/userinfo")},
      {"userinfo with user-info", with("userinfo_endpoint", "https://user:pw@127.0.0.1/userinfo")},
      {"userinfo not a text", with("userinfo_endpoint", json::array())},
      {"userinfo null", with("userinfo_endpoint", nullptr)},
      {"authorization endpoint of another scheme", with("authorization_endpoint", "javascript:alert(1)")},
      {"endpoint not a text", with("token_endpoint", 5)},
      {"no form_post", with("response_modes_supported", json::array({"query"}))},
      {"plain challenges only", with("code_challenge_methods_supported", json::array({"plain"}))},
      {"not an object", "[1,2]"},
      {"not JSON", "<html>"},
      {"nested too deep", std::string(1000, '[') + std::string(1000, ']')},
      {"too large", "{\"issuer\":\"" + std::string(kMaxAnswerBytes, 'a') + "\"}"},
  };
  for (const Row& row : rows) {
    auto d = parseDiscovery(row.text, kProvider);
    EXPECT_FALSE(d) << row.name;
    if (!d) {
      EXPECT_EQ(d.error().code, code::InvalidResponse) << row.name;
    }
  }
}

TEST(AuthorizationAddress, CarriesEveryParameterEscaped) {
  // The endpoint already has a query, so the parameters have to follow with `&` and not a second
  // `?`. The state `s&t` would fall apart into two fields if it were not escaped.
  AuthorizationParameters p{"com.merova.shop", "http://127.0.0.1:5000/callback", "openid name email", "s&t", "n", "c"};
  const std::string address = authorizationAddress("https://p.example/auth?x=1", p);
  EXPECT_EQ(address.rfind("https://p.example/auth?x=1&", 0), 0u) << address;
  // A query is written like a form body, so `parseForm` can read the address back and compare the
  // decoded values.
  auto form = parseForm(address.substr(address.find('?') + 1));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->at("response_mode"), "form_post");
  EXPECT_EQ(form->at("response_type"), "code");
  EXPECT_EQ(form->at("redirect_uri"), "http://127.0.0.1:5000/callback");
  EXPECT_EQ(form->at("scope"), "openid name email");
  EXPECT_EQ(form->at("state"), "s&t");
  EXPECT_EQ(form->at("code_challenge_method"), "S256");
}

TEST(TokenAnswer, TheIdentityTokenOrTheProvidersError) {
  auto ok = parseTokenAnswer(R"({"access_token":"a","id_token":"h.p.s"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value().idToken, "h.p.s");
  EXPECT_EQ(ok.value().accessToken, "a");
  for (const char* none : {R"({"id_token":"h.p.s"})", R"({"access_token":"","id_token":"h.p.s"})",
                           R"({"access_token":7,"id_token":"h.p.s"})"}) {
    auto without = parseTokenAnswer(none);
    ASSERT_TRUE(without) << none;
    EXPECT_FALSE(without.value().accessToken) << none;
  }
  auto error = parseTokenAnswer(R"({"error":"invalid_grant","id_token":"h.p.s"})");
  ASSERT_TRUE(error);
  EXPECT_EQ(error.value().error, "invalid_grant");
  EXPECT_FALSE(error.value().idToken) << "an error answer's token is never used";
  EXPECT_FALSE(parseTokenAnswer(R"({"error":"invalid_grant","access_token":"a"})").value().accessToken);
  for (const std::string& row : std::vector<std::string>{"", "{}", R"({"id_token":""})", R"({"id_token":5})", "[]",
                                std::string(100, '[') + std::string(100, ']')})
    EXPECT_FALSE(parseTokenAnswer(row)) << row.substr(0, 20);
}

// Both ways of declining count as a cancellation, and errors about the request or the client as
// not handled. A name that is not known, the empty one included, falls back to `Unknown`, so a
// provider may add errors without breaking the sign-in.
TEST(ProviderErrors, MapToTheSignInCodes) {
  const std::pair<const char*, int> rows[] = {
      {"user_cancelled_authorize", code::Canceled}, {"access_denied", code::Canceled},
      {"invalid_client", code::NotHandled},         {"unauthorized_client", code::NotHandled},
      {"invalid_request", code::NotHandled},        {"invalid_scope", code::NotHandled},
      {"invalid_grant", code::InvalidResponse},     {"server_error", code::Failed},
      {"temporarily_unavailable", code::Failed},    {"something_new", code::Unknown},
      {"", code::Unknown},
  };
  for (const auto& [error, expected] : rows) EXPECT_EQ(authorizationErrorFor(error), expected) << error;
}

}  // namespace
