// push-bench: how long a push takes from the store's send to the app's
// alert on screen, next to a plain MQTT subscriber of the same broker in
// the same run. The subscriber is the floor (broker, TLS, the store's send);
// the ratio is what the app adds: parsing, the message look-up at the push
// service, the alert.
#include <fcntl.h>
#include <mosquitto.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "DesktopInput.h"
#include "StoreProcess.h"
#include "platform/settings/Checks.h"
#include "platform/settings/Fills.h"
#include "platform/settings/Report.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace merova::store::test;

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The app with its trace on a pipe: each line is seen the moment it is written.
class App {
 public:
  App(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 3);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 2);
      std::vector<char*> argv{const_cast<char*>(MEROVA_BENCH_APP)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(const_cast<char*>("--trace"));
      argv.push_back(const_cast<char*>("/dev/fd/3"));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~App() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  pid_t pid() const { return pid_; }

  // The first event from now on whose fields include `match`, with the moment it was read; nullopt at the deadline.
  std::optional<std::pair<json, Clock::time_point>> next(const std::string& kind, const json& match, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
      for (; line_ < lines_.size(); ++line_) {
        const auto& [event, at] = lines_[line_];
        if (event.value("event", "") != kind) continue;
        bool all = true;
        for (const auto& [k, v] : match.items()) all = all && event.contains(k) && event[k] == v;
        if (all) return lines_[line_++];
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || fd_ < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      const auto at = Clock::now();
      if (n <= 0) {
        ::close(fd_);
        fd_ = -1;
        continue;
      }
      partial_.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1)) {
        auto event = json::parse(partial_.substr(0, end), nullptr, false);
        if (!event.is_discarded()) lines_.emplace_back(std::move(event), at);
      }
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string partial_;
  std::vector<std::pair<json, Clock::time_point>> lines_;
  std::size_t line_ = 0;
};

// The floor: an MQTT client of the same broker, subscribed as a device is.
class PlainSubscriber {
 public:
  // Signed in as a device is: user name = push id, password = its registered secret.
  PlainSubscriber(std::uint16_t port, const std::string& caFile, const std::string& id, const std::string& secret) {
    m_ = mosquitto_new(id.c_str(), true, this);
    mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_tls_set(m_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_username_pw_set(m_, id.c_str(), secret.c_str());
    topic_ = "merova/push/" + id;
    mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<PlainSubscriber*>(self)->topic_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* obj, int, int, const int*) {
      auto* self = static_cast<PlainSubscriber*>(obj);
      std::lock_guard lock(self->mutex_);
      self->subscribed_ = true;
      self->changed_.notify_all();
    });
    mosquitto_message_callback_set(m_, [](mosquitto*, void* obj, const mosquitto_message*) {
      auto* self = static_cast<PlainSubscriber*>(obj);
      const auto at = Clock::now();
      std::lock_guard lock(self->mutex_);
      self->arrivals_.push_back(at);
      self->changed_.notify_all();
    });
    mosquitto_loop_start(m_);
    mosquitto_connect_async(m_, "127.0.0.1", port, 60);
  }
  ~PlainSubscriber() {
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, true);
    mosquitto_destroy(m_);
  }
  bool subscribed() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return subscribed_; });
  }
  // The arrival of message number `n` (0-based).
  std::optional<Clock::time_point> arrival(std::size_t n, double seconds) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return arrivals_.size() > n; }))
      return std::nullopt;
    return arrivals_[n];
  }

 private:
  mosquitto* m_;
  std::string topic_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool subscribed_ = false;
  std::vector<Clock::time_point> arrivals_;
};

struct Stats {
  double min, median, p90;
};
Stats statsOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
  return {v.front(), at(0.5), at(0.9)};
}

std::string randomHex() {
  std::random_device device;
  std::string out;
  for (int i = 0; i < 32; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", device() & 0xff);
    out += b;
  }
  return out;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "push-bench: %s\n", why.c_str());
  return 1;
}

const platform::settings::Program kProgram{
    .name = "push-bench",
    .summary = "push-bench: a push's time from the store's send to the app's alert, next to a plain subscriber's",
    .exitStatuses = {{0, "when every round was measured"},
                     {1, "when the store, the broker, the app or a round failed (one line on stderr says which)"},
                     {2, "for bad options"}},
    .errorHint = " (see --help)",
};

}  // namespace

