// What reaches a started process from the desktop, on the headless backend:
// the same host paths the GTK backend's signals and GApplication handlers take.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/headless/app/HeadlessApp.h"
#include "platform/ui/ApplicationMain.h"

namespace {

using namespace platform;

// Drives a HeadlessApp through starts, addresses, notifications and signals and compares the
// delegate calls that result, in order. The delegates write into a Seen record through the global
// pointer `seen`, which has to be set before the app launches and is cleared when a test is over.
// start() only hands over the two factories; activate(), open() or activateNotification() causes
// the launch, and later calls reach the application already running. The last tests need no app:
// they give text straight to parseNotificationPayload and check the error or the values that come
// back.
struct Seen {
  std::vector<std::string> calls;
  ui::LaunchOptions launchOptions;
  std::vector<std::string> opened;
  std::vector<ValueMap> pushes;
  bool handleAddresses = true;
};
// The factories take no arguments and capture nothing, so the delegates can reach the running
// test's record only through this pointer. They use it without a null check.
Seen* seen = nullptr;

struct Delegate : ui::ApplicationDelegate {
  bool didFinishLaunchingWithOptions(ui::Application&, const ui::LaunchOptions& options) override {
    seen->calls.push_back("didFinishLaunching");
    seen->launchOptions = options;
    return true;
  }
  void applicationDidBecomeActive(ui::Application&) override { seen->calls.push_back("didBecomeActive"); }
  void applicationWillTerminate(ui::Application&) override { seen->calls.push_back("willTerminate"); }
  bool openURL(ui::Application&, const URL& url, const ui::OpenURLOptions&) override {
    seen->calls.push_back("openURL");
    seen->opened.push_back(url.absoluteString());
    // Read at the time of the call, so a test can change the answer between two addresses.
    return seen->handleAddresses;
  }
  void didReceiveRemoteNotification(ui::Application&, const ValueMap& payload) override {
    seen->calls.push_back("didReceiveRemoteNotification");
    seen->pushes.push_back(payload);
  }
};

// The delegate as the platform ships it: nothing overridden but the launch.
struct PlainDelegate : ui::ApplicationDelegate {
  bool didFinishLaunchingWithOptions(ui::Application&, const ui::LaunchOptions&) override { return true; }
};

struct Scene : ui::SceneDelegate {
  void willConnectToSession(ui::Scene&, const ui::SceneSession&, const ui::ConnectionOptions&) override {
    seen->calls.push_back("willConnect");
  }
};

class ApplicationHost : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = &record;
    app.start({[] { return std::make_unique<Delegate>(); }, [] { return std::make_unique<Scene>(); }});
  }
  void TearDown() override { seen = nullptr; }

  // Matches the whole line, not a part of it.
  bool logged(const std::string& line) const {
    for (const auto& e : app.traceEvents("log"))
      if (e["line"] == line) return true;
    return false;
  }

  // Declared before `app`, so it is destroyed after it.
  Seen record;
  headless::HeadlessApp app;
};

// Vectors compare by order and length, so a repeated or misplaced call fails as surely as a
// missing one.
const std::vector<std::string> kLaunch{"didFinishLaunching", "willConnect", "didBecomeActive"};

TEST_F(ApplicationHost, NothingHappensUntilTheDesktopActivatesTheProcess) {
  EXPECT_TRUE(record.calls.empty());
  EXPECT_FALSE(app.host().launched());
  app.activate();
  EXPECT_EQ(record.calls, kLaunch);
  EXPECT_TRUE(record.launchOptions.empty());
}

TEST_F(ApplicationHost, WhatStartedTheProcessIsInTheLaunchOptions) {
  app.open("merovaostan://setUID?uid=7");
  EXPECT_EQ(record.calls, kLaunch);  // the launch reads the address; openURL is not called for it
  // The whole map is compared, so any further launch option would fail too.
  EXPECT_EQ(record.launchOptions, (ui::LaunchOptions{{ui::kLaunchOptionsURLKey, Value("merovaostan://setUID?uid=7")}}));
}

