// The push agent with the real app, the store's broker and both kinds of
// test notification server: it shows what comes while the app is closed,
// steps back while the app runs, and takes the connection again when the
// app ends, so that each push shows once, in the app or as a notification.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "AppProcess.h"
#include "BrokerEndToEnd.h"
#include "BrokerHolders.h"
#include "NotificationServer.h"
#include "platform/Files.h"
#include "platform/composition/PlatformOptions.h"
#include "platform/posix/FileKeychainItemStore.h"
#include "platform/push/BrokerCredential.h"
#include "platform/push/PushAgentFiles.h"

namespace {

using nlohmann::json;

// An agent the test starts itself, its lines in a file.
class AgentProcess {
 public:
  AgentProcess(const std::vector<std::string>& args, std::string logFile) : log_(std::move(logFile)) {
    std::vector<std::string> all{MEROVA_PUSH_AGENT_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~AgentProcess() { stop(); }
  pid_t pid() const { return pid_; }
  std::string lines() const {
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool logged(const std::string& text) const {
    return eventually([&] { return lines().find(text) != std::string::npos; });
  }
  // Whether it has ended by itself (exit status 0).
  bool ended() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
};

class PushAgentEndToEnd : public BrokerEndToEnd {
 protected:
  void TearDown() override {
    // What the apps started is not the test's child: ended by name.
    for (const std::string& name : {appId(), platform::push::pushAgentBusName(appId())})
      if (pid_t pid = busNameOwner(name); pid > 0) ::kill(pid, SIGKILL);
    BrokerEndToEnd::TearDown();
  }

  std::string container() const { return dir.path() + "/" + install; }
  std::string appId() const { return platform::applicationIdFor(container(), false); }
  std::string agentName() const { return platform::push::pushAgentBusName(appId()); }
  std::map<std::string, std::string> env() const {
    return {{"MEROVA_BACKGROUND_PUSHES", "on"}, {"XDG_CONFIG_HOME", dir.path() + "/config"}};
  }
  std::unique_ptr<AppProcess> startApp(const std::string& trace, std::vector<std::string> extra = {}) {
    auto all = args(install);
    all.insert(all.end(), extra.begin(), extra.end());
    return std::make_unique<AppProcess>(all, dir.path() + "/" + trace, env());
  }
  bool send(const std::string& title, const std::string& body) {
    auto reply = client->send("POST", "/admin/push/send", json{{"token", pushId}, {"title", title}, {"body", body}}.dump());
    EXPECT_EQ(reply.status, 200u) << reply.body << reply.error;
    return reply.status == 200u;
  }
  // The agent's process once it holds the connection alone; -1 when it never did.
  pid_t agentHolding() {
    pid_t agent = -1;
    const bool alone = eventually([&] {
      agent = busNameOwner(agentName());
      const auto holders = brokerHolders(brokerPort);
      return agent > 0 && holders.count(agent) && holders.at(agent) == 1 && brokerConnections(brokerPort) == 1;
    });
    return alone ? agent : -1;
  }
  // Whether the app's process alone holds it.
  bool appHolding(pid_t app) {
    return eventually([&] {
      const auto holders = brokerHolders(brokerPort);
      return holders.count(app) && holders.at(app) == 1 && brokerConnections(brokerPort) == 1;
    });
  }
  // Registers the app once (the agent needs its token and credential) and leaves the agent holding.
  pid_t registerThenClose() {
    auto app = startApp("first.trace.jsonl");
    pushId = registered(*app);
    EXPECT_FALSE(pushId.empty()) << app->finish(SIGKILL, 5).stderrText;
    // The app started its agent, which waits while the app holds the connection.
    EXPECT_TRUE(eventually([&] { return busNameOwner(agentName()) > 0; })) << app->finish(SIGKILL, 5).stderrText;
    EXPECT_TRUE(appHolding(app->pid()));
    const AppRun r = app->finish(SIGTERM);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    return agentHolding();
  }

  bool appRegistered(AppProcess& app) {
    return !app.waitFor("log", {{"line", "push token saved: success 0000 registered"}}).is_null() &&
           appHolding(app.pid());
  }
  // The message ids the store's read reports name: what the app showed in its window.
  std::vector<int> readIds() {
    std::vector<int> ids;
    auto reads = client->send("GET", "/admin/push/reads");
    for (const auto& r : json::parse(reads.body, nullptr, false))
      if (r.is_object() && r["messageId"].is_number()) ids.push_back(r["messageId"].get<int>());
    return ids;
  }
  // Whether the app showed `count` pushes (in the window, or as notifications
  // after `notificationsBefore`) in the run that writes `trace`, and the
  // store has the read reports of those it showed in the window.
  bool appShows(const std::string& trace, std::size_t notificationsBefore, int count) {
    int inWindow = 0;
    const bool shown = eventually([&] {
      inWindow = countTraceEvents(dir.path() + "/" + trace, "push", {{"received", "didReceive"}});
      return inWindow + static_cast<int>(notifications.received().size() - notificationsBefore) >= count;
    });
    readsExpected += static_cast<std::size_t>(inWindow);
    return shown && eventually([&] { return readIds().size() >= readsExpected; });
  }
  // Every push sent is shown once: as a notification (its body is its
  // number) or in the app (the store's read reports name its message id,
  // the store's ids counting from 1 as the bodies do).
  void expectEachShownOnce() {
    std::multiset<std::string> shown;
    for (const auto& n : notifications.received()) shown.insert(n.body);
    for (int id : readIds()) shown.insert(std::to_string(id));
    std::multiset<std::string> all;
    for (int i = 1; i <= sent; ++i) all.insert(std::to_string(i));
    EXPECT_EQ(shown, all);
  }

  std::string install = "a";  // the container's folder under dir
  std::string pushId;
  int sent = 0;
  std::size_t readsExpected = 0;
};

struct ServerCase {
  const char* name;
  NotificationServer::Kind kind;
};

class PushAgentServers : public PushAgentEndToEnd, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(PushAgentServers, APushWhileTheAppIsClosedIsTheAppsNotificationAndItsClickStartsTheAppWithIt) {
  std::unique_ptr<NotificationServer> shell;
  if (GetParam().kind == NotificationServer::Kind::Gtk) shell = std::make_unique<NotificationServer>(GetParam().kind);
  NotificationServer& server = shell ? *shell : notifications;
  ASSERT_TRUE(server.ready());

  const pid_t agent = registerThenClose();
  ASSERT_GT(agent, 0) << "the agent did not take the connection when the app ended";
  // Allowed notifications keep an autostart entry for the container's agent.
  const std::string entryFile = dir.path() + "/config/autostart/" + platform::push::pushAgentAutostartFileName(appId());
  EXPECT_EQ(std::system(("desktop-file-validate '" + entryFile + "'").c_str()), 0);
  std::ifstream entry(entryFile);
  const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("merova-push-agent --trace"), std::string::npos) << text;
  EXPECT_NE(text.find("--container " + container()), std::string::npos) << text;

  ASSERT_TRUE(send("오늘의 특가", "향수 20% 할인"));
  const auto shown = server.waitForCount(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "오늘의 특가");
  EXPECT_EQ(shown[0].body, "향수 20% 할인");
  EXPECT_EQ(shown[0].icon, "com.merova.shop");
  std::unique_ptr<AppProcess> service;
  if (shell) {
    // The shell keeps the app's own action and activates it, starting the app over D-Bus.
    EXPECT_EQ(shown[0].appName, appId());
    ASSERT_EQ(shown[0].defaultAction, "app.open-push");
    service = startApp("second.trace.jsonl", {"--gapplication-service"});
    ASSERT_TRUE(eventually([&] { return busNameOwner(appId()) > 0; })) << service->finish(SIGKILL, 5).stderrText;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariantBuilder parameter;
    g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&parameter, "v", g_variant_new_string(shown[0].defaultTarget.c_str()));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, appId().c_str(), platform::push::applicationObjectPath(appId()).c_str(), "org.freedesktop.Application",
        "ActivateAction", g_variant_new("(sava{sv})", "open-push", &parameter, nullptr), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    EXPECT_NE(reply, nullptr);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
  } else {
    EXPECT_EQ(shown[0].appName, "메로바 면세점");
    EXPECT_EQ(shown[0].desktopEntry, appId());
    // The agent hears the click and starts the app with the push, which writes the first run's trace file again.
    std::remove((dir.path() + "/first.trace.jsonl").c_str());
    ASSERT_TRUE(notifications.invoke(shown[0].id));
  }
  // Either way the app's trace goes to the file of its installation's flags, or the test's.
  const std::string trace = dir.path() + (shell ? "/second.trace.jsonl" : "/first.trace.jsonl");
  const json launch = waitForTraceEvent(trace, "app", {{"phase", "didFinishLaunching"}});
  ASSERT_FALSE(launch.is_null());
  EXPECT_EQ(launch["launchOptions"], json::array({"UIApplicationLaunchOptionsRemoteNotificationKey"}));
  EXPECT_FALSE(waitForTraceEvent(trace, "alertShown", {{"title", "오늘의 특가"}}).is_null());
  // The app started on its own: the agent stepped back, one connection at the broker.
  const pid_t app = busNameOwner(appId());
  ASSERT_GT(app, 0);
  EXPECT_TRUE(appHolding(app));
  EXPECT_EQ(busNameOwner(agentName()), agent) << "the agent waits, it does not end";
  ::kill(app, SIGTERM);
  EXPECT_EQ(agentHolding(), agent) << "the agent did not take the connection again";
  if (service) {
    EXPECT_EQ(service->finish(0, 30).exitCode, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothServers, PushAgentServers,
                         ::testing::Values(ServerCase{"Freedesktop", NotificationServer::Kind::Freedesktop},
                                           ServerCase{"Gtk", NotificationServer::Kind::Gtk}),
                         [](const ::testing::TestParamInfo<ServerCase>& server) { return std::string(server.param.name); });

// What the agent meets on disk and on the network when something is wrong:
// one clear line, no connection (so the pushes wait at the broker), and
// nothing of the app's written over. Once the fault is gone every push that
// waited shows, once.
TEST_F(PushAgentEndToEnd, AFaultIsOneClearLineAndLeavesThePushesAndTheFilesAlone) {
  ASSERT_GT(registerThenClose(), 0);
  ::kill(busNameOwner(agentName()), SIGKILL);  // the test runs its own agents from here
  ASSERT_TRUE(eventually([&] { return brokerConnections(brokerPort) == 0; }));
  const std::string library = container() + "/Library";
  // A keychain with another secret for this push id: the broker refuses it.
  const std::string wrongKeychain = dir.path() + "/wrong-keychain";
  ASSERT_TRUE(platform::files::ensurePrivateDirectory(wrongKeychain));
  ASSERT_TRUE(platform::FileKeychainItemStore(wrongKeychain).save({platform::push::kBrokerCredentialService, pushId},
                                                                  std::string(64, 'e')));
  // A port where nothing listens: the broker is down.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string closedPort = std::to_string(ntohs(address.sin_port));
  ::close(probe);

  struct Row {
    const char* name;
    std::function<void()> make, undo;
    std::vector<std::string> flags;  // after the installation's own
    std::string line;
  } rows[] = {
      {"the handled ids cannot be read", [&] { ::mkdir((library + "/push-handled").c_str(), 0700); },
       [&] { ::rmdir((library + "/push-handled").c_str()); }, {}, "cannot read the handled pushes' ids"},
      {"the push token is damaged",
       [&] { ::rename((library + "/push-token").c_str(), (library + "/push-token.kept").c_str());
             std::ofstream(library + "/push-token") << "not a token\n"; },
       [&] { ::rename((library + "/push-token.kept").c_str(), (library + "/push-token").c_str()); }, {},
       "the push token " + library + "/push-token is damaged"},
      {"the container is gone: the agent ends", [] {}, [] {}, {"--container", dir.path() + "/gone"},
       "there is no container at " + dir.path() + "/gone; the agent ends"},
      {"no credential in the keychain", [] {}, [] {}, {"--keychain-dir", dir.path() + "/empty-keychain"},
       "no broker credential for this installation yet"},
      {"the broker refuses the credential", [] {}, [] {}, {"--keychain-dir", wrongKeychain},
       "the broker refused this device's credential (code 5)"},
      {"the broker is down", [] {}, [] {}, {"--push-gateway", "127.0.0.1:" + closedPort},
       "the push broker at 127.0.0.1:" + closedPort + ": "},
  };
  auto stamps = [&] {
    std::vector<std::optional<platform::files::Stamp>> all;
    for (const char* f : {"push-token", "push-handled", "push-permission", "push-client.json"})
      all.push_back(platform::files::stamp(library + "/" + f));
    for (const auto* folder : {&library}) all.push_back(platform::files::stamp(*folder));
    return all;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.make();
    const auto before = stamps();
    auto flags = args(install);
    // A later flag wins over the installation's.
    for (std::size_t i = 0; i + 1 < r.flags.size(); i += 2)
      for (std::size_t k = 0; k + 1 < flags.size(); ++k)
        if (flags[k] == r.flags[i]) flags[k + 1] = r.flags[i + 1];
    AgentProcess agent(flags, dir.path() + "/agent.log");
    ASSERT_GT(agent.pid(), 0);
    EXPECT_TRUE(agent.logged(r.line)) << agent.lines();
    ASSERT_TRUE(send("소식", std::to_string(++sent)));
    // Tried again, after a wait that grows; or, with nothing to try for, ended.
    EXPECT_TRUE(eventually([&] {
      const std::string lines = agent.lines();
      return lines.find("trying again in 1 s") != std::string::npos ||
             lines.find("next attempt in 1 s") != std::string::npos || agent.ended();
    })) << agent.lines();
    EXPECT_EQ(brokerConnections(brokerPort), 0);
    agent.stop();
    EXPECT_TRUE(notifications.received().empty());
    // One line for the fault, however often it was tried.
    const std::string lines = agent.lines();
    EXPECT_EQ(lines.find("push agent:"), lines.rfind("push agent:")) << lines;
    EXPECT_EQ(stamps(), before);
    r.undo();
  }
  // The credential the app registers again takes effect at the agent's next attempt.
  auto flags = args(install);
  for (std::size_t k = 0; k + 1 < flags.size(); ++k)
    if (flags[k] == "--keychain-dir") flags[k + 1] = wrongKeychain;
  AgentProcess agent(flags, dir.path() + "/agent.log");
  ASSERT_TRUE(agent.logged("refused this device's credential")) << agent.lines();
  const platform::KeychainItemName name{platform::push::kBrokerCredentialService, pushId};
  const auto right = platform::FileKeychainItemStore(dir.path() + "/keychain").find(name);
  ASSERT_TRUE(right);
  ASSERT_TRUE(platform::FileKeychainItemStore(wrongKeychain).save(name, *right));
  ASSERT_EQ(notifications.waitForCount(static_cast<std::size_t>(sent)).size(), static_cast<std::size_t>(sent));
  expectEachShownOnce();
}

// The session bus starts the agent of a container from the service file the
// app keeps, with the container's flags quoted as one word each.
TEST_F(PushAgentEndToEnd, TheSessionBusStartsTheContainersAgent) {
  install = "a b'c";
  ASSERT_GT(registerThenClose(), 0);
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data, nullptr) << "run under tests/run-with-data-home.sh";
  EXPECT_TRUE(platform::files::exists(std::string(data) + "/dbus-1/services/" +
                                      platform::push::pushAgentServiceFileName(appId())));
  ::kill(busNameOwner(agentName()), SIGKILL);
  ASSERT_TRUE(eventually([&] { return brokerConnections(brokerPort) == 0 && busNameOwner(agentName()) < 0; }));
  // Any call to its name starts it.
  const std::string ping = "gdbus call --session --timeout 30 --dest " + agentName() +
                           " --object-path / --method org.freedesktop.DBus.Peer.Ping >/dev/null";
  ASSERT_EQ(std::system(ping.c_str()), 0);
  ASSERT_GT(agentHolding(), 0);
  ASSERT_TRUE(send("소식", std::to_string(++sent)));
  ASSERT_EQ(notifications.waitForCount(1).size(), 1u);
  expectEachShownOnce();
}

// A start killed while it wrote one of its agent's files left the temporary
// file; the next start finds the file whole and writes nothing, so the start
// itself must sweep them.
TEST_F(PushAgentEndToEnd, AStartSweepsWhatAKilledWriteOfTheAgentsFilesLeft) {
  ASSERT_GT(registerThenClose(), 0);
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data, nullptr) << "run under tests/run-with-data-home.sh";
  const std::string entry = dir.path() + "/config/autostart/" + platform::push::pushAgentAutostartFileName(appId());
  const std::string service =
      std::string(data) + "/dbus-1/services/" + platform::push::pushAgentServiceFileName(appId());
  struct Planted {
    std::string path;
    bool ours;
  };
  const std::vector<Planted> planted = {
      {entry + ".tmp-4242-1", true},
      {service + ".tmp-4242-2", true},
      {dir.path() + "/config/autostart/other.desktop.tmp-4242-3", false},
      {entry + ".tmp-photo", false},
      {service + ".tmp-1-2.bak", false},
  };
  for (const auto& p : planted) ASSERT_TRUE(platform::files::writeAtomically(p.path, "[Desktop Entry]\n").ok()) << p.path;
  auto app = startApp("second.trace.jsonl");
  ASSERT_TRUE(appRegistered(*app)) << app->finish(SIGKILL, 5).stderrText;
  EXPECT_EQ(app->finish(SIGTERM).exitCode, 0);
  for (const auto& p : planted) EXPECT_EQ(platform::files::exists(p.path), !p.ours) << p.path;
  EXPECT_TRUE(platform::files::exists(entry));
  EXPECT_TRUE(platform::files::exists(service));
}

// Pushes sent while the app runs and while it does not, across hand-overs.
TEST_F(PushAgentEndToEnd, PushesAcrossHandOversShowOnceEachAndNoneIsLost) {
  ASSERT_GT(registerThenClose(), 0);
  constexpr int kHandOvers = 10, kPerSide = 5;
  for (int round = 0; round < kHandOvers; ++round) {
    const std::size_t before = notifications.received().size();
    for (int i = 0; i < kPerSide; ++i) ASSERT_TRUE(send("소식", std::to_string(++sent)));
    ASSERT_EQ(notifications.waitForCount(before + kPerSide).size(), before + kPerSide) << "round " << round;

    const std::string trace = "round" + std::to_string(round) + ".trace.jsonl";
    auto app = startApp(trace);
    ASSERT_TRUE(appRegistered(*app)) << app->finish(SIGKILL, 5).stderrText;
    for (int i = 0; i < kPerSide; ++i) ASSERT_TRUE(send("소식", std::to_string(++sent)));
    ASSERT_TRUE(appShows(trace, before + kPerSide, kPerSide)) << "round " << round;
    const AppRun r = app->finish(SIGTERM);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    ASSERT_GT(agentHolding(), 0) << "round " << round;
  }
  expectEachShownOnce();
}

// kill -9 of the agent or of the app at a random moment of a hand-over:
// afterwards one of them holds the connection, and what is sent shows once.
// MEROVA_KILL_TRIALS sets the number of trials (scripts/push-agent-trials runs 100).
TEST_F(PushAgentEndToEnd, KillsDuringHandOversLeaveOneConnectionAndLoseNoPush) {
  const char* asked = std::getenv("MEROVA_KILL_TRIALS");
  const int trials = asked ? std::atoi(asked) : 10;
  ASSERT_GT(registerThenClose(), 0);
  std::mt19937 random(28);
  for (int trial = 0; trial < trials; ++trial) {
    const bool killAgent = random() % 2 == 0;
    const int delayMs = static_cast<int>(random() % 1500);
    SCOPED_TRACE("trial " + std::to_string(trial) + (killAgent ? ": the agent" : ": the app") + " killed after " +
                 std::to_string(delayMs) + " ms");
    const pid_t agent = busNameOwner(agentName());
    ASSERT_GT(agent, 0);
    const std::size_t before = notifications.received().size();
    auto app = startApp("trial.trace.jsonl");
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (killAgent) {
      ::kill(agent, SIGKILL);
      ASSERT_TRUE(appRegistered(*app)) << app->finish(SIGKILL, 5).stderrText;
      ASSERT_TRUE(send("소식", std::to_string(++sent)));
      ASSERT_TRUE(appShows("trial.trace.jsonl", before, 1));
      ASSERT_EQ(app->finish(SIGTERM).exitCode, 0);
    } else {
      app->finish(SIGKILL);
    }
    ASSERT_GT(agentHolding(), 0) << "nobody holds the connection, or both do";
    const std::size_t now = notifications.received().size();
    ASSERT_TRUE(send("소식", std::to_string(++sent)));
    ASSERT_EQ(notifications.waitForCount(now + 1).size(), now + 1);
  }
  expectEachShownOnce();
}

}  // namespace
