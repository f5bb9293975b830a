// The store's test sign-in provider, spoken to over HTTPS as the app's
// backend speaks to it: discovery, the authorization page and its two
// buttons, the token endpoint's checks, the signed token, and the reports
// of the login page.
#include "AppleIdProvider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "StoreProcess.h"
#include "platform/oidc/Oidc.h"
#include "platform/oidc/TokenVerifier.h"

namespace merova::store::test {
namespace {

using nlohmann::json;
namespace oidc = platform::oidc;

const HeaderList kForm{{"Content-Type", "application/x-www-form-urlencoded"}};
// Nothing here connects to this address: press() reads the fields of the form that would be posted
// to it.
constexpr const char* kRedirect = "http://127.0.0.1:5555/callback";
// Sent as client_id in both steps of a sign-in, and passed to the verifier as the client the token
// must be for.
constexpr const char* kClient = "com.merova.shop";

// The ampersand is decoded last so that text is unescaped only once: "&amp;lt;" contains no "&lt;"
// for the earlier passes to find and ends as "&lt;". Decoding the ampersand first would turn it
// into "<".
std::string unescapeHtml(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  // Each search resumes one character past the replacement, so a character just written is not
  // examined again.
  for (const auto& [from, to] : entities)
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, strlen(from), to);
  return s;
}

// The hidden fields of the form a page posts.
std::map<std::string, std::string> hiddenFields(const std::string& html) {
  std::map<std::string, std::string> out;
  // Matches only this exact attribute order with double quotes. A value ends at the first raw
  // quote, so the page has to escape quotes inside values for them to arrive whole.
  const std::regex input(R"re(<input type="hidden" name="([^"]*)" value="([^"]*)">)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), input); it != std::sregex_iterator(); ++it)
    out[unescapeHtml((*it)[1])] = unescapeHtml((*it)[2]);
  return out;
}

// Gives each test a store process and data directory of its own, so remembered users, issued codes
// and admin settings do not carry over from one test to another.
class AppleIdProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<StoreProcess>(dir.path() + "/store");
    // A failed start ends the setup here, before the certificate is read, and reports the store's
    // own startup error.
    ASSERT_TRUE(store->running()) << store->startupError();
    cert = certificateFromFile(store->certificatePath());
    // The client receives only the raw certificate pointer; the fixture member keeps the
    // certificate alive.
    client = std::make_unique<StoreClient>(*store, cert.get());
  }
  // Depends on the port the running store got, so it is built on demand. Discovery and the
  // identity tokens are checked against this string.
  std::string issuer() const { return "https://127.0.0.1:" + std::to_string(store->port()) + "/appleid"; }

  // Fresh random values for one sign-in. The test keeps the verifier for redeem(), while press()
  // sends only the challenge computed from it.
  struct Sign {
    std::string verifier = oidc::randomToken(), nonce = oidc::randomToken(), state = oidc::randomToken();
  };
  // What the authorization page posts to the redirect when a button is pressed.
  std::map<std::string, std::string> press(const Sign& s, const std::string& action,
                                           const std::string& appleId = std::string(kDefaultAppleId)) {
    // The apostrophe in the first name makes escaping matter: it must survive form encoding, then
    // JSON inside an HTML attribute, and come back unchanged.
    const std::string body = oidc::formBody({{"client_id", kClient},
                                             {"redirect_uri", kRedirect},
                                             {"state", s.state},
                                             {"nonce", s.nonce},
                                             {"code_challenge", oidc::codeChallenge(s.verifier)},
                                             {"apple_id", appleId},
                                             {"first_name", "Ji'min"},
                                             {"last_name", "Kim"},
                                             {"action", action}});
    Reply reply = client->send("POST", "/appleid/auth/authorize", body, kForm);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    // The returned form must post to the redirect address that was asked for.
    EXPECT_NE(reply.body.find(std::string("action=\"") + kRedirect + "\""), std::string::npos) << reply.body;
    // Continue yields a code and, on some sign-ins, a user field; cancel yields an error instead.
    // Both carry the state.
    return hiddenFields(reply.body);
  }
  // The redirect defaults to the one press() used, since the provider compares the two; a test
  // passes another to provoke the refusal.
  Reply redeem(const std::string& code, const std::string& verifier, const std::string& redirect = kRedirect) {
    return client->send("POST", "/appleid/auth/token",
                        oidc::formBody({{"grant_type", "authorization_code"},
                                        {"code", code},
                                        {"redirect_uri", redirect},
                                        {"client_id", kClient},
                                        {"code_verifier", verifier}}),
                        kForm);
  }

