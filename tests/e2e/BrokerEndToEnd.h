#pragma once
// The end-to-end tests of pushes: the store with its broker, a notification
// server of the test's own, and the app pointed at both.
#include <string>
#include <vector>

#include "AppProcess.h"
#include "NotificationServer.h"
#include "StoreEndToEnd.h"

class BrokerEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    startStore(merova::store::test::StartOptions{{"--broker-port", "0"}});
    brokerPort = store->brokerPort();
    ASSERT_TRUE(notifications.ready()) << "no org.freedesktop.Notifications of our own on the session bus";
  }

  std::vector<std::string> args(const std::string& install) const {
    auto all = appArgs(install);
    all.insert(all.end(), {"--push-gateway", "127.0.0.1:" + std::to_string(brokerPort), "--push-permission", "allow"});
    return all;
  }

  // The push id once the app's subscription stands and the store knows it; empty when it never did.
  static std::string registered(AppProcess& app) {
    const nlohmann::json e = app.waitFor("push");
    if (e.is_null() || app.waitFor("log", {{"line", "push token saved: success 0000 registered"}}).is_null()) return "";
    const std::string topic = e.value("registered", "");
    return topic.rfind("merova/push/", 0) == 0 ? topic.substr(12) : "";
  }

  std::uint16_t brokerPort = 0;
  NotificationServer notifications;
};
