// The desktop's Apple ID sign-in against the demo store's test provider:
// its window is clicked through the X server as a user would, and the
// outcome is what the delegate hears. Pictures go to the build folder.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <variant>

#include "AppleIdProvider.h"
#include "GtkContractBackend.h"
#include "ScreenshotPixels.h"
#include "StoreProcess.h"
#include "XInput.h"
#include "platform/Platform.h"
#include "platform/auth/AppleIDAuthorization.h"
#include "platform/gtk/auth/GtkAppleIDAuthorizer.h"
#include "platform/gtk/ui/Screenshot.h"
#include "platform/oidc/Oidc.h"
#include "platform/oidc/TokenVerifier.h"

namespace contract {
namespace {

using namespace platform;
using namespace std::chrono_literals;
namespace code = auth::authorization_error;

// Keeps what the delegate was told for the test to look at. Both callbacks raise the same counter,
// so a test can wait for an answer of either kind, and can also tell a repeated answer (2) or none
// at all (0) from a single one.
struct Outcome : auth::AuthorizationControllerDelegate {
  std::optional<auth::Credential> credential;
  std::optional<Error> error;
  int answers = 0;
  void didCompleteWithAuthorization(const auth::Credential& c) override {
    credential = c;
    ++answers;
  }
  void didCompleteWithError(const Error& e) override {
    error = e;
    ++answers;
  }
};

// Where the page's two buttons are, in the web view's coordinates: inside
// their bands, whatever the window's decorations take.
constexpr double kButtonX = 200, kContinueY = 250, kCancelY = 470;

// Runs the real authorizer against a demo store in its own process. A test usually calls begin()
// to bring the provider's page up, then clicks, closes or types, and reads the Outcome. Nothing
// moves unless the backend's main queue is pumped, so each wait goes through pumpUntil or pumpFor.
class GtkAppleIDTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  // Can be called again after backend.stop() to relaunch with another timeout or provider. The
  // store is created on the first call only, so its port, and with it issuer(), stays the same
  // across relaunches. An empty provider means the demo store's own.
  void start(double timeout = 60, std::string provider = {}) {
    if (!store) {
      store = std::make_unique<merova::store::test::StoreProcess>(folder.path() + "/store");
      ASSERT_TRUE(store->running()) << store->startupError();
    }
    backend.options().containerDir = folder.path() + "/container";
    backend.options().keychainDir = folder.path() + "/keychain";
    backend.options().resourcesDir = MEROVA_RESOURCES_DIR;
    backend.options().trustedCertificate = store->certificatePath();
    backend.options().trustedHost = "127.0.0.1";
    backend.options().appleIDProvider = provider.empty() ? issuer() : provider;
    backend.options().appleIDClientId = "com.merova.shop";
    backend.options().appleIDTimeout = timeout;
    ASSERT_TRUE(backend.start());
  }
  std::string issuer() const { return "https://127.0.0.1:" + std::to_string(store->port()) + "/appleid"; }
  gtk::GtkAppleIDAuthorizer& authorizer() { return static_cast<gtk::GtkAppleIDAuthorizer&>(appleIDAuthorizer()); }
  // Gives null while there is no window or its content is not a web view, so polling code can call
  // it at any moment, before the window opens as well as after it has gone.
  WebKitWebView* view() {
    GtkWindow* w = authorizer().window();
    GtkWidget* child = w ? gtk_window_get_child(w) : nullptr;
    // Under whatever covers it (a failure card, the progress), the page is the overlay's own child.
    if (child && GTK_IS_OVERLAY(child)) child = gtk_overlay_get_child(GTK_OVERLAY(child));
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
  }
  // The provider's authorization page is on screen, loaded.
  bool pageShown() {
    // The address alone is not enough: the view can have it while still loading, or before it is
    // mapped, and a click sent through the X server needs a page that is really on screen.
    WebKitWebView* v = view();
    const char* uri = v ? webkit_web_view_get_uri(v) : nullptr;
    return uri && std::string(uri).find("/appleid/auth/authorize?") != std::string::npos &&
           !webkit_web_view_is_loading(v) && gtk_widget_get_mapped(GTK_WIDGET(v));
  }
  // Starts a sign-in and returns with the page ready for clicks. An early answer also ends the
  // wait, so a sign-in that fails at once reports its own error through the second check instead
  // of running out the 20 s.
  void begin(Outcome& outcome) {
    authorizer().performRequest({{auth::Scope::FullName, auth::Scope::Email}}, &outcome, nullptr);
    ASSERT_TRUE(backend.pumpUntil([&] { return pageShown() || outcome.answers > 0; }, 20s))
        << "the sign-in window never showed the provider's page";
    ASSERT_EQ(outcome.answers, 0) << (outcome.error ? outcome.error->describe() : "a credential");
  }
  // Clicks at the point until the sign-in answers: the first click may come before the page is drawn.
  bool clickUntilAnswered(Outcome& outcome, double y) {
    // Ten attempts of up to 2 s each give about 20 s in all. The view is looked up afresh each
    // time because the window may have been closed or replaced since the last attempt, and the
    // loop stops at the first answer, so no click follows it.
    for (int attempt = 0; attempt < 10 && outcome.answers == 0; ++attempt) {
      if (WebKitWebView* v = view()) {
        focusWindow(authorizer().window());
        if (pageShown()) clickAt(GTK_WIDGET(v), kButtonX, y);
      }
      (void)backend.pumpUntil([&] { return outcome.answers > 0; }, 2s);
    }
    return outcome.answers > 0;
  }
  // Null for an error, for no answer yet and for a credential of another kind. The pointer leads
  // into the Outcome itself, so it is good only as long as that Outcome lives and its credential
  // is not replaced.
  const auth::AppleIDCredential* appleID(const Outcome& o) {
    return o.credential ? std::get_if<auth::AppleIDCredential>(&*o.credential) : nullptr;
  }