TEST_F(ApplicationHost, AnActivatedNotificationThatStartsTheProcessIsInTheLaunchOptions) {
  const ValueMap payload{{"i", Value(42)}, {"aps", ValueMap{{"alert", Value("Sale")}}}};
  app.activateNotification(payload);
  EXPECT_EQ(record.calls, kLaunch);
  EXPECT_EQ(record.launchOptions, (ui::LaunchOptions{{ui::kLaunchOptionsRemoteNotificationKey, Value(payload)}}));
}

TEST_F(ApplicationHost, LaterStartsReachTheRunningApplication) {
  app.activate();
  // Drops the three launch calls, so that the lists below hold only what came later.
  record.calls.clear();

  app.activate();  // another start of the single instance
  EXPECT_TRUE(record.calls.empty());
  // The second start shows only here: the window is raised once and the delegate hears nothing,
  // not even didBecomeActive.
  EXPECT_EQ(app.applicationPeer().broughtForward(), 1);

  app.open("merovaostan://open?url=x");
  // The first address was answered with true, the next one gets false; that gives the one handled
  // and one unhandled event counted below.
  record.handleAddresses = false;
  app.open("https://shop.example/p");
  app.activateNotification({{"i", Value(3)}});
  EXPECT_EQ(record.calls, (std::vector<std::string>{"openURL", "openURL", "didReceiveRemoteNotification"}));
  EXPECT_EQ(record.opened, (std::vector<std::string>{"merovaostan://open?url=x", "https://shop.example/p"}));
  EXPECT_EQ(record.pushes, (std::vector<ValueMap>{{{"i", Value(3)}}}));
  const auto opens = app.traceEvents("app");
  int handled = 0, unhandled = 0;
  // Events of other phases in the same trace are passed over.
  for (const auto& e : opens)
    if (e["phase"] == "openURL") (e["handled"] == true ? handled : unhandled)++;
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(unhandled, 1);
}

TEST_F(ApplicationHost, TextThatIsNoAddressIsLoggedAndStartsNothing) {
  app.open("not an address");
  EXPECT_TRUE(record.calls.empty());
  EXPECT_FALSE(app.host().launched());
  // The words appear twice because the rejected text happens to read like the reason.
  EXPECT_TRUE(logged("open: not an address: not an address"));
}

TEST_F(ApplicationHost, SigtermEndsTheRunningApplicationOnceAndNormally) {
  app.activate();
  record.calls.clear();
  app.signal(SIGTERM);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"willTerminate"}));
  EXPECT_EQ(app.applicationPeer().exitCode(), 0);
  EXPECT_TRUE(logged("SIGTERM: terminating normally"));

  // After the end nothing reaches the delegate any more.
  app.signal(SIGINT);
  app.open("merovaostan://late");
  app.activate();
  app.activateNotification({});
  // The record was not cleared after SIGTERM, so a single entry covers the signal and the four
  // calls after it.
  EXPECT_EQ(record.calls, (std::vector<std::string>{"willTerminate"}));
  EXPECT_FALSE(logged("SIGINT: terminating normally"));
}

TEST_F(ApplicationHost, ASignalBeforeTheLaunchEndsTheLoopWithoutADelegate) {
  app.signal(SIGHUP);  // not ours: nothing happens
  EXPECT_FALSE(app.applicationPeer().exitCode());
  app.signal(SIGINT);
  EXPECT_EQ(app.applicationPeer().exitCode(), 0);
  EXPECT_TRUE(logged("SIGINT: terminating normally"));
  app.activate();  // too late: the loop is ending
  EXPECT_TRUE(record.calls.empty());
  // The late activate() has not created an application either.
  EXPECT_FALSE(app.services().application);
}