int main(int argc, char** argv) {
  // The app measured here starts no push agent of its own (unless the caller asks for one).
  setenv("MEROVA_BACKGROUND_PUSHES", "off", 0);
  int rounds = 20;
  double timeout = 15;
  platform::settings::Registry settings;
  settings.add({.flag = "--rounds",
                .type = "N",
                .defaultValue = platform::settings::numberText(rounds),
                .help = "rounds, each sends one push to the plain subscriber and one to the app",
                .check = platform::settings::numberFrom(1, 100000),
                .fill = platform::settings::intoNumber(rounds)});
  settings.add({.flag = "--timeout",
                .type = "SECONDS",
                .defaultValue = platform::settings::numberText(timeout),
                .help = "how long one delivery may take before the run fails",
                .check = platform::settings::numberFrom(0.0, 3600.0),
                .fill = platform::settings::intoNumber(timeout)});
  if (const auto status = platform::settings::report(
          platform::settings::read(settings, kProgram, std::vector<std::string>(argv + 1, argv + argc)), kProgram))
    return *status;
  // A display and a session bus of our own when the shell has none.
  if (!std::getenv("MEROVA_PUSH_BENCH_WRAPPED") &&
      (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))) {
    ::setenv("MEROVA_PUSH_BENCH_WRAPPED", "1", 1);
    std::vector<char*> args{const_cast<char*>(MEROVA_BENCH_DISPLAY_WRAPPER), argv[0]};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    return fail("cannot run under " MEROVA_BENCH_DISPLAY_WRAPPER);
  }
  mosquitto_lib_init();

  TempDir dir;
  StoreProcess store(dir.path() + "/store", StartOptions{{"--broker-port", "0"}});
  if (!store.running()) return fail("the store did not start: " + store.startupError());
  auto cert = certificateFromFile(store.certificatePath());
  StoreClient client(store, cert.get());
  // The broker's port is in the store's configuration of it.
  std::uint16_t brokerPort = 0;
  {
    FILE* conf = std::fopen((dir.path() + "/store/broker/mosquitto.conf").c_str(), "r");
    char line[512];
    while (conf && std::fgets(line, sizeof line, conf))
      if (std::sscanf(line, "listener %hu", &brokerPort) == 1) break;
    if (conf) std::fclose(conf);
  }
  if (brokerPort == 0) return fail("no broker port in the store's broker configuration");

  const std::string plainId = randomHex(), plainSecret = randomHex();
  if (client.send("POST", "/pushapi/v1/broker-credential", json({{"pushId", plainId}, {"secret", plainSecret}}).dump())
          .status != 200)
    return fail("the plain subscriber's credential was refused at the store");
  PlainSubscriber plain(brokerPort, store.certificatePath(), plainId, plainSecret);
  if (!plain.subscribed()) return fail("the plain subscriber was not subscribed");
  if (client.send("POST", "/pushapi/v1/register", json({{"deviceId", "bench-plain"}, {"token", plainId}}).dump()).status != 200)
    return fail("the plain subscriber could not register at the store");

  const std::string base = "https://127.0.0.1:" + std::to_string(store.port());
  App app({"--base-url", base, "--trust-cert", store.certificatePath(), "--container", dir.path() + "/app",
           "--keychain-dir", dir.path() + "/keychain", "--push-gateway", "127.0.0.1:" + std::to_string(brokerPort),
           "--push-permission", "allow"});
  auto registered = app.next("push", json::object(), 60);
  if (!registered) return fail("the app did not register at the broker");
  const std::string topic = registered->first.value("registered", "");
  const std::string appId = topic.substr(topic.rfind('/') + 1);
  if (!app.next("log", {{"line", "push token saved: success 0000 registered"}}, 60) ||
      !app.next("load", {{"phase", "finished"}}, 60))
    return fail("the app did not reach its start page with its token at the store");
  // An alert is only an alert while the user looks at the window.
  if (!focusWindowOf(app.pid())) return fail("cannot focus the app's window (xdotool)");

  std::vector<double> plainMs, appMs;
  std::string until = "alertShown";
  std::size_t plainCount = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const bool plainFirst = r % 2 == 0;
      const bool toPlain = (k == 0) == plainFirst;
      const json message = {{"title", "벤치 " + std::to_string(r)}, {"body", "지연 측정"},
                            {"token", toPlain ? plainId : appId}};
      const auto sent = Clock::now();
      const auto reply = client.send("POST", "/admin/push/send", message.dump());
      if (reply.status != 200) return fail("the store refused the send: " + reply.body);
      if (toPlain) {
        auto at = plain.arrival(plainCount++, timeout);
        if (!at) return fail("the plain subscriber got nothing");
        plainMs.push_back(msBetween(sent, *at));
        continue;
      }
      auto delivered = app.next("delivery", json::object(), timeout);
      if (!delivered) return fail("the app got nothing");
      if (delivered->first.value("route", "") != "application")
        return fail("the push became a notification: the window was not active");
      if (until == "alertShown") {
        auto shown = app.next("alertShown", json::object(), timeout);
        if (!shown) {
          std::fprintf(stderr, "push-bench: no alert came; measuring to the delivery instead\n");
          until = "delivery";
        } else {
          appMs.push_back(msBetween(sent, shown->second));
          // Gone, its animation over, before the next round: a presentation
          // during a dismissal waits for it, and that wait is not the push's.
          if (!pressKeyInWindowOf(app.pid(), "Escape") || !app.next("dismissed", json::object(), timeout))
            return fail("the alert did not go");
          continue;
        }
      }
      appMs.push_back(msBetween(sent, delivered->second));
    }
  }
  const Stats p = statsOf(plainMs), a = statsOf(appMs);
  std::printf("rounds: %d, app measured to: %s\n", rounds, until.c_str());
  std::printf("%-18s %8s %8s %8s\n", "", "min ms", "median", "p90");
  std::printf("%-18s %8.1f %8.1f %8.1f\n", "plain subscriber", p.min, p.median, p.p90);
  std::printf("%-18s %8.1f %8.1f %8.1f\n", "merova-shop", a.min, a.median, a.p90);
  std::printf("ratio of medians (app / plain): %.2f\n", a.median / p.median);
  mosquitto_lib_cleanup();
  return 0;
}
