// The store's requests follow the proxy the user set: the environment's
// https_proxy, or the desktop's proxy settings (org.gnome.system.proxy).
// A proxy that refuses every tunnel shows they really go through it; one
// that tunnels shows the start still works through it.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <ostream>

#include "AppProcess.h"
#include "ConnectProxy.h"
#include "StoreEndToEnd.h"
#include "platform/Files.h"

namespace {

using nlohmann::json;

struct ProxyCase {
  const char* name;
  bool desktopSettings;  // false: the environment's variables
};

// Names the case in test listings instead of its bytes.
void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

class ProxyEndToEnd : public StoreEndToEnd, public ::testing::WithParamInterface<ProxyCase> {
 protected:
  // The environment that points the app at the proxy on `port`.
  std::map<std::string, std::string> pointedAt(int port, const std::string& name) {
    if (!GetParam().desktopSettings) return {{"https_proxy", "http://127.0.0.1:" + std::to_string(port)}};
    // GSettings in a key file of the run's own, as the desktop's settings daemon would hold them.
    const std::string config = dir.path() + "/" + name + "-config";
    EXPECT_TRUE(platform::files::ensurePrivateDirectory(config + "/glib-2.0/settings").ok());
    std::ofstream(config + "/glib-2.0/settings/keyfile")
        << "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n[system/proxy/https]\nhost='127.0.0.1'\nport="
        << port << "\n";
    return {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GSETTINGS_BACKEND", "keyfile"}, {"XDG_CONFIG_HOME", config}};
  }
  static int tunnelsTo(ConnectProxy& proxy, const std::string& target) {
    int n = 0;
    for (const auto& t : proxy.targets()) n += t == target;
    return n;
  }
  std::string storeTarget() const { return "127.0.0.1:" + std::to_string(store->port()); }
};

TEST_P(ProxyEndToEnd, TheStoresRequestsGoThroughTheProxy) {
  const std::string splash = base() + "/estore/kr/ko/getSplashVersion";
  {
    ConnectProxy refusing(ConnectProxy::Mode::Refuse);
    ASSERT_GT(refusing.port(), 0);
    AppProcess app(appArgs("a"), dir.path() + "/refused.trace.jsonl", pointedAt(refusing.port(), "refused"));
    const json answered = app.waitFor("http", {{"url", splash}});
    AppRun r = app.finish(SIGTERM, 10);
    ASSERT_FALSE(answered.is_null()) << r.stderrText;
    // libsoup hands the proxy's refusal of the tunnel back as the answer's status.
    EXPECT_EQ(answered.value("status", 0), 403) << answered.dump();
    EXPECT_GE(tunnelsTo(refusing, storeTarget()), 1);
    for (const auto& req : receivedRequests()) EXPECT_NE(req["path"], "/estore/kr/ko/getSplashVersion");
  }
  ConnectProxy tunnel(ConnectProxy::Mode::Tunnel);
  auto args = appArgs("b", "keychain-b");
  args.push_back("--quit-after-load=1");
  AppRun r = runApp(args, dir.path() + "/tunnel.trace.jsonl", 60, pointedAt(tunnel.port(), "tunnel"));
  ASSERT_TRUE(r.finished) << r.stderrText;
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_FALSE(r.first("http", {{"url", splash}, {"status", 200}}).is_null()) << r.stderrText;
  EXPECT_FALSE(r.first("load", {{"phase", "finished"}}).is_null()) << r.stderrText;
  EXPECT_GE(tunnelsTo(tunnel, storeTarget()), 1);
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyEndToEnd,
                         ::testing::Values(ProxyCase{"environment", false}, ProxyCase{"desktopSettings", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