  // Members are destroyed in reverse order, so the client goes first and the store process is gone
  // before its directory is removed.
  TempDir dir;
  std::unique_ptr<StoreProcess> store;
  GObjectPtr<GTlsCertificate> cert;
  std::unique_ptr<StoreClient> client;
};

TEST_F(AppleIdProviderTest, DiscoveryNamesTheStoreAsIssuerAndItsEndpoints) {
  Reply reply = client->send("GET", "/appleid/.well-known/openid-configuration");
  ASSERT_EQ(reply.status, 200u);
  auto discovery = oidc::parseDiscovery(reply.body, issuer());
  ASSERT_TRUE(discovery) << discovery.error().message;
  EXPECT_EQ(discovery.value().tokenEndpoint, issuer() + "/auth/token");
  EXPECT_EQ(discovery.value().userinfoEndpoint, issuer() + "/auth/userinfo");
}

TEST_F(AppleIdProviderTest, TheAuthorizationPageOffersContinueAndCancelOnlyForASoundRequest) {
  // Starts from a request that is accepted and overwrites the named parameters, so a refusal can
  // be put down to the one value changed.
  auto query = [](std::vector<std::pair<std::string, std::string>> change) {
    std::map<std::string, std::string> q{{"response_type", "code"}, {"response_mode", "form_post"},
                                         {"client_id", kClient},    {"redirect_uri", kRedirect},
                                         {"state", "s"},            {"nonce", "n"},
                                         {"code_challenge", "c"},   {"code_challenge_method", "S256"}};
    for (auto& [k, v] : change) q[k] = v;
    return "/appleid/auth/authorize?" + oidc::formBody({q.begin(), q.end()});
  };
  Reply page = client->send("GET", query({}));
  ASSERT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find("id=\"continue\""), std::string::npos);
  EXPECT_NE(page.body.find("id=\"cancel\""), std::string::npos);
  // The page carries the redirect in a hidden field, from which it is posted back when a button is
  // pressed.
  EXPECT_EQ(hiddenFields(page.body).at("redirect_uri"), kRedirect);
  // Each row spoils one thing: a foreign host, a host that merely begins with a local name, a user
  // part before the host, a missing port, another response mode or challenge method, and
  // parameters that are present but empty.
  const std::vector<std::pair<std::string, std::string>> refused[] = {
      {{"redirect_uri", "https://evil.example/callback"}},
      {{"redirect_uri", "http://localhost.evil.example:5555/callback"}},
      {{"redirect_uri", "http://user@127.0.0.1:5555/callback"}},
      {{"redirect_uri", "http://127.0.0.1/callback"}},
      {{"response_mode", "query"}},
      {{"code_challenge_method", "plain"}},
      {{"state", ""}},
      {{"client_id", ""}},
  };
  for (const auto& change : refused)
    EXPECT_EQ(client->send("GET", query(change)).status, 400u) << change[0].first << "=" << change[0].second;
}

TEST_F(AppleIdProviderTest, FirstSignInCarriesNameAndEmailLaterOnesOnlyTheToken) {
  Sign first;
  auto posted = press(first, "continue");
  EXPECT_EQ(posted.at("state"), first.state);
  // Fatal, because at() on the next line would throw if the field were missing.
  ASSERT_TRUE(posted.count("user"));
  // The field holds JSON as text, so it is parsed only after hiddenFields() has undone the HTML
  // escaping.
  const json user = json::parse(posted.at("user"));
  EXPECT_EQ(user["name"]["firstName"], "Ji'min");
  EXPECT_EQ(user["name"]["lastName"], "Kim");
  EXPECT_EQ(user["email"], kDefaultAppleId);

  Reply token = redeem(posted.at("code"), first.verifier);
  ASSERT_EQ(token.status, 200u) << token.body;
  auto answer = oidc::parseTokenAnswer(token.body);
  ASSERT_TRUE(answer);
  // The verification key comes from the provider's published set, as a real client would get it,
  // so a signature made with some unpublished key would fail below.
  Reply keys = client->send("GET", "/appleid/auth/keys");
  ASSERT_EQ(keys.status, 200u);
  const std::int64_t now = static_cast<std::int64_t>(time(nullptr));
  auto verified = oidc::verifyIdentityToken(*answer.value().idToken, keys.body, {issuer(), kClient, first.nonce, now, 60});
  ASSERT_TRUE(verified) << verified.error().message;
  // Computed in the test process and compared with what the store process signed, so the subject
  // must follow from the account name alone, with nothing random to one run.
  EXPECT_EQ(verified.value().subject, AppleIdProvider::subjectFor(kDefaultAppleId));
  EXPECT_EQ(verified.value().email, kDefaultAppleId);

  Sign second;
  // New state, nonce and verifier but the same account: what counts as first is remembered per
  // account, not per request. The other account below still gets its user field.
  auto again = press(second, "continue");
  EXPECT_FALSE(again.count("user")) << "the same user's second sign-in";
  EXPECT_TRUE(again.count("code"));
  auto other = press(Sign{}, "continue", "someone.else@merova.example");
  EXPECT_TRUE(other.count("user")) << "another user's first sign-in";
}