TEST(ApplicationDelegateDefaults, AddressesAreNotHandledAndPushesAreDropped) {
  headless::HeadlessApp app;
  Seen none;
  // PlainDelegate records nothing, but Scene still writes willConnect through the pointer, so it
  // needs a target.
  seen = &none;
  app.start({[] { return std::make_unique<PlainDelegate>(); }, [] { return std::make_unique<Scene>(); }});
  app.activate();
  app.open("merovaostan://open?url=x");
  app.activateNotification({{"i", Value(1)}});
  bool sawOpen = false;
  for (const auto& e : app.traceEvents("app"))
    if (e["phase"] == "openURL") {
      sawOpen = true;
      EXPECT_EQ(e["handled"], false);
    }
  // Without this the test would pass if no openURL event were traced at all, since the loop would
  // check nothing.
  EXPECT_TRUE(sawOpen);
  seen = nullptr;
}

// The payload comes from outside the process (a notification's target).
TEST(NotificationPayload, HostileInputIsRefusedBeforeItIsUsed) {
  // With N as the depth cap, N brackets alone are within it and fail only for not being an object,
  // while the same brackets inside {"a":...} make N + 1 levels and fail for depth. A thousand
  // unclosed brackets are reported as too deep rather than as bad JSON, so depth is judged before
  // the syntax is.
  struct Case {
    std::string text;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"i":"12","aps":{"alert":"Sale","badge":3}})", nullptr},
      {"", "not JSON"},
      {"{", "not JSON"},
      {R"(["i", 1])", "not a JSON object"},
      {R"("just a string")", "not a JSON object"},
      {"{\"i\":\"\xff\xfe\"}", "not JSON"},  // not UTF-8
      {std::string(ui::kMaxNotificationPayloadDepth, '[') + std::string(ui::kMaxNotificationPayloadDepth, ']'),
       "not a JSON object"},
      {"{\"a\":" + std::string(ui::kMaxNotificationPayloadDepth, '[') +
           std::string(ui::kMaxNotificationPayloadDepth, ']') + "}",
       "nested deeper than"},
      {std::string(1000, '['), "nested deeper than"},
      {"{\"a\":\"" + std::string(ui::kMaxNotificationPayloadBytes, 'x') + "\"}", "larger than"},
      {R"({"brackets":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", nullptr},  // inside a string they do not nest
      {R"({"q":"\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", nullptr},
  };
  for (const auto& c : cases) {
    auto r = ui::parseNotificationPayload(c.text);
    if (!c.error) {
      // Cut to 60 characters, as some of the texts are as long as the size cap.
      EXPECT_TRUE(r.ok()) << c.text.substr(0, 60) << ": " << (r ? "" : r.error().message);
    } else {
      ASSERT_FALSE(r.ok()) << c.text.substr(0, 60);
      // Only a part of the message is looked for, so the limit it goes on to name may change.
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
    }
  }
}

TEST(NotificationPayload, BecomesPropertyListValues) {
  auto r = ui::parseNotificationPayload(
      R"({"i":12,"big":18446744073709551615,"r":1.5,"ok":true,"gone":null,"aps":{"alert":"Sale","list":[1,null,"x"]}})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const ValueMap& m = r.value();
  EXPECT_EQ(m.at("i"), Value(12));
  // 18446744073709551615 is 2^64 - 1, above the signed 64-bit maximum, and comes back as a real
  // number.
  EXPECT_TRUE(m.at("big").isReal());
  EXPECT_EQ(m.at("r"), Value(1.5));
  EXPECT_EQ(m.at("ok"), Value(true));
  EXPECT_EQ(m.count("gone"), 0u);  // null has no property-list form
  // The null inside the list is dropped as well, and the list closes up: [1, null, "x"] has two
  // elements left.
  EXPECT_EQ(m.at("aps"), Value(ValueMap{{"alert", Value("Sale")}, {"list", ValueArray{Value(1), Value("x")}}}));
}

}  // namespace