  // Declared first so that it is destroyed last: the store and the backend keep their files in
  // subfolders of it.
  TemporaryFolder folder;
  std::unique_ptr<merova::store::test::StoreProcess> store;
  GtkContractBackend backend;
};

TEST_F(GtkAppleIDTest, ContinueGivesAVerifiedCredentialWithNameAndEmailTheFirstTimeOnly) {
  Outcome first;
  begin(first);
  GtkWindow* window = authorizer().window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(gtk_window_get_modal(window));
  EXPECT_STREQ(gtk_window_get_title(window), "Apple로 로그인");
  // Its own session: none of the shop's website data.
  EXPECT_TRUE(webkit_network_session_is_ephemeral(webkit_web_view_get_network_session(view())));
  // The picture, once the page is drawn: the buttons are where the clicks go.
  const std::string png = (std::filesystem::current_path() / "sign-in-page.png").string();
  // pending allows one screenshot at a time, and drawn ends the wait. A picture taken too early
  // fails the colour check, clears pending and so lets the next turn take another.
  bool pending = false, drawn = false;
  const bool done = backend.pumpUntil(
      [&] {
        if (!pending && !drawn) {
          pending = true;
          gtk::writeScreenshotAfterNextFrame(GTK_WIDGET(view()), png, [&](Status st) {
            pending = false;
            // Both buttons must show their fill at the very points that are clicked later: black
            // at (200, 250) for continue and the light grey 229, 229, 234 at (200, 470) for
            // cancel.
            drawn = st.ok() && near(pixelAt(png, kButtonX, kContinueY), {0, 0, 0}) &&
                    near(pixelAt(png, kButtonX, kCancelY), {229, 229, 234});
          });
        }
        return drawn;
      },
      10s);
  // The screenshot callback writes to pending and drawn by reference, so one still under way after
  // the 10 s gets time to finish while they exist.
  backend.pumpUntil([&] { return !pending; }, 3s);
  EXPECT_TRUE(done) << "the page never showed its buttons where they are clicked: " << png;
  // And the whole window, title and all, for people.
  std::optional<Status> shot;
  gtk::writeScreenshotAfterNextFrame(GTK_WIDGET(window), (std::filesystem::current_path() / "sign-in-window.png").string(),
                                     [&](Status st) { shot = st; });
  backend.pumpUntil([&] { return shot.has_value(); }, 3s);

  ASSERT_TRUE(clickUntilAnswered(first, kContinueY));
  const auto* c = appleID(first);
  ASSERT_NE(c, nullptr) << (first.error ? first.error->describe() : "another credential");
  EXPECT_EQ(c->user, merova::store::AppleIdProvider::subjectFor(merova::store::kDefaultAppleId));
  EXPECT_EQ(c->email, std::string(merova::store::kDefaultAppleId));
  ASSERT_TRUE(c->fullName);
  EXPECT_EQ(c->fullName->givenName, "Ji'min");
  EXPECT_EQ(c->fullName->familyName, "Kim");
  ASSERT_TRUE(c->identityToken);
  // A signed token in compact form is header, payload and signature joined by dots, hence exactly
  // two of them.
  EXPECT_EQ(std::count(c->identityToken->begin(), c->identityToken->end(), '.'), 2);
  EXPECT_TRUE(c->authorizationCode && !c->authorizationCode->empty());
  EXPECT_FALSE(authorizer().isInProgress());
  EXPECT_EQ(authorizer().window(), nullptr) << "the window goes with the answer";

  // The same user signs in again at the same running store, which has already handed out the name
  // and e-mail once. A separate Outcome keeps the first credential alive for the comparison of the
  // user ids below.
  Outcome second;
  begin(second);
  ASSERT_TRUE(clickUntilAnswered(second, kContinueY));
  const auto* again = appleID(second);
  ASSERT_NE(again, nullptr) << (second.error ? second.error->describe() : "another credential");
  EXPECT_EQ(again->user, c->user);
  EXPECT_FALSE(again->email) << "a later authorization carries only the token";
  EXPECT_FALSE(again->fullName);
  EXPECT_TRUE(again->identityToken);
  // One answer each: the second sign-in must not reach the first delegate again.
  EXPECT_EQ(first.answers + second.answers, 2);
}

// The two ways out take different paths, one through the provider's page and one through the
// window alone, yet the delegate must not be able to tell them apart by the error code.
TEST_F(GtkAppleIDTest, CancelOnThePageAndClosingTheWindowAreBothCanceled) {
  Outcome cancel;
  begin(cancel);
  ASSERT_TRUE(clickUntilAnswered(cancel, kCancelY));
  ASSERT_TRUE(cancel.error) << "a credential";
  EXPECT_EQ(cancel.error->domain, ErrorDomain::Authorization);
  EXPECT_EQ(cancel.error->code, code::Canceled);

  Outcome closed;
  begin(closed);
  gtk_window_close(authorizer().window());
  ASSERT_TRUE(backend.pumpUntil([&] { return closed.answers > 0; }, 5s));
  ASSERT_TRUE(closed.error);
  EXPECT_EQ(closed.error->code, code::Canceled);
  EXPECT_EQ(authorizer().window(), nullptr);
}

TEST_F(GtkAppleIDTest, EscapeAndControlWCloseTheWindowAsACancel) {
  // Escape is sent bare and W with Control held. Each key gets a sign-in of its own, since the one
  // before has closed its window.
  struct Case {
    guint key;
    bool control;
  } cases[] = {{GDK_KEY_Escape, false}, {GDK_KEY_w, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Outcome outcome;
    begin(outcome);
    ASSERT_TRUE(focusWindow(authorizer().window()));
    // Key events go to whichever window has the focus, and the focus change takes effect only once
    // the main loop has handled it, so the key waits until GTK reports the window active.
    ASSERT_TRUE(backend.pumpUntil([&] { return gtk_window_is_active(authorizer().window()) != FALSE; }, 5s));
    ASSERT_TRUE(sendKey(c.key, c.control));
    ASSERT_TRUE(backend.pumpUntil([&] { return outcome.answers > 0; }, 5s));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, code::Canceled);
    EXPECT_EQ(authorizer().window(), nullptr);
  }
}

TEST_F(GtkAppleIDTest, ASecondRequestWhileOneIsOpenGetsNoAnswerOfItsOwn) {
  Outcome first, second;
  begin(first);
  GtkWindow* window = authorizer().window();
  // Asked directly and not through begin(), which would take the first request's page for the
  // second one's.
  authorizer().performRequest({{auth::Scope::FullName, auth::Scope::Email}}, &second, nullptr);
  EXPECT_EQ(authorizer().window(), window) << "the open window stays, no second one";
  gtk_window_close(window);
  ASSERT_TRUE(backend.pumpUntil([&] { return first.answers > 0; }, 5s));
  // A missing answer can't be waited for, so the loop runs a little longer to let a late or
  // doubled one show up before the counts are checked.
  backend.pumpFor(300ms);
  EXPECT_EQ(first.answers, 1);
  EXPECT_EQ(second.answers, 0);
}

// What another local program could send the listener: nothing of it ends or answers the sign-in.
TEST_F(GtkAppleIDTest, TheListenerTurnsAwayEverythingButTheProvidersAnswer) {
  Outcome outcome;
  begin(outcome);
  // The address of the loaded page carries the authorization request. Its redirect_uri is where
  // the listener waits, and its state is what the posts below reuse to get past a plain state
  // mismatch.
  auto query = oidc::parseForm(URL::parse(webkit_web_view_get_uri(view()))->query().value_or(""));
  ASSERT_TRUE(query && query->count("redirect_uri"));
  const std::string redirect = query->at("redirect_uri");
  EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;
  EXPECT_EQ(query->at("code_challenge_method"), "S256");
  EXPECT_EQ(query->at("response_mode"), "form_post");
  EXPECT_EQ(query->at("scope"), "openid name email");
  EXPECT_EQ(query->at("state").size(), 43u);
  EXPECT_EQ(query->at("nonce").size(), 43u);

  auto session = gtk::GObjectPtr<SoupSession>::adopt(soup_session_new());
  // Sends one request to the listener and returns its HTTP status, or 0 when no response came
  // within 5 s or the connection broke.
  auto send = [&](const char* method, const std::string& body) {
    SoupMessage* msg = soup_message_new(method, redirect.c_str());
    if (!body.empty()) {
      GBytes* bytes = g_bytes_new(body.data(), body.size());
      soup_message_set_request_body_from_bytes(msg, "application/x-www-form-urlencoded", bytes);
      g_bytes_unref(bytes);
    }
    std::optional<guint> status;
    // The completion callback is a plain C function and can't capture, so it reaches the status
    // and the message through this struct.
    struct Wait {
      std::optional<guint>* status;
      SoupMessage* msg;
    } wait{&status, msg};
    soup_session_send_and_read_async(
        session.get(), msg, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          // The result is null when the exchange failed. The body is of no interest, and the
          // message keeps status 0 if no response line was received.
          GBytes* read = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
          if (read) g_bytes_unref(read);
          *w->status = soup_message_get_status(w->msg);
        },
        &wait);
    // The listener runs on this same loop, so a blocking send would wait for a reply that could
    // never be produced.
    backend.pumpUntil([&] { return status.has_value(); }, 5s);
    g_object_unref(msg);
    return status.value_or(0);
  };
  // A wrong method, a guessed state, the right state given twice, the right state with nothing
  // else, and the right state with a broken percent escape. Knowing the state is therefore not
  // enough to end the sign-in.
  const std::pair<const char*, std::string> rows[] = {
      {"GET", ""},
      {"POST", "state=guessed&code=forged"},
      {"POST", "state=" + query->at("state") + "&state=" + query->at("state") + "&code=forged"},
      {"POST", "state=" + query->at("state")},  // neither code nor error
      {"POST", "state=" + query->at("state") + "&code=%zz"},
  };
  // At least 400 also rules out 0, so the listener has to reply to each of these and not merely
  // drop the connection.
  for (const auto& [method, body] : rows) EXPECT_GE(send(method, body), 400u) << method << " " << body.substr(0, 60);
  // One byte over the cap: refused before it is read, so the client sees the
  // 413 or, still sending, the closed connection (status 0); never an answer.
  const guint oversized = send("POST", std::string(oidc::kMaxFormBytes + 1, 'a'));
  EXPECT_TRUE(oversized == 0 || oversized == 413) << oversized;
  EXPECT_EQ(outcome.answers, 0);
  EXPECT_TRUE(authorizer().isInProgress());
  // The real answer still counts.
  ASSERT_TRUE(clickUntilAnswered(outcome, kContinueY));
  EXPECT_NE(appleID(outcome), nullptr) << (outcome.error ? outcome.error->describe() : "another credential");
}

