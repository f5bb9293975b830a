#include "Trial.h"

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "AppProcess.h"
#include "DesktopInput.h"
#include "OwnedFiles.h"
#include "StoreProcess.h"
#include "platform/Files.h"
#include "platform/composition/PlatformOptions.h"
#include "platform/push/PushAgentFiles.h"

namespace crash {
namespace {

using merova::store::test::StoreClient;
using merova::store::test::StoreProcess;
using nlohmann::json;

const std::string kRegistered = "push token saved: success 0000 registered";

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The push agents the trial's starts left running for this container (the
// app starts its agent and leaves it running when it ends). Found by their
// command line, which names the container.
std::vector<pid_t> agentsOf(const std::string& container) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = fileText(entry.path().string() + "/cmdline");
    std::vector<std::string> argv;
    for (std::size_t at = 0; at < cmdline.size();) {
      const std::size_t end = cmdline.find('\0', at);
      argv.push_back(cmdline.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (argv.empty() || std::filesystem::path(argv[0]).filename() != "merova-push-agent") continue;
    for (const auto& arg : argv)
      if (arg == container) found.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  return found;
}

bool gone(pid_t pid) {
  const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

// The app's bus name for its push connection, queued for while the app owns
// it: when the app is killed the name passes to the trial, not to the agent,
// so the agent cannot take the connection over (and write the handled ids of
// the pushes the broker gives it again) before the check right after the kill.
class HandOverHold {
 public:
  explicit HandOverHold(const std::string& applicationId) : name_(platform::push::pushClientBusName(applicationId)) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) return;
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name_.c_str(), 0u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (reply) {
      g_variant_unref(reply);
      held_ = true;
    }
  }
  ~HandOverHold() {
    release();
    if (bus_) g_object_unref(bus_);
  }
  HandOverHold(const HandOverHold&) = delete;
  HandOverHold& operator=(const HandOverHold&) = delete;
  void release() {
    if (held_) {
      GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ReleaseName",
                                                    g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(u)"),
                                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      held_ = false;
    }
    if (bus_) g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  std::string name_;
  GDBusConnection* bus_ = nullptr;
  bool held_ = false;
};

// The installation and the store one trial uses.
class Installation {
 public:
  Installation(const std::string& dir, const std::string& shim) : dir_(dir), shim_(shim) {
    // As installed: the app keeps its agent's files and starts the agent. The
    // autostart folder is the trial's own.
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("MEROVA_BACKGROUND_PUSHES", "on", 1);
    store_ = std::make_unique<StoreProcess>(dir + "/store", merova::store::test::StartOptions{{"--broker-port", "0"}});
    if (!store_->running()) {
      fail("the store did not start: " + store_->startupError());
      return;
    }
    cert_ = merova::store::test::certificateFromFile(store_->certificatePath());
    client_ = std::make_unique<StoreClient>(*store_, cert_.get());
  }

  ~Installation() { endAgents(); }

  bool ready() const { return client_ != nullptr; }
  std::string container() const { return dir_ + "/container"; }
  std::string keychain() const { return dir_ + "/keychain"; }
  Roots roots() const {
    const char* data = std::getenv("XDG_DATA_HOME");
    return {container(), keychain(), dir_ + "/config", data ? data : dir_ + "/data"};
  }
  std::string applicationId() const { return platform::applicationIdFor(container(), false); }

  // Ends the agents the starts left, each as the desktop ends it (SIGTERM: it
  // saves what it handled), and fails the trial if one carries the shim.
  void endAgents() {
    for (const pid_t pid : agentsOf(container())) {
      if (fileText("/proc/" + std::to_string(pid) + "/maps").find("merova-kill-shim") != std::string::npos)
        fail("the push agent " + std::to_string(pid) + " runs with the kill shim");
      ::kill(pid, SIGTERM);
      for (int i = 0; i < 200 && !gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!gone(pid)) {
        fail("the push agent " + std::to_string(pid) + " did not end on SIGTERM");
        ::kill(pid, SIGKILL);
      }
    }
  }
  std::string logDir() const { return dir_ + "/shim"; }
  void fail(const std::string& why) { failures.push_back(why); }

  // `permission`: the answer to the notification prompt the flag gives, or "ask" for the prompt itself.
  std::vector<std::string> args(bool push, bool fileKeychain, const std::string& permission = "allow") const {
    std::vector<std::string> a{"--base-url",  "https://127.0.0.1:" + std::to_string(store_->port()),
                               "--trust-cert", store_->certificatePath(),
                               "--container",  container(),
                               "--keychain-dir", keychain()};
    if (fileKeychain) a.insert(a.end(), {"--keychain", "file"});
    if (push)
      a.insert(a.end(), {"--push-gateway", "127.0.0.1:" + std::to_string(store_->brokerPort()), "--push-permission",
                         permission});
    return a;
  }

  std::map<std::string, std::string> shimEnv(const std::string& file, long killAt) const {
    return {{"LD_PRELOAD", shim_}, {"MEROVA_KILL_NAME", file}, {"MEROVA_KILL_AT", std::to_string(killAt)},
            {"MEROVA_KILL_LOG", logDir()}};
  }

  std::string trace(const std::string& step) const { return dir_ + "/" + step + ".trace.jsonl"; }

  // A start to the first page and out.
  AppRun plainStart(const std::string& step, bool fileKeychain, const std::map<std::string, std::string>& env = {}) {
    auto a = args(false, fileKeychain);
    a.push_back("--quit-after-load");
    return runApp(a, trace(step), 60, env);
  }

  // A start that registers for pushes, ended once the store knows the device and the main screen is up.
  AppRun registeringStart(const std::string& step, const std::map<std::string, std::string>& env = {},
                          bool fileKeychain = true) {
    AppProcess app(args(true, fileKeychain), trace(step), env);
    if (!app.waitFor("log", {{"line", kRegistered}}, 40).is_null()) {
      holdHandOverFor(env);
      app.waitFor("splash", {{"phase", "removed"}}, 30);
    }
    return app.finish(SIGTERM);
  }

  // For the victim (the start with the shim): queued for the hand-over name, which the app owns once it registered.
  void holdHandOverFor(const std::map<std::string, std::string>& env) {
    if (env.count("LD_PRELOAD")) hold_ = std::make_unique<HandOverHold>(applicationId());
  }
  // After the check right after the kill: the agent may take over.
  void letTheAgentTakeOver() {
    if (hold_) hold_->release();
    hold_.reset();
  }

  // A registering start whose notification prompt is answered with Enter (its default button, allow).
  AppRun promptedStart(const std::string& step, const std::map<std::string, std::string>& env = {}) {
    AppProcess app(args(true, true, "ask"), trace(step), env);
    if (!app.waitFor("alertShown", {{"title", "\"Merova\"에서 알림을 보내고자 합니다."}}).is_null() &&
        !app.waitFor("splash", {{"phase", "removed"}}).is_null() && pressKeyInWindowOf(app.pid(), "Return") &&
        !app.waitFor("log", {{"line", "didRegisterUserNotificationSettings"}}).is_null() &&
        !app.waitFor("log", {{"line", kRegistered}}, 40).is_null())
      holdHandOverFor(env);
    return app.finish(SIGTERM);
  }

  // A registering start that handles one push and keeps its id.
  AppRun handlingStart(const std::string& step, const std::map<std::string, std::string>& env = {}) {
    const std::string handled = container() + "/Library/push-handled";
    const auto before = platform::files::stamp(handled);
    AppProcess app(args(true, true), trace(step), env);
    if (!app.waitFor("log", {{"line", kRegistered}}, 40).is_null() &&
        !app.waitFor("splash", {{"phase", "removed"}}, 30).is_null()) {
      holdHandOverFor(env);
      auto sent = client_->send("POST", "/admin/push/send",
                                json{{"title", "trial"}, {"body", step}, {"all", true}}.dump());
      if (sent.status != 200) fail("the store sent no push: " + sent.body + sent.error);
      // The ids are written a moment after the push; the trace says nothing of it, the file does.
      for (int i = 0; i < 20 && platform::files::stamp(handled) == before; ++i)
        if (!app.waitFor("no such event", {}, 1).is_null()) break;
    }
    return app.finish(SIGTERM);
  }

  // The version check's answer sets a persistent cookie, so a start writes the cookie file.
  bool setVersionCookie(const std::string& value) {
    const std::string line = "merovaLB=" + value + "; Path=/; Max-Age=2592000";
    return client_->send("POST", "/admin/version", json{{"setCookie", line}}.dump()).status == 200;
  }

  bool setSplashVersion(int version) {
    return client_->send("POST", "/admin/splash", json{{"version", version}}.dump()).status == 200;
  }

  // The agent's files as an older version at another place left them: the victim writes them again.
  void moveTheAgentsFiles() {
    const std::string place = std::filesystem::path(MEROVA_SHOP_BINARY).parent_path().string();
    for (const auto& f : ownedFiles()) {
      if (!f.namedByAppId) continue;
      const std::string path = pathOf(f, roots());
      std::string text = fileText(path);
      const std::size_t at = text.find(place);
      if (at == std::string::npos) {
        fail("the start before left no " + f.label + " naming " + place);
        continue;
      }
      text.replace(at, place.size(), "/opt/merova-1.0");
      if (!platform::files::writeAtomically(path, text).ok()) fail("cannot plant the older " + f.label);
    }
  }

  std::vector<std::string> failures;

 private:
  std::unique_ptr<HandOverHold> hold_;
  std::string dir_, shim_;
  std::unique_ptr<StoreProcess> store_;
  merova::store::GObjectPtr<GTlsCertificate> cert_;
  std::unique_ptr<StoreClient> client_;
};

std::optional<std::string> contentOf(const std::string& path) {
  auto r = platform::files::readRegular(path, 64u << 20);
  return r ? r.value() : std::nullopt;
}

long shimCalls(const std::string& logDir) {
  auto text = contentOf(logDir + "/count");
  return text ? std::atol(text->c_str()) : 0;
}

// Every content the victim renamed into place, in order.
std::vector<std::string> renamedContents(const std::string& logDir) {
  std::vector<std::string> all;
  for (int k = 1;; ++k) {
    auto c = contentOf(logDir + "/new-" + std::to_string(k));
    if (!c) return all;
    all.push_back(*c);
  }
}

void checkEveryFile(Installation& in, const std::string& when) {
  for (const auto& f : ownedFiles()) {
    const std::string path = pathOf(f, in.roots());
    auto bytes = contentOf(path);
    if (!bytes) continue;
    if (std::string d = damageOf(f, *bytes); !d.empty()) in.fail(when + ": " + f.label + " (" + f.name + ") " + d);
  }
}

}  // namespace

const std::vector<TrialKind>& trialKinds() {
  static const std::vector<TrialKind> all{
      {"user defaults", "com.merova.shop.plist", Scenario::Registration},
      {"keychain item: device id (file)", "items.plist", Scenario::FirstStart},
      {"keychain item: broker secret (file)", "items.plist", Scenario::Registration},
      {"keychain item: moved to the Secret Service", "items.plist", Scenario::KeyringMove},
      {"cookie file", "cookies.json", Scenario::StartAgain},
      {"push state (push-client.json)", "push-client.json", Scenario::Registration},
      {"handled pushes", "push-handled", Scenario::HandledPush},
      {"push token", "push-token", Scenario::FirstStart},
      {"permission answer (the flag)", "push-permission", Scenario::Registration},
      {"permission answer (the prompt, Enter)", "push-permission", Scenario::Prompted},
      {"new_splash.png", "new_splash.png", Scenario::NewSplash},
      {"push agent's autostart entry (written)", ".PushAgent.desktop", Scenario::AgentMoved},
      {"push agent's autostart entry (removed, background pushes off)", ".PushAgent.desktop", Scenario::AgentOff},
      {"push agent's D-Bus service file (written)", ".PushAgent.service", Scenario::AgentMoved},
      {"push agent's D-Bus service file (removed, background pushes off)", ".PushAgent.service", Scenario::AgentOff},
      {"kill -9 at a random time of a start (file keychain)", "", Scenario::KillAnyTime},
      {"kill -9 at a random time of a start (Secret Service)", "", Scenario::KillAnyTime, true},
  };
  return all;
}

json runTrial(const TrialPlan& plan, const std::string& dir, const std::string& shim) {
  const TrialKind& kind = trialKinds().at(plan.kind);
  Installation in(dir, shim);
  json result{{"calls", 0}, {"killed", false}};
  if (!in.ready()) {
    result["failures"] = in.failures;
    return result;
  }
  std::filesystem::create_directories(in.logDir());

  // The state before: what the victim's write replaces.
  std::string knownDevice;
  auto note = [&](const AppRun& r, const std::string& step) {
    if (!r.finished || r.exitCode != 0) in.fail(step + " did not end normally (" + std::to_string(r.exitCode) + ")");
    if (knownDevice.empty()) knownDevice = r.deviceIdentifier();
  };
  switch (kind.scenario) {
    case Scenario::FirstStart: break;
    case Scenario::StartAgain:
      if (!in.setVersionCookie("before")) in.fail("the store took no cookie");
      note(in.plainStart("before", true), "the start before");
      if (!in.setVersionCookie("victim")) in.fail("the store took no cookie");
      break;
    case Scenario::Registration:
    case Scenario::Prompted: note(in.plainStart("before", true), "the start before"); break;
    case Scenario::KillAnyTime: note(in.plainStart("before", !kind.secretService), "the start before"); break;
    case Scenario::NewSplash:
      note(in.plainStart("before", true), "the start before");
      if (!in.setSplashVersion(2)) in.fail("the store took no new splash version");
      break;
    case Scenario::KeyringMove: note(in.plainStart("before", true), "the start before"); break;
    case Scenario::HandledPush: note(in.handlingStart("before"), "the start before"); break;
    case Scenario::AgentMoved:
      note(in.registeringStart("before"), "the start before");
      in.moveTheAgentsFiles();
      break;
    case Scenario::AgentOff: note(in.registeringStart("before"), "the start before"); break;
  }
  const OwnedFile* target = kind.file.empty() ? nullptr : ownedFile(kind.file);
  const std::string targetPath = target ? pathOf(*target, in.roots()) : "";
  const auto old = target ? contentOf(targetPath) : std::nullopt;
  if (target && target->namedByAppId && !old) in.fail("the start before left no " + target->label);

  // The victim.
  auto env = in.shimEnv(target ? nameOf(*target, in.roots()) : "", target ? plan.killAt : 0);
  AppRun victim;
  bool usesPush = true, fileKeychain = true;
  switch (kind.scenario) {
    case Scenario::FirstStart:
    case Scenario::StartAgain:
    case Scenario::NewSplash:
      usesPush = false;
      victim = in.plainStart("victim", true, env);
      break;
    case Scenario::KeyringMove:
      usesPush = false;
      fileKeychain = false;
      victim = in.plainStart("victim", false, env);
      break;
    case Scenario::Registration:
    case Scenario::AgentMoved: victim = in.registeringStart("victim", env); break;
    case Scenario::AgentOff:
      env["MEROVA_BACKGROUND_PUSHES"] = "off";
      victim = in.registeringStart("victim", env);
      break;
    case Scenario::Prompted: victim = in.promptedStart("victim", env); break;
    case Scenario::HandledPush: victim = in.handlingStart("victim", env); break;
    case Scenario::KillAnyTime: {
      fileKeychain = !kind.secretService;
      if (plan.delayMs < 0) {
        const auto start = std::chrono::steady_clock::now();
        victim = in.registeringStart("victim", env, fileKeychain);
        result["startMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        break;
      }
      AppProcess app(in.args(true, fileKeychain), in.trace("victim"), env);
      // Its output is read meanwhile: a full pipe would hold the app still.
      const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.delayMs);
      while (std::chrono::steady_clock::now() + std::chrono::milliseconds(60) < at) app.waitFor("no such event", {}, 0);
      std::this_thread::sleep_until(at);
      victim = app.finish(SIGKILL);
      break;
    }
  }
  const long calls = shimCalls(in.logDir());
  const bool killed = victim.exitCode == 128 + SIGKILL;
  if (!killed && (!victim.finished || victim.exitCode != 0))
    in.fail("the victim start, not killed, did not end normally (" + std::to_string(victim.exitCode) + ")");
  result["calls"] = calls;
  result["killed"] = killed;
  if (knownDevice.empty()) knownDevice = victim.deviceIdentifier();

  // Right after the kill: the file is the old one or one of the new ones, whole.
  if (target) {
    const auto now = contentOf(targetPath);
    // Absent is the new state once the victim removed the file (a move into the keyring).
    bool known = now == old || (!now && platform::files::exists(in.logDir() + "/removed"));
    for (const auto& c : renamedContents(in.logDir())) known = known || now == c;
    if (!known) in.fail("after the kill: " + kind.file + " holds neither the old content nor a new one");
  }
  checkEveryFile(in, "after the kill");
  in.letTheAgentTakeOver();

  // The next start.
  AppRun next;
  if (usesPush) {
    auto a = in.args(true, fileKeychain);
    a.push_back("--quit-after-load");
    next = runApp(a, in.trace("next"), 60);
  } else {
    next = in.plainStart("next", fileKeychain);
  }
  if (!next.finished || next.exitCode != 0)
    in.fail("the next start did not end normally (" + std::to_string(next.exitCode) + "): " +
            next.stderrText.substr(0, 400));
  // The agent the next start left writes no more; what it wrote is checked too.
  in.endAgents();
  checkEveryFile(in, "after the next start");
  const Roots roots = in.roots();
  for (const auto& dirOf : {roots.container, roots.keychain, roots.config, roots.data})
    for (const auto& stray : temporaryFilesUnder(dirOf, roots)) in.fail("after the next start: left " + stray);
  const std::string device = next.deviceIdentifier();
  if (device.empty()) in.fail("the next start logged no device id");
  else if (!knownDevice.empty() && device != knownDevice)
    in.fail("the device id changed: " + knownDevice + " became " + device);
  result["failures"] = in.failures;
  return result;
}

}  // namespace crash
