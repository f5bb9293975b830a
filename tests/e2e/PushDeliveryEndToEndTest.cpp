// How pushes from the store's broker reach the user of the real app: the
// application while its window is active, a desktop notification (recorded
// by a test notification server) otherwise, and at the next start for
// those sent while it was not running.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include "AppProcess.h"
#include "BrokerEndToEnd.h"
#include "DesktopInput.h"
#include "NotificationServer.h"

namespace {

using nlohmann::json;

class PushDeliveryEndToEnd : public BrokerEndToEnd {
 protected:
  // The store's admin sends a message to the device with that token.
  bool send(const std::string& pushId, const json& message) {
    json body = message;
    body["token"] = pushId;
    auto reply = client->send("POST", "/admin/push/send", body.dump());
    EXPECT_EQ(reply.status, 200u) << reply.body << reply.error;
    return reply.status == 200u;
  }
};

TEST_F(PushDeliveryEndToEnd, WhileTheWindowIsNotActiveANotificationShowsThePushAndItsClickDeliversIt) {
  AppProcess app(args("a"), dir.path() + "/a.trace.jsonl");
  const std::string pushId = registered(app);
  ASSERT_FALSE(pushId.empty()) << app.finish(SIGKILL, 5).stderrText;
  // Without a window manager the app's window has the focus from the start; the user goes elsewhere.
  ASSERT_FALSE(app.waitFor("focus", {{"active", true}}).is_null()) << app.finish(SIGKILL, 5).stderrText;
  OtherWindow elsewhere;
  ASSERT_TRUE(elsewhere.focused());
  ASSERT_FALSE(app.waitFor("focus", {{"active", false}}).is_null()) << app.finish(SIGKILL, 5).stderrText;
  ASSERT_TRUE(send(pushId, {{"title", "오늘의 특가"}, {"body", "향수 20% 할인"}, {"link", base() + "/estore/kr/ko"}}));

  const json routed = app.waitFor("delivery");
  const auto shown = notifications.waitForCount(1);
  ASSERT_EQ(shown.size(), 1u) << app.finish(SIGKILL, 5).stderrText;
  EXPECT_EQ(routed, json({{"event", "delivery"}, {"route", "notification"}, {"reason", "window not active"}, {"t", routed["t"]}}));
  EXPECT_EQ(shown[0].summary, "오늘의 특가");
  EXPECT_EQ(shown[0].body, "향수 20% 할인");
  EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", ""}));
  EXPECT_EQ(shown[0].desktopEntry.rfind("com.merova.shop", 0), 0u) << shown[0].desktopEntry;
  // The desktop has no badge on a window: its title carries the payload's count.
  const json badge = app.waitFor("badge");
  EXPECT_EQ(badge.value("number", -1), 1);
  const std::string title = badge.value("title", "");
  EXPECT_TRUE(title.size() > 4 && title.ends_with(" (1)")) << title;

  ASSERT_TRUE(notifications.invoke(shown[0].id));
  EXPECT_FALSE(app.waitFor("notification", {{"phase", "activated"}, {"running", true}}).is_null());
  EXPECT_FALSE(app.waitFor("delivery", {{"route", "application"}, {"state", "inactive"}}).is_null());
  EXPECT_FALSE(app.waitFor("app", {{"phase", "didReceiveRemoteNotification"}}).is_null());
  EXPECT_FALSE(app.waitFor("log", {{"line", ">>>>>> didReceiveRemoteNotification - applicationState = "
                                             "UIApplicationStateInactive"}})
                   .is_null());
  // The same alert as for a push that came while the user looked.
  EXPECT_FALSE(app.waitFor("alertShown", {{"title", "오늘의 특가"}, {"message", "향수 20% 할인"}}).is_null());
  AppRun r = app.finish(SIGTERM);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(r.first("delivery", {{"state", "active"}}).is_null());
}

TEST_F(PushDeliveryEndToEnd, WhileTheWindowIsActiveAPushGoesStraightToTheApplication) {
  AppProcess app(args("b"), dir.path() + "/b.trace.jsonl");
  const std::string pushId = registered(app);
  ASSERT_FALSE(pushId.empty()) << app.finish(SIGKILL, 5).stderrText;
  ASSERT_TRUE(focusWindowOf(app.pid()));
  ASSERT_FALSE(app.waitFor("focus", {{"active", true}}).is_null()) << app.finish(SIGKILL, 5).stderrText;
  ASSERT_TRUE(send(pushId, {{"body", "세일"}}));

  const json routed = app.waitFor("delivery");
  EXPECT_EQ(routed.value("route", ""), "application");
  EXPECT_EQ(routed.value("state", ""), "active");
  EXPECT_FALSE(app.waitFor("log", {{"line", ">>>>>> didReceiveRemoteNotification - applicationState = "
                                             "UIApplicationStateActive"}})
                   .is_null());
  EXPECT_FALSE(app.waitFor("alertShown", {{"message", "세일"}}).is_null());
  AppRun r = app.finish(SIGTERM);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  // The decision was this one: nothing went to the desktop.
  EXPECT_TRUE(r.first("notification").is_null());
  EXPECT_TRUE(notifications.received().empty());
}

TEST_F(PushDeliveryEndToEnd, APushSentWhileTheAppWasNotRunningIsANotificationAtTheNextStart) {
  std::string pushId;
  {
    AppProcess app(args("c"), dir.path() + "/c1.trace.jsonl");
    pushId = registered(app);
    AppRun r = app.finish(SIGTERM);
    ASSERT_FALSE(pushId.empty()) << r.stderrText;
  }
  ASSERT_TRUE(send(pushId, {{"body", "어제 보낸 소식"}}));

  AppProcess app(args("c"), dir.path() + "/c2.trace.jsonl");
  const json routed = app.waitFor("delivery");
  const auto shown = notifications.waitForCount(1);
  ASSERT_EQ(shown.size(), 1u) << app.finish(SIGKILL, 5).stderrText;
  EXPECT_EQ(routed.value("route", ""), "notification");
  EXPECT_EQ(routed.value("reason", ""), "waited at the broker");
  // A text alert: the app's name, the window's own title, is the notification's.
  const json badge = app.waitFor("badge");
  EXPECT_EQ(badge.value("number", -1), 1);
  EXPECT_FALSE(shown[0].summary.empty());
  EXPECT_EQ(shown[0].summary + " (1)", badge.value("title", ""));
  EXPECT_EQ(shown[0].body, "어제 보낸 소식");
  // Its click delivers it to the app that now runs.
  ASSERT_TRUE(notifications.invoke(shown[0].id));
  EXPECT_FALSE(app.waitFor("delivery", {{"route", "application"}, {"state", "inactive"}}).is_null());
  AppRun r = app.finish(SIGTERM);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.events("delivery").size(), 2u);
}

