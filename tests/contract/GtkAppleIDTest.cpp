// The desktop's Apple ID sign-in against the demo store's test provider:
// its window is clicked through the X server as a user would, and the
// outcome is what the delegate hears. Pictures go to the build folder.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "AppleIdProvider.h"
#include "GtkContractBackend.h"
#include "ScreenshotPixels.h"
#include "StoreProcess.h"
#include "XInput.h"
#include "platform/Platform.h"
#include "platform/gtk/GtkAppleIDAuthorizer.h"
#include "platform/gtk/Screenshot.h"
#include "platform/oidc/TokenVerifier.h"

namespace contract {
namespace {

using namespace platform;
using namespace std::chrono_literals;
namespace code = auth::authorization_error;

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

class GtkAppleIDTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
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
  WebKitWebView* view() {
    GtkWindow* w = authorizer().window();
    GtkWidget* child = w ? gtk_window_get_child(w) : nullptr;
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
  }
  // The provider's authorization page is on screen, loaded.
  bool pageShown() {
    WebKitWebView* v = view();
    const char* uri = v ? webkit_web_view_get_uri(v) : nullptr;
    return uri && std::string(uri).find("/appleid/auth/authorize?") != std::string::npos &&
           !webkit_web_view_is_loading(v) && gtk_widget_get_mapped(GTK_WIDGET(v));
  }
  void begin(Outcome& outcome) {
    authorizer().performRequest({{auth::Scope::FullName, auth::Scope::Email}}, &outcome, nullptr);
    ASSERT_TRUE(backend.pumpUntil([&] { return pageShown() || outcome.answers > 0; }, 20s))
        << "the sign-in window never showed the provider's page";
    ASSERT_EQ(outcome.answers, 0) << (outcome.error ? outcome.error->describe() : "a credential");
  }
  // Clicks at the point until the sign-in answers: the first click may come before the page is drawn.
  bool clickUntilAnswered(Outcome& outcome, double y) {
    for (int attempt = 0; attempt < 10 && outcome.answers == 0; ++attempt) {
      if (WebKitWebView* v = view()) {
        focusWindow(authorizer().window());
        if (pageShown()) clickAt(GTK_WIDGET(v), kButtonX, y);
      }
      (void)backend.pumpUntil([&] { return outcome.answers > 0; }, 2s);
    }
    return outcome.answers > 0;
  }
  const auth::AppleIDCredential* appleID(const Outcome& o) {
    return o.credential ? std::get_if<auth::AppleIDCredential>(&*o.credential) : nullptr;
  }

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
  EXPECT_STREQ(gtk_window_get_title(window), "Sign in with Apple");
  // Its own session: none of the shop's website data.
  EXPECT_TRUE(webkit_network_session_is_ephemeral(webkit_web_view_get_network_session(view())));
  // The picture, once the page is drawn: the buttons are where the clicks go.
  const std::string png = (std::filesystem::current_path() / "sign-in-page.png").string();
  bool pending = false, drawn = false;
  const bool done = backend.pumpUntil(
      [&] {
        if (!pending && !drawn) {
          pending = true;
          gtk::writeScreenshotAfterNextFrame(GTK_WIDGET(view()), png, [&](Status st) {
            pending = false;
            drawn = st.ok() && near(pixelAt(png, kButtonX, kContinueY), {0, 0, 0}) &&
                    near(pixelAt(png, kButtonX, kCancelY), {229, 229, 234});
          });
        }
        return drawn;
      },
      10s);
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
  EXPECT_EQ(std::count(c->identityToken->begin(), c->identityToken->end(), '.'), 2);
  EXPECT_TRUE(c->authorizationCode && !c->authorizationCode->empty());
  EXPECT_FALSE(authorizer().isInProgress());
  EXPECT_EQ(authorizer().window(), nullptr) << "the window goes with the answer";

  Outcome second;
  begin(second);
  ASSERT_TRUE(clickUntilAnswered(second, kContinueY));
  const auto* again = appleID(second);
  ASSERT_NE(again, nullptr) << (second.error ? second.error->describe() : "another credential");
  EXPECT_EQ(again->user, c->user);
  EXPECT_FALSE(again->email) << "a later authorization carries only the token";
  EXPECT_FALSE(again->fullName);
  EXPECT_TRUE(again->identityToken);
  EXPECT_EQ(first.answers + second.answers, 2);
}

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

TEST_F(GtkAppleIDTest, ASecondRequestWhileOneIsOpenGetsNoAnswerOfItsOwn) {
  Outcome first, second;
  begin(first);
  GtkWindow* window = authorizer().window();
  authorizer().performRequest({{auth::Scope::FullName, auth::Scope::Email}}, &second, nullptr);
  EXPECT_EQ(authorizer().window(), window) << "the open window stays, no second one";
  gtk_window_close(window);
  ASSERT_TRUE(backend.pumpUntil([&] { return first.answers > 0; }, 5s));
  backend.pumpFor(300ms);
  EXPECT_EQ(first.answers, 1);
  EXPECT_EQ(second.answers, 0);
}

TEST_F(GtkAppleIDTest, CancelAllEndsTheSignInWithoutAnAnswer) {
  Outcome outcome;
  begin(outcome);
  authorizer().cancelAll();
  EXPECT_EQ(authorizer().window(), nullptr);
  EXPECT_FALSE(authorizer().isInProgress());
  backend.pumpFor(300ms);
  EXPECT_EQ(outcome.answers, 0);
}

TEST_F(GtkAppleIDTest, TheTimeOutFails) {
  backend.stop();
  start(1);
  Outcome outcome;
  begin(outcome);
  ASSERT_TRUE(backend.pumpUntil([&] { return outcome.answers > 0; }, 10s));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, code::Failed);
  EXPECT_EQ(authorizer().window(), nullptr);
}

TEST_F(GtkAppleIDTest, AProviderThatIsNotOneFailsWithoutAWindow) {
  struct Row {
    std::string provider;
    int code;
  };
  const Row rows[] = {
      // The store answers there, but with its 404 page: no discovery document.
      {"https://127.0.0.1:" + std::to_string(store->port()) + "/nothing", code::Failed},
      // A discovery document naming another issuer than the one asked.
      {"https://127.0.0.1:" + std::to_string(store->port()) + "/appleid/", code::InvalidResponse},
      // Nobody listens.
      {"https://127.0.0.1:1/appleid", code::Failed},
  };
  for (const Row& row : rows) {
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