TEST_F(AppleIdProviderTest, CancelPostsTheProvidersCancelError) {
  Sign s;
  auto posted = press(s, "cancel");
  EXPECT_EQ(posted.at("error"), "user_cancelled_authorize");
  EXPECT_EQ(posted.at("state"), s.state);
  EXPECT_FALSE(posted.count("code"));
}

TEST_F(AppleIdProviderTest, TheTokenEndpointChecksVerifierRedirectAndSingleUse) {
  // Turns any status other than 400 into text such as "status 200", so an unexpected success shows
  // up in the failed comparison instead of as a parse error.
  auto error = [](const Reply& r) { return r.status == 400 ? json::parse(r.body).value("error", "") : "status " + std::to_string(r.status); };
  Sign a;
  // A random verifier does not hash to the challenge that press() sent. Each of these cases gets a
  // code of its own, so one refusal cannot be caused by the one before.
  EXPECT_EQ(error(redeem(press(a, "continue").at("code"), oidc::randomToken())), "invalid_grant") << "wrong verifier";
  Sign b;
  EXPECT_EQ(error(redeem(press(b, "continue").at("code"), b.verifier, "http://127.0.0.1:6666/callback")),
            "invalid_grant")
      << "another redirect";
  Sign c;
  const std::string code = press(c, "continue").at("code");
  EXPECT_EQ(redeem(code, c.verifier).status, 200u);
  // The arguments are those that succeeded one line earlier, so the refusal can come only from the
  // code having been used.
  EXPECT_EQ(error(redeem(code, c.verifier)), "invalid_grant") << "a code is good once";
  EXPECT_EQ(error(redeem("made-up", c.verifier)), "invalid_grant");
  // No code is sent either, yet the answer names the grant type, so that must be judged before the
  // code is missed.
  EXPECT_EQ(error(client->send("POST", "/appleid/auth/token", "grant_type=password", kForm)), "unsupported_grant_type");
  // "%zz" is not a valid percent escape, so the body cannot be decoded as a form at all.
  EXPECT_EQ(error(client->send("POST", "/appleid/auth/token", "code=%zz", kForm)), "invalid_request");
}

TEST_F(AppleIdProviderTest, TheKeyIsMadeOnceKeptPrivateAndPublishedWithoutItsPrivateParts) {
  struct stat st {};
  const std::string file = dir.path() + "/store/appleid-key.json";
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const json published = json::parse(client->send("GET", "/appleid/auth/keys").body);
  ASSERT_EQ(published["keys"].size(), 1u);
  const json key = published["keys"][0];
  EXPECT_EQ(key["kty"], "RSA");
  // These are the private members of an RSA key in JWK form: the private exponent, the two primes
  // and the values derived from them for faster signing.
  for (const char* secret : {"d", "p", "q", "dp", "dq", "qi"}) EXPECT_FALSE(key.contains(secret)) << secret;

  // Stopped explicitly because the assignment below builds the new process before it destroys the
  // old one, and both would otherwise run on the same directory.
  ASSERT_TRUE(store->stop());
  store = std::make_unique<StoreProcess>(dir.path() + "/store");
  ASSERT_TRUE(store->running());
  // A client is made for one store process, so the restart needs a new one; the certificate loaded
  // in SetUp is used again.
  client = std::make_unique<StoreClient>(*store, cert.get());
  // The same key id after a restart shows that the key was read back from the file and not
  // generated anew.
  EXPECT_EQ(json::parse(client->send("GET", "/appleid/auth/keys").body)["keys"][0]["kid"], key["kid"]);
}

