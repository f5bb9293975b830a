// Apple ID sign-in as the store's login page starts it with the URL command
// "loginAppleID" and hears of it through appConnection.appleIDLogin.
#include <gtest/gtest.h>

#include "platform/headless/auth/HeadlessAppleID.h"
#include "platform/ui/Application.h"
#include "shell/DialogBridge.h"
#include "support/AppHarness.h"
#include "support/RecordingShellHost.h"
#include "support/TokenFixtures.h"

namespace {

namespace auth = platform::auth;
namespace code = platform::auth::authorization_error;
using platform::headless::HeadlessAppleID;

// Launches the app, drains its queue and then lets a test act as the page: it navigates to the
// command URL, drains the queue again and looks at the scripts the engine was asked to evaluate.
// With provider().outcome set, the fake answers within that drain. With it unset, the sign-in
// stays open until the test calls finish().
struct SignIn : ::testing::Test {
  void SetUp() override {
    h.launch();
    h.runUntilIdle();
    // Scripts evaluated while launching are none of the sign-in's business, so pageCalls() starts
    // reading at this index. It must be taken after the drain, or late launch scripts would be
    // counted as answers.
    before = h.engine().evaluations().size();
  }
  HeadlessAppleID& provider() { return h.app.appleID(); }
  void startFromThePage() {
    // The command travels as a navigation, just as a link in the page would send it. Nothing is
    // handled for certain until the queue has been drained, so callers should not check between
    // the two steps.
    h.engine().navigate("merovaostan://loginAppleID?returnUrl=%2Fmember%2Flogin");
    h.runUntilIdle();
  }
  // The page calls since the test began, unwrapped.
  std::vector<std::string> pageCalls() {
    // Returns a copy, so a result kept by a test does not change when later sign-ins add more
    // evaluations.
    std::vector<std::string> out;
    const auto& all = h.engine().evaluations();
    for (size_t i = before; i < all.size(); ++i) out.push_back(all[i]);
    return out;
  }
  // The engine records the text after wrapping, so an expected call has to go through the same
  // wrapper before the two can be compared.
  static std::string called(const std::string& script) { return shell::wrapScript(script); }
  int logCount(const std::string& line) {
    // Counts whole-line matches, adding 1 for an equal line and 0 otherwise. A line that merely
    // contains the text does not count.
    int n = 0;
    for (const auto& l : h.logLines()) n += l == line;
    return n;
  }
  AppHarness h;
  size_t before = 0;
};

TEST_F(SignIn, TheCommandAsksForNameAndEmailOverTheMainWindow) {
  startFromThePage();
  // Fatal on a mismatch, because the next line reads element 0.
  ASSERT_EQ(provider().requests().size(), 1u);
  const auto& request = provider().requests()[0];
  // Vectors compare in order, so asking for the e-mail before the name would fail here too.
  EXPECT_EQ(request.scopes, (std::vector<auth::Scope>{auth::Scope::FullName, auth::Scope::Email}));
  // Checked before the comparison below, which would also pass if both the anchor and the first
  // window were null.
  ASSERT_NE(request.anchor, nullptr);
  EXPECT_EQ(request.anchor, platform::application().firstWindow().get());
  EXPECT_TRUE(provider().isInProgress());
  EXPECT_TRUE(pageCalls().empty());  // nothing until the user is done
  EXPECT_EQ(h.app.traceEvents("signIn").at(0)["phase"], "started");
}

// Two separate reasons for refusing: first the command differs in the case of one letter, then the
// exact command comes while a foreign page is shown.
TEST_F(SignIn, OnlyTheExactCommandFromAStorePageStartsIt) {
  h.engine().navigate("merovaostan://LoginAppleID");
  h.runUntilIdle();
  EXPECT_TRUE(provider().requests().empty());
  h.engine().navigate("https://shop.example/login");
  // The foreign page has to be in place before the command is sent, otherwise the command would
  // still be judged against the store page.
  h.runUntilIdle();
  h.engine().navigate("merovaostan://loginAppleID");
  h.runUntilIdle();
  EXPECT_TRUE(provider().requests().empty());
}

// Runs all outcomes through one app in a row. When Apple gives no e-mail the token is asked for
// it, and if that yields none the page gets the literal text '(null)'. A saved password gives an
// empty e-mail instead. Missing name parts become empty strings.
TEST_F(SignIn, EveryOutcomeReachesThePageAsTheTableSays) {
  const auth::PersonNameComponents name{std::string("Minsu"), std::string("Kim")};
  struct Case {
    const char* what;
    HeadlessAppleID::Outcome outcome;
    // The expected script before wrapping. nullopt means the page is told nothing, as for codes
    // 999 and 1005 and for a credential of unknown kind.
    std::optional<std::string> call;
    const char* logLine;
  } cases[] = {
      {"cancelled", HeadlessAppleID::error(code::Canceled), "appConnection.appleIDLogin('400')", "Login Failed"},
      {"unknown", HeadlessAppleID::error(code::Unknown), "appConnection.appleIDLogin('500')", "Login Failed"},
      {"invalid response", HeadlessAppleID::error(code::InvalidResponse), "appConnection.appleIDLogin('500')",
       "Login Failed"},
      {"not handled", HeadlessAppleID::error(code::NotHandled), "appConnection.appleIDLogin('500')", "Login Failed"},
      {"failed", HeadlessAppleID::error(code::Failed), "appConnection.appleIDLogin('500')", "Login Failed"},
      {"another code", HeadlessAppleID::error(1005), std::nullopt, "Login Failed"},
      {"a code below the table", HeadlessAppleID::error(999), std::nullopt, "Login Failed"},
      {"first sign-in",
       auth::Credential(auth::AppleIDCredential{"001.abc",
                                                std::string("kim@merova.example"),
                                                name,
                                                token_fixtures::tokenWithEmail("kim@merova.example"),
                                                {}}),
       "appConnection.appleIDLogin(\"200\",{'user':'001.abc', 'email':'kim@merova.example', "
       "'name':{'firstName':'Minsu', 'lastName':'Kim'}})",
       "Apple ID Login success user :001.abc"},
      {"later sign-in of the same user",
       auth::Credential(auth::AppleIDCredential{
           "001.abc", std::nullopt, std::nullopt, token_fixtures::tokenWithEmail("kim@merova.example"), {}}),
       "appConnection.appleIDLogin(\"200\",{'user':'001.abc', 'email':'kim@merova.example', "
       "'name':{'firstName':'', 'lastName':''}})",
       "Apple ID Login success user :001.abc"},
      {"a token without e-mail",
       auth::Credential(auth::AppleIDCredential{"002.def",
                                                std::nullopt,
                                                std::nullopt,
                                                token_fixtures::token(R"({"alg":"RS256"})", R"({"sub":"002.def"})"),
                                                {}}),
       "appConnection.appleIDLogin(\"200\",{'user':'002.def', 'email':'(null)', "
       "'name':{'firstName':'', 'lastName':''}})",
       "Apple ID Login success user :002.def"},
      {"no token at all", auth::Credential(auth::AppleIDCredential{"003.ghi", std::nullopt, std::nullopt, {}, {}}),
       "appConnection.appleIDLogin(\"200\",{'user':'003.ghi', 'email':'(null)', "
       "'name':{'firstName':'', 'lastName':''}})",
       "Apple ID Login success user :003.ghi"},
      {"a given name with an apostrophe",
       auth::Credential(auth::AppleIDCredential{"004.jkl",
                                                std::string("o@merova.example"),
                                                auth::PersonNameComponents{std::string("D'Arcy"), std::nullopt},
                                                {},
                                                {}}),
       "appConnection.appleIDLogin(\"200\",{'user':'004.jkl', 'email':'o@merova.example', "
       "'name':{'firstName':'D\\'Arcy', 'lastName':''}})",
       "Apple ID Login success user :004.jkl"},
      {"saved password", auth::Credential(auth::PasswordCredential{"kim01", "pw"}),
       "appConnection.appleIDLogin(\"200\",{'user':'kim01', 'email':'', 'name':{'firstName':'', 'lastName':''}})",
       "Apple ID Login success user :kim01"},
      {"an unknown credential", auth::Credential(auth::OtherCredential{"passkey"}), std::nullopt, "Login Failed"},
  };
  for (const auto& c : cases) {
    // Set before the command, so the fake answers by itself and the drain in startFromThePage()
    // carries the sign-in to its end.
    provider().outcome = c.outcome;
    // Calls and log lines pile up over the cases, and "Login Failed" is shared by several of them.
    // Each case is therefore measured as a difference from the counts taken here.
    const size_t calls = pageCalls().size();
    const int lines = logCount(c.logLine);
    startFromThePage();
    // Matters for the next round as well: with a sign-in still open, the next command would bring
    // that one forward and make no new request.
    EXPECT_FALSE(provider().isInProgress()) << c.what;
    const auto now = pageCalls();
    if (c.call) {
      ASSERT_EQ(now.size(), calls + 1) << c.what;
      // The count above has shown that exactly one script was added, so the last one is this
      // case's answer.
      EXPECT_EQ(now.back(), called(*c.call)) << c.what;
    } else {
      // Even without a call to the page, the log line and the "finished" trace event below are
      // still required.
      EXPECT_EQ(now.size(), calls) << c.what;
    }
    EXPECT_EQ(logCount(c.logLine), lines + 1) << c.what;
    const auto finished = h.app.traceEvents("signIn").back();
    EXPECT_EQ(finished["phase"], "finished") << c.what;
    // For code 1005 the sign-in finishes with "sent" false, for a cancel (code '400') with "sent"
    // true. A failure can thus be reported to the page, and "sent" does not mean success.
    EXPECT_EQ(finished["sent"], c.call.has_value()) << c.what;
  }
  // Each one was its own sign-in.
  EXPECT_EQ(provider().requests().size(), std::size(cases));
}

// No outcome is set, so the first sign-in stays open. Three commands then give one request and two
// calls to the front, each of those with its own log line.
TEST_F(SignIn, ASecondCommandWhileOneIsOpenBringsItToTheFront) {
  startFromThePage();
  startFromThePage();
  startFromThePage();
  EXPECT_EQ(provider().requests().size(), 1u);
  EXPECT_EQ(provider().broughtToFront(), 2);
  EXPECT_EQ(logCount(">>>>>> loginAppleID - a sign-in is open, brought to the front"), 2);
  // finish() returns true when there was an open sign-in to take the answer. The delegate hears of
  // it during the drain that follows.
  ASSERT_TRUE(provider().finish(HeadlessAppleID::error(code::Canceled)));
  h.runUntilIdle();
  // Comparing the whole list shows that three commands still lead to a single answer, not one per
  // command.
  EXPECT_EQ(pageCalls(), std::vector<std::string>{called("appConnection.appleIDLogin('400')")});
  // Once it is over, the next command is a sign-in of its own.
  startFromThePage();
  EXPECT_EQ(provider().requests().size(), 2u);
  EXPECT_EQ(provider().broughtToFront(), 2);
}

// The page is judged when the answer arrives, not when the command was given. Each sign-in here
// starts on a store page and the main frame moves before the answer comes.
TEST_F(SignIn, TheResultGoesOnlyToAStorePage) {
  const auth::Credential credential =
      auth::AppleIDCredential{"001.abc", std::string("kim@merova.example"), std::nullopt, {}, {}};
  struct Case {
    const char* what;
    const char* movedTo;  // where the main frame went while the sign-in was open
    // Scheme, host and port must all match: https on port 8443 is accepted, while port 9443 or
    // plain http on the same host is not. The path may differ from where the sign-in began.
    bool sent;
  } cases[] = {
      {"another store page", "https://127.0.0.1:8443/member/login", true},
      {"a foreign site", "https://shop.example/login", false},
      {"the store's host on another port", "https://127.0.0.1:9443/member/login", false},
      {"the store's host over http", "http://127.0.0.1:8443/member/login", false},
  };
  for (const auto& c : cases) {
    // The case before may have left the main frame on a foreign page, from which the command would
    // start nothing.
    h.engine().navigate("https://127.0.0.1:8443/member/login");
    h.runUntilIdle();
    startFromThePage();
    ASSERT_TRUE(provider().isInProgress()) << c.what;
    h.engine().navigate(c.movedTo);
    h.runUntilIdle();
    // Counted after the move, so scripts run because of the new page are not taken for the answer.
    const size_t calls = pageCalls().size();
    ASSERT_TRUE(provider().finish(credential)) << c.what;
    h.runUntilIdle();
    EXPECT_EQ(pageCalls().size(), calls + (c.sent ? 1 : 0)) << c.what;
    EXPECT_EQ(h.app.traceEvents("signIn").back()["sent"], c.sent) << c.what;
    const std::string withheld =
        std::string(">>>>>> appleIDLogin - not sent, the main frame is not a store page: ") + c.movedTo;
    // The log keeps the lines of earlier cases, but the line ends in the address and no two cases
    // share one, so a match belongs to this case.
    EXPECT_EQ(h.logged(withheld), !c.sent) << c.what;
  }
  // A failure is withheld the same way.
  h.engine().navigate("https://127.0.0.1:8443/member/login");
  h.runUntilIdle();
  startFromThePage();
  ASSERT_TRUE(provider().isInProgress());
  h.engine().navigate("https://shop.example/login");
  h.runUntilIdle();
  const size_t calls = pageCalls().size();
  ASSERT_TRUE(provider().finish(HeadlessAppleID::error(code::Canceled)));
  h.runUntilIdle();
  // On a store page this cancel would have added the call with '400', so an unchanged count means
  // it was held back.
  EXPECT_EQ(pageCalls().size(), calls);
}

TEST_F(SignIn, TokensCodesAndPasswordsAreNeverLoggedOrTraced) {
  const std::string token =
      token_fixtures::token(R"({"alg":"RS256","kid":"SECRET-HEADER"})",
                            R"({"sub":"001.abc","email":"kim@merova.example"})", "SECRET-SIGNATURE");
  // Has two segments where a token needs three. It leads through the path that logs why a token
  // was not read, where quoting the token would be an easy slip.
  const std::string brokenToken = "SECRET-BROKEN.TOKEN";
  const auth::Credential credentials[] = {
      auth::AppleIDCredential{"001.abc", std::nullopt, std::nullopt, token, std::string("SECRET-CODE-1")},
      auth::AppleIDCredential{"001.abc", std::nullopt, std::nullopt, brokenToken, std::string("SECRET-CODE-2")},
      auth::PasswordCredential{"kim01", "SECRET-PASSWORD"},
  };
  for (const auto& credential : credentials) {
    provider().outcome = credential;
    startFromThePage();
  }
  // The broken token does not fail its sign-in. That page call is still a success, just without an
  // address, so all three credentials produce one.
  ASSERT_EQ(pageCalls().size(), 3u);
  EXPECT_NE(pageCalls()[0].find("kim@merova.example"), std::string::npos);  // the token was read
  std::string everything;
  for (const auto& e : h.app.traceEvents()) everything += e.dump() + "\n";
  // The plain word finds the codes, the password and the broken token. Inside the good token the
  // header and signature are Base64url text, where that word cannot be seen, so the encoded
  // signature and the complete token are searched for as well.
  for (const std::string& secret : {token, token_fixtures::base64Url("SECRET-SIGNATURE"), std::string("SECRET")})
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
}

TEST_F(SignIn, ANeverAnsweringSignInLeavesThePageWaitingAndTheAppUsable) {
  startFromThePage();
  // Moves the virtual clock far ahead to show that no timeout of the app ends the sign-in or
  // reports a failure to the page.
  h.app.advance(platform::Duration(10 * 60'000));
  EXPECT_TRUE(provider().isInProgress());
  EXPECT_TRUE(pageCalls().empty());
  // The page still works meanwhile.
  h.engine().navigate("https://127.0.0.1:8443/cart");
  h.runUntilIdle();
  EXPECT_EQ(h.engine().requests().back().url.path(), "/cart");
}

TEST(SignInOwner, AMainScreenThatGoesAwayWithdrawsItsOpenSignIn) {
  AppHarness h;
  RecordingShellHost host;
  h.install();
  auto screen = std::make_shared<::mainView>(host);
  screen->loginAppleID();
  ASSERT_TRUE(h.app.appleID().isInProgress());
  screen.reset();
  // The authorizer no longer holds the gone delegate, and a late answer finds nobody.
  EXPECT_FALSE(h.app.appleID().isInProgress());
  EXPECT_FALSE(h.app.appleID().finish(HeadlessAppleID::error(code::Canceled)));
  h.runUntilIdle();
}

// The fake keeps the port's promises, which the main screen relies on.
struct RecordingDelegate : auth::AuthorizationControllerDelegate {
  void didCompleteWithAuthorization(const auth::Credential&) override { ++credentials; }
  // Keeps the codes in order of arrival, so an answer delivered twice would show up as two
  // entries.
  void didCompleteWithError(const platform::Error& e) override { codes.push_back(e.code); }
  int credentials = 0;
  std::vector<int> codes;
};

TEST(HeadlessAppleID, AnswersOnceOnTheMainQueueAndNotAfterCancelAll) {
  AppHarness h;
  h.install();
  auto& fake = h.app.appleID();
  RecordingDelegate delegate;
  fake.outcome = HeadlessAppleID::error(code::Failed);
  // The delegate is passed as a plain pointer, so it has to live until the answer has been
  // delivered or cancelled.
  fake.performRequest({}, &delegate, nullptr);
  EXPECT_TRUE(delegate.codes.empty());                                // never from inside the request
  EXPECT_FALSE(fake.finish(HeadlessAppleID::error(code::Canceled)));  // already answering
  h.runUntilIdle();
  // One entry with Failed: the preset outcome arrived once, and the refused Canceled left no
  // trace.
  EXPECT_EQ(delegate.codes, std::vector<int>{code::Failed});
  EXPECT_FALSE(fake.isInProgress());

  // With an outcome still set the fake would start answering by itself and turn down the finish()
  // below, as it did above.
  fake.outcome.reset();
  fake.performRequest({}, &delegate, nullptr);
  ASSERT_TRUE(fake.finish(auth::OtherCredential{"x"}));
  // The answer has been accepted but still waits in the queue. Cancelling now must withdraw it,
  // which is what lets a screen go away between the answer and its delivery.
  fake.cancelAll();
  h.runUntilIdle();
  EXPECT_EQ(delegate.credentials, 0);
  EXPECT_FALSE(fake.isInProgress());
  EXPECT_FALSE(fake.finish(auth::OtherCredential{"x"}));
}

}  // namespace