// A post whose declared length is over the cap, or that gives none, is
// answered before its body is read: the client never has to send it.
TEST_F(GtkAppleIDTest, TheListenerRefusesAnOversizedPostBeforeReadingItsBody) {
  Outcome outcome;
  begin(outcome);
  auto query = oidc::parseForm(URL::parse(webkit_web_view_get_uri(view()))->query().value_or(""));
  ASSERT_TRUE(query && query->count("redirect_uri"));
  const auto redirect = URL::parse(query->at("redirect_uri"));
  ASSERT_TRUE(redirect && redirect->port());
  const int port = *redirect->port();
  // The listener runs on this thread's loop, so the client talks from another.
  auto statusLineFor = [&](const std::string& head) {
    // Written by the client thread and read only after join(), so it needs no lock. Only done is
    // looked at while both threads run, which is why it is atomic.
    std::string reply;
    std::atomic<bool> done{false};
    std::thread client([&] {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // The receive gives up after 5 s, well inside the 10 s of pumping below, so a silent
      // listener leads to an empty reply and a failed comparison, not to a join() that hangs.
      timeval limit{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) reply.assign(buffer, static_cast<std::size_t>(n));
      }
      ::close(fd);
      done = true;
    });
    backend.pumpUntil([&] { return done.load(); }, 10s);
    client.join();
    // Keeps the text before the first line break, so "HTTP/1.1 413 Request Entity Too Large" is
    // left of a whole response. Without a line break the reply is returned as it came, empty
    // included.
    return reply.substr(0, reply.find("\r\n"));
  };
  // The blank line that ends the headers is left to each caller, which first adds the header that
  // describes its body.
  const std::string start = "POST /callback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  // Ten megabytes announced, three bytes sent.
  EXPECT_EQ(statusLineFor(start + "Content-Length: 10485760\r\n\r\nabc"), "HTTP/1.1 413 Request Entity Too Large");
  // A chunked post declares no length, so there is nothing to hold against the cap: the answer is
  // 411, although the three bytes themselves would fit.
  EXPECT_EQ(statusLineFor(start + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"), "HTTP/1.1 411 Length Required");
  EXPECT_EQ(outcome.answers, 0);
  EXPECT_TRUE(authorizer().isInProgress());
}

// The provider's token endpoint makes a bad token: the sign-in ends with no credential.
TEST_F(GtkAppleIDTest, ATokenThatDoesNotVerifyGivesNoCredential) {
  auto cert = merova::store::test::certificateFromFile(store->certificatePath());
  merova::store::test::StoreClient admin(*store, cert.get());
  // The flaw is set before begin(), so it is in place when the provider issues this round's token.
  // The page and the click work as usual, and the failure comes only once the token is checked.
  for (const char* flaw : {"wrong-issuer", "wrong-audience", "wrong-nonce", "expired", "unsigned", "foreign-key"}) {
    auto set = admin.send("POST", "/admin/apple-id", nlohmann::json{{"tokenFlaw", flaw}}.dump());
    ASSERT_EQ(set.status, 200u) << set.body;
    Outcome outcome;
    begin(outcome);
    ASSERT_TRUE(clickUntilAnswered(outcome, kContinueY)) << flaw;
    EXPECT_EQ(appleID(outcome), nullptr) << flaw;
    ASSERT_TRUE(outcome.error) << flaw;
    // InvalidResponse and not Canceled: the user did agree, it is the provider's reply that is
    // rejected.
    EXPECT_EQ(outcome.error->code, code::InvalidResponse) << flaw << ": " << outcome.error->message;
  }
}

// A provider that gives e-mail and name only at its userinfo endpoint: they
// come from there, on every sign-in, and only when that answer is for the
// token's user; without them the sign-in still succeeds.
TEST_F(GtkAppleIDTest, EmailAndNameComeFromTheUserInfoOfTheTokensUserOnly) {
  auto cert = merova::store::test::certificateFromFile(store->certificatePath());
  merova::store::test::StoreClient admin(*store, cert.get());
  struct Row {
    const char* details;
    bool expectDetails;
  };
  // The first row comes twice to show that a repeated sign-in still brings the details, unlike
  // those the provider hands over only the first time. The last row returns someone else's
  // details, which must be dropped without failing the sign-in.
  for (const Row& row : {Row{"userinfo", true}, Row{"userinfo", true}, Row{"userinfo-of-another", false}}) {
    auto set = admin.send("POST", "/admin/apple-id", nlohmann::json{{"details", row.details}}.dump());
    ASSERT_EQ(set.status, 200u) << set.body;
    Outcome outcome;
    begin(outcome);
    ASSERT_TRUE(clickUntilAnswered(outcome, kContinueY)) << row.details;
    const auto* c = appleID(outcome);
    ASSERT_NE(c, nullptr) << row.details << ": " << (outcome.error ? outcome.error->describe() : "another credential");
    // The user id and the token are checked in every row, since they don't depend on what the
    // userinfo endpoint says.
    EXPECT_EQ(c->user, merova::store::AppleIdProvider::subjectFor(merova::store::kDefaultAppleId));
    EXPECT_TRUE(c->identityToken);
    if (row.expectDetails) {
      EXPECT_EQ(c->email, std::string(merova::store::kDefaultAppleId)) << row.details;
      ASSERT_TRUE(c->fullName) << row.details;
      EXPECT_EQ(c->fullName->givenName, "Ji'min");
      EXPECT_EQ(c->fullName->familyName, "Kim");
    } else {
      EXPECT_FALSE(c->email) << "another user's details are never taken";
      EXPECT_FALSE(c->fullName);
    }
  }
}

TEST_F(GtkAppleIDTest, CancelAllEndsTheSignInWithoutAnAnswer) {
  Outcome outcome;
  begin(outcome);
  // The window and the progress state are checked with no pumping in between, so cancelAll() has
  // to clear both before it returns. The pumping afterwards is there to catch an answer that comes
  // late.
  authorizer().cancelAll();
  EXPECT_EQ(authorizer().window(), nullptr);
  EXPECT_FALSE(authorizer().isInProgress());
  backend.pumpFor(300ms);
  EXPECT_EQ(outcome.answers, 0);
}

TEST_F(GtkAppleIDTest, TheTimeOutFails) {
  // SetUp has already started the backend with 60 s. It is launched again with a limit of 1 s,
  // while the store keeps running.
  backend.stop();
  start(1);
  Outcome outcome;
  // Nobody clicks; the window may or may not be up when the time is over.
  authorizer().performRequest({{auth::Scope::FullName, auth::Scope::Email}}, &outcome, nullptr);
  ASSERT_TRUE(backend.pumpUntil([&] { return outcome.answers > 0; }, 20s));
  ASSERT_TRUE(outcome.error);
  // Running out of time is told apart from the user's own cancel, although both close the window.
  EXPECT_EQ(outcome.error->code, code::Failed);
  EXPECT_EQ(authorizer().window(), nullptr);
}

TEST_F(GtkAppleIDTest, AProviderThatIsNotOneFailsWithoutAWindow) {
  struct Row {
    std::string provider;
    int code;
  };
  // The codes separate a provider that can't be reached or has no document (Failed) from one whose
  // document contradicts the request (InvalidResponse). In the second row the trailing slash alone
  // makes the difference: ".../appleid/" is asked for, while the document names ".../appleid".
  const Row rows[] = {
      // The store answers there, but with its 404 page: no discovery document.
      {"https://127.0.0.1:" + std::to_string(store->port()) + "/nothing", code::Failed},
      // A discovery document naming another issuer than the one asked.
      {"https://127.0.0.1:" + std::to_string(store->port()) + "/appleid/", code::InvalidResponse},
      // Nobody listens.
      {"https://127.0.0.1:1/appleid", code::Failed},
  };
  for (const Row& row : rows) {
    // The provider is one of the options handed over before the backend starts, so each row needs
    // a relaunch.
    backend.stop();
    start(60, row.provider);
    Outcome outcome;
    authorizer().performRequest({{auth::Scope::Email}}, &outcome, nullptr);
    ASSERT_TRUE(backend.pumpUntil([&] { return outcome.answers > 0; }, 10s)) << row.provider;
    ASSERT_TRUE(outcome.error) << row.provider;
    EXPECT_EQ(outcome.error->code, row.code) << row.provider << ": " << outcome.error->message;
    EXPECT_EQ(authorizer().window(), nullptr);
  }
}

}  // namespace
}  // namespace contract