TEST_F(AppleIdProviderTest, TheLoginPagesReportsAreListedAndHostileOnesRefused) {
  const std::string path(kAppleLoginReportPath);
  // The "(null)" is ordinary text to the store and has to be listed exactly as it was sent.
  const json good = {{"code", "200"}, {"body", {{"user", "u"}, {"email", "(null)"}}}};
  EXPECT_EQ(client->send("POST", path, good.dump()).status, 204u);
  // The body may be left out; the code may not, and it must be a string, as the refused rows show.
  EXPECT_EQ(client->send("POST", path, R"({"code":"400"})").status, 204u);
  // Covers empty input, text that is not JSON, a top level that is not an object, a numeric code,
  // a missing code, and a body of arrays nested 50 deep.
  for (const std::string& hostile : std::vector<std::string>{"", "not json", "[]", R"({"code":400})", R"({"body":{}})",
                                                             "{\"code\":\"1\",\"body\":" + std::string(50, '[') +
                                                                 std::string(50, ']') + "}"})
    EXPECT_EQ(client->send("POST", path, hostile).status, 400u) << hostile.substr(0, 30);
  const json listed = json::parse(client->send("GET", "/admin/apple-logins").body)["logins"];
  // Only the two accepted reports are listed, in order of arrival, so the refused ones left
  // nothing behind.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], good);
  EXPECT_EQ(listed[1], (json{{"code", "400"}}));
  EXPECT_EQ(client->send("DELETE", "/admin/apple-logins").status, 204u);
  EXPECT_TRUE(json::parse(client->send("GET", "/admin/apple-logins").body)["logins"].empty());
}

TEST_F(AppleIdProviderTest, TheLoginPageOffersSignInWithAppleAndTakesTheAnswer) {
  Reply page = client->send("GET", "/estore/kr/ko/member/login");
  ASSERT_EQ(page.status, 200u);
  // The link uses the app's own scheme, so pressing it reaches the app and not a web address. The
  // app's answer comes back through the function checked next, which reports to the path checked
  // last.
  EXPECT_NE(page.body.find("href=\"merovaostan://loginAppleID\""), std::string::npos);
  EXPECT_NE(page.body.find("appConnection.appleIDLogin = function (code, body)"), std::string::npos);
  EXPECT_NE(page.body.find(std::string(kAppleLoginReportPath)), std::string::npos);
}

TEST_F(AppleIdProviderTest, AdminCanMakeTheTokensFlawedAndRefusesAnUnknownFlaw) {
  // Not JSON, no setting at all, an unknown value, and a value of the wrong type.
  for (const std::string& bad : std::vector<std::string>{"not json", "{}", R"({"tokenFlaw":"worse"})", R"({"tokenFlaw":1})"})
    EXPECT_EQ(client->send("POST", "/admin/apple-id", bad).status, 400u) << bad;
  // Set before the sign-in, so that the token is issued with the flaw in force.
  ASSERT_EQ(client->send("POST", "/admin/apple-id", R"({"tokenFlaw":"expired"})").status, 200u);
  Sign s;
  Reply token = redeem(press(s, "continue").at("code"), s.verifier);
  // The endpoint still answers normally; the flaw shows only when the token is verified.
  ASSERT_EQ(token.status, 200u);
  const std::string keys = client->send("GET", "/appleid/auth/keys").body;
  const std::int64_t now = static_cast<std::int64_t>(time(nullptr));
  auto verified = oidc::verifyIdentityToken(*oidc::parseTokenAnswer(token.body).value().idToken, keys,
                                            {issuer(), kClient, s.nonce, now, 60});
  ASSERT_FALSE(verified);
  // Any failed verification would satisfy the line above, so the message has to name expiry as the
  // cause.
  EXPECT_NE(verified.error().message.find("expired"), std::string::npos) << verified.error().message;
}