// What a shell that keeps notifications (GNOME's org.gtk.Notifications)
// does with a click after the app ended: D-Bus starts the app's service,
// then activates the notification's default action with its target.
TEST_F(PushDeliveryEndToEnd, ANotificationClickedAfterTheAppEndedStartsItWithThePushAsLaunchOption) {
  NotificationServer shell(NotificationServer::Kind::Gtk);
  ASSERT_TRUE(shell.ready());
  RecordedNotification kept;
  {
    AppProcess app(args("d"), dir.path() + "/d1.trace.jsonl");
    const std::string pushId = registered(app);
    ASSERT_FALSE(pushId.empty()) << app.finish(SIGKILL, 5).stderrText;
    ASSERT_FALSE(app.waitFor("focus", {{"active", true}}).is_null()) << app.finish(SIGKILL, 5).stderrText;
    OtherWindow elsewhere;
    ASSERT_TRUE(elsewhere.focused());
    ASSERT_FALSE(app.waitFor("focus", {{"active", false}}).is_null()) << app.finish(SIGKILL, 5).stderrText;
    ASSERT_TRUE(send(pushId, {{"title", "마감 임박"}, {"body", "오늘 자정까지"}}));
    const auto shown = shell.waitForCount(1);
    AppRun r = app.finish(SIGTERM);
    ASSERT_EQ(shown.size(), 1u) << r.stderrText;
    kept = shown[0];
  }
  EXPECT_TRUE(notifications.received().empty());  // the shell's interface was there, so GLib took it
  EXPECT_EQ(kept.summary, "마감 임박");
  EXPECT_EQ(kept.body, "오늘 자정까지");
  ASSERT_EQ(kept.defaultAction, "app.open-push");
  const json target = json::parse(kept.defaultTarget, nullptr, false);
  ASSERT_TRUE(target.is_object()) << kept.defaultTarget;
  EXPECT_EQ(target["aps"]["alert"]["title"], "마감 임박");
  ASSERT_EQ(kept.appName.rfind("com.merova.shop.", 0), 0u) << kept.appName;

  auto serviceArgs = args("d");
  serviceArgs.push_back("--gapplication-service");
  AppProcess app(serviceArgs, dir.path() + "/d2.trace.jsonl");
  ASSERT_EQ(std::system(("gdbus wait --session --timeout 30 " + kept.appName).c_str()), 0)
      << app.finish(SIGKILL, 5).stderrText;
  std::string path = "/" + kept.appName;
  std::replace(path.begin(), path.end(), '.', '/');
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariantBuilder parameter;
  g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&parameter, "v", g_variant_new_string(kept.defaultTarget.c_str()));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kept.appName.c_str(), path.c_str(), "org.freedesktop.Application", "ActivateAction",
      g_variant_new("(sava{sv})", "open-push", &parameter, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
      &error);
  EXPECT_NE(reply, nullptr) << (error ? error->message : "");
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  g_object_unref(bus);

  const json launch = app.waitFor("app", {{"phase", "didFinishLaunching"}});
  ASSERT_FALSE(launch.is_null()) << app.finish(SIGKILL, 5).stderrText;
  EXPECT_EQ(launch["launchOptions"], json::array({"UIApplicationLaunchOptionsRemoteNotificationKey"}));
  EXPECT_FALSE(app.waitFor("alertShown", {{"title", "마감 임박"}}).is_null());
  AppRun r = app.finish(SIGTERM);
  EXPECT_FALSE(r.first("notification", {{"phase", "activated"}, {"running", false}}).is_null());
  EXPECT_TRUE(r.first("delivery", {{"state", "inactive"}}).is_null());  // the launch carries it, not a delivery
}

}  // namespace