// Set to keep the details out of the token and the post, the provider gives
// them at its userinfo endpoint, to the holder of the access token only.
TEST_F(AppleIdProviderTest, UserInfoGivesTheDetailsForTheAccessTokenOnly) {
  // The last row pairs a valid tokenFlaw with an unknown details value: one bad member is enough
  // to refuse the whole request.
  for (const std::string& bad : std::vector<std::string>{R"({"details":"elsewhere"})", R"({"details":true})",
                                                         R"({"tokenFlaw":"none","details":"x"})"})
    EXPECT_EQ(client->send("POST", "/admin/apple-id", bad).status, 400u) << bad;
  // Fetched once for all rows, since changing where the details go does not change the signing
  // key.
  const std::string keys = client->send("GET", "/appleid/auth/keys").body;
  struct Row {
    const char* details;
    std::string appleId;  // each row's first sign-in
    bool emailInToken;
    std::string sub;
  };
  // In the third row the userinfo answer carries another account's subject while the token keeps
  // the right one, the mismatch a client has to notice.
  const Row rows[] = {
      {"in-token", std::string(kDefaultAppleId), true, AppleIdProvider::subjectFor(kDefaultAppleId)},
      {"userinfo", "ha.eun@merova.example", false, AppleIdProvider::subjectFor("ha.eun@merova.example")},
      {"userinfo-of-another", "min.jun@merova.example", false,
       AppleIdProvider::subjectFor("someone.else@merova.example")}};
  for (const Row& row : rows) {
    Reply set = client->send("POST", "/admin/apple-id", json{{"details", row.details}}.dump());
    ASSERT_EQ(set.status, 200u) << set.body;
    // The reply repeats the setting now in force, which confirms the change before the sign-in
    // depends on it.
    EXPECT_EQ(json::parse(set.body).value("details", ""), row.details);
    Sign s;
    auto posted = press(s, "continue", row.appleId);
    // All three accounts sign in for the first time, so a missing user field comes from the
    // setting and not from an earlier sign-in.
    EXPECT_EQ(posted.count("user"), row.emailInToken ? 1u : 0u) << row.details;
    Reply token = redeem(posted.at("code"), s.verifier);
    ASSERT_EQ(token.status, 200u) << token.body;
    auto answer = oidc::parseTokenAnswer(token.body);
    ASSERT_TRUE(answer && answer.value().accessToken) << token.body;
    auto verified = oidc::verifyIdentityToken(*answer.value().idToken, keys,
                                              {issuer(), kClient, s.nonce, static_cast<std::int64_t>(time(nullptr)), 60});
    ASSERT_TRUE(verified) << verified.error().message;
    // The token must agree with the post: the address is in both or in neither.
    EXPECT_EQ(verified.value().email.has_value(), row.emailInToken) << row.details;

    Reply info = client->send("GET", "/appleid/auth/userinfo", {},
                              {{"Authorization", "Bearer " + *answer.value().accessToken}});
    ASSERT_EQ(info.status, 200u) << info.body;
    // The second argument is the subject the answer must carry. For the third row that is the
    // other account's, so parsing succeeds here although it differs from the token's subject.
    auto details = oidc::parseUserInfo(info.body, row.sub);
    ASSERT_TRUE(details) << info.body;
    // Even in the third row the details are those of the account that signed in; only the subject
    // is swapped.
    EXPECT_EQ(details->email, row.appleId);
    EXPECT_EQ(details->givenName, "Ji'min");
    EXPECT_EQ(details->familyName, "Kim");
  }
  // No credentials, a bearer token that was never issued, and a different authorization scheme all
  // get the same 401.
  for (const HeaderList& without : {HeaderList{}, HeaderList{{"Authorization", "Bearer a-token-never-given"}},
                                    HeaderList{{"Authorization", "Basic YTpi"}}})
    EXPECT_EQ(client->send("GET", "/appleid/auth/userinfo", {}, without).status, 401u);
}

// Needs no store process, so it is a plain test of the function outside the fixture.
TEST(AppleIdRedirects, OnlyLoopbackHttpWithAPortIsARedirect) {
  // Only the two literal loopback addresses, IPv4 and bracketed IPv6, pass, and only over plain
  // http with an explicit port. The name localhost is refused, and so is another address of the
  // loopback range.
  const std::pair<const char*, bool> rows[] = {
      {"http://127.0.0.1:5555/callback", true}, {"http://[::1]:5555/callback", true},
      {"http://127.0.0.1/callback", false},     {"https://127.0.0.1:5555/callback", false},
      {"http://localhost:5555/callback", false}, {"http://127.0.0.2:5555/callback", false},
      {"http://a@127.0.0.1:5555/", false},      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& [address, ok] : rows) EXPECT_EQ(isLoopbackRedirect(address), ok) << address;
}

}  // namespace
}  // namespace merova::store::test
