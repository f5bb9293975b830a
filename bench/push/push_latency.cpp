// push-bench: how long a push takes from the store's send to the app's
// alert on screen, next to a plain MQTT subscriber of the same broker in
// the same run. The subscriber is the floor (broker, TLS, the store's send);
// the ratio is what the app adds: parsing, the message look-up at the push
// service, the alert.
#include <errno.h>
#include <fcntl.h>
#include <mosquitto.h>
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
#include <thread>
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

// The order of the arguments matters: the result is negative when b lies before a.
double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The app with its trace on a pipe, read by a thread of its own: each line
// is stamped the moment it is written, whatever the bench is doing then (the
// plain subscriber's messages are stamped the same way, on libmosquitto's
// thread), and not when the bench next looks.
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
    reader_ = std::thread([this, fd = fds[0]] { read(fd); });
  }
  ~App() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // The app's end closes the pipe, and that ends the reader.
    if (reader_.joinable()) reader_.join();
  }
  pid_t pid() const { return pid_; }
  // Where the next search starts; and the app's own time ("t", ms) of the
  // first event of `kind` with `key` between two such places.
  std::size_t mark() const { return line_; }
  void rewind(std::size_t to) { line_ = to; }
  std::optional<double> timeOf(std::size_t from, std::size_t to, const std::string& kind, const std::string& key,
                               const std::string& containing = "") {
    std::lock_guard lock(mutex_);
    for (std::size_t i = from; i < to && i < lines_.size(); ++i) {
      const json& event = lines_[i].first;
      if (event.value("event", "") != kind || !event.contains(key)) continue;
      if (!containing.empty() &&
          (!event[key].is_string() || event[key].get<std::string>().find(containing) == std::string::npos))
        continue;
      return event.value("t", 0.0);
    }
    return std::nullopt;
  }

  // The first event from now on whose fields include `match`, with the moment it was written; nullopt at the deadline.
  std::optional<std::pair<json, Clock::time_point>> next(const std::string& kind, const json& match, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock lock(mutex_);
    for (;;) {
      for (; line_ < lines_.size(); ++line_) {
        const auto& [event, at] = lines_[line_];
        if (event.value("event", "") != kind) continue;
        bool all = true;
        for (const auto& [k, v] : match.items()) all = all && event.contains(k) && event[k] == v;
        if (all) return lines_[line_++];
      }
      if (ended_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
  }

 private:
  void read(int fd) {
    std::string partial;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      const auto at = Clock::now();
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      partial.append(buffer, static_cast<std::size_t>(n));
      std::lock_guard lock(mutex_);
      for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
        auto event = json::parse(partial.substr(0, end), nullptr, false);
        if (!event.is_discarded()) lines_.emplace_back(std::move(event), at);
      }
      changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::vector<std::pair<json, Clock::time_point>> lines_;
  std::size_t line_ = 0;  // the bench's thread only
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
// Takes a copy because it sorts, and needs at least one value. A quantile is the element at index
// q times the count, cut to a whole number: of 20 values the median is index 10 and p90 index 18.
// The min() keeps the index inside the list.
Stats statsOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
  return {v.front(), at(0.5), at(0.9)};
}

// 32 random bytes as two digits each give 64 characters; b has room for two digits and the
// terminator.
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

// CPU time (user and system, seconds) of a process and of its main thread, from /proc.
struct Cpu {
  double process = 0, mainThread = 0;
};
double cpuSecondsIn(const std::string& statFile) {
  FILE* f = std::fopen(statFile.c_str(), "r");
  if (!f) return 0;
  char line[2048];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!read) return 0;
  // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th, stime the 15th.
  const char* rest = std::strrchr(line, ')');
  unsigned long long utime = 0, stime = 0;
  if (!rest || std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
    return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
Cpu cpuOf(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  return {cpuSecondsIn(proc + "/stat"), cpuSecondsIn(proc + "/task/" + std::to_string(pid) + "/stat")};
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
  int settleMs = 100;
  int backlog = 1000;
  platform::settings::Registry settings;
  settings.add({.flag = "--rounds",
                .type = "N",
                .defaultValue = platform::settings::numberText(rounds),
                .help = "rounds, each sends one push to the plain subscriber and one to the app",
                .check = platform::settings::numberFrom(1, 100000),
                .fill = platform::settings::intoNumber(rounds)});
  settings.add({.flag = "--settle",
                .type = "MS",
                .defaultValue = platform::settings::numberText(settleMs),
                .help = "the pause after an alert has gone, before the next round's sends",
                .check = platform::settings::numberFrom(0, 10000),
                .fill = platform::settings::intoNumber(settleMs)});
  settings.add({.flag = "--backlog",
                .type = "N",
                .defaultValue = platform::settings::numberText(backlog),
                .help = "pushes sent while the app is closed, after the rounds; the UI process's CPU while its next "
                        "start takes them (0: none)",
                .check = platform::settings::numberFrom(0, 100000),
                .fill = platform::settings::intoNumber(backlog)});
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
  const std::vector<std::string> appArgs{"--base-url",        base,
                                         "--trust-cert",      store.certificatePath(),
                                         "--container",       dir.path() + "/app",
                                         "--keychain-dir",    dir.path() + "/keychain",
                                         "--push-gateway",    "127.0.0.1:" + std::to_string(brokerPort),
                                         "--push-permission", "allow"};
  auto app = std::make_unique<App>(appArgs);
  auto registered = app->next("push", json::object(), 60);
  if (!registered) return fail("the app did not register at the broker");
  const std::string topic = registered->first.value("registered", "");
  const std::string appId = topic.substr(topic.rfind('/') + 1);
  // The page's load and the token's registration come in either order, the load maybe before the subscription.
  if (!app->next("log", {{"line", "push token saved: success 0000 registered"}}, 60))
    return fail("the app did not register its token at the store");
  const std::size_t tokenAt = app->mark();
  app->rewind(0);
  if (!app->next("load", {{"phase", "finished"}}, 60)) return fail("the app did not finish its start page");
  app->rewind(std::max(app->mark(), tokenAt));
  // An alert is only an alert while the user looks at the window.
  if (!focusWindowOf(app->pid())) return fail("cannot focus the app's window (xdotool)");

  std::vector<double> plainMs, appMs, deliveryMs, lookUpMs, backMs, alertMs, inAppMs, inBenchMs, buildMs;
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
      const std::size_t before = app->mark();
      auto delivered = app->next("delivery", json::object(), timeout);
      if (!delivered) return fail("the app got nothing");
      if (delivered->first.value("route", "") != "application")
        return fail("the push became a notification: the window was not active");
      if (until == "alertShown") {
        auto shown = app->next("alertShown", json::object(), timeout);
        if (!shown) {
          std::fprintf(stderr, "push-bench: no alert came; measuring to the delivery instead\n");
          until = "delivery";
        } else {
          appMs.push_back(msBetween(sent, shown->second));
          // Where the app's time went, by its own clock: the hand-over from
          // the push thread, the look-up, the hop back, the alert's making.
          const std::size_t after = app->mark();
          const auto arrived = app->timeOf(before, after, "delivery", "route");
          const auto answered = app->timeOf(before, after, "http", "url", "/messages/");
          const auto asked = app->timeOf(before, after, "push", "alert");
          const auto drawn = app->timeOf(before, after, "alertShown", "title");
          const auto presented = app->timeOf(before, after, "present", "presenter");
          deliveryMs.push_back(msBetween(sent, delivered->second));
          if (arrived && answered && asked && drawn) {
            lookUpMs.push_back(*answered - *arrived);
            backMs.push_back(*asked - *answered);
            alertMs.push_back(*drawn - *asked);
            inAppMs.push_back(*drawn - *arrived);
            if (presented) buildMs.push_back(*drawn - *presented);
            inBenchMs.push_back(msBetween(delivered->second, shown->second));
          }
          // Gone, its animation over, before the next round: a presentation
          // during a dismissal waits for it, and that wait is not the push's.
          if (!pressKeyInWindowOf(app->pid(), "Escape") || !app->next("dismissed", json::object(), timeout))
            return fail("the alert did not go");
          // And the window under it painted again and idle: a push does not
          // come the instant an alert goes, and the repaint is not the push's.
          std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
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
  if (!lookUpMs.empty()) {
    std::printf(
        "the app's time, medians: to its delivery %.2f ms (bench clock); then by the app's clock: "
        "look-up %.2f, back to the main loop %.2f, the alert %.2f\n",
        statsOf(deliveryMs).median, statsOf(lookUpMs).median, statsOf(backMs).median, statsOf(alertMs).median);
    std::printf("delivery to alert: %.2f ms by the app's clock, %.2f ms by the bench's\n", statsOf(inAppMs).median,
                statsOf(inBenchMs).median);
    if (!buildMs.empty()) std::printf("of the alert, its card's making: %.2f ms\n", statsOf(buildMs).median);
  }
  std::fflush(stdout);
  if (backlog > 0) {
    const std::string appToken = appId;
    app.reset();  // the app is closed: what is sent now waits at the broker
    for (int n = 0; n < backlog; ++n) {
      const json message = {{"title", "밀린 " + std::to_string(n)}, {"body", "백로그"}, {"token", appToken}};
      if (client.send("POST", "/admin/push/send", message.dump()).status != 200)
        return fail("the store refused a backlog send");
    }
    // The backlog's start against one without a backlog, over the same time from the launch.
    const auto started = Clock::now();
    app = std::make_unique<App>(appArgs);
    auto done = app->next("pushBroker", {{"phase", "backlog"}}, 120);
    if (!done) return fail("the backlog never ended in its summary");
    const Cpu withBacklog = cpuOf(app->pid());
    const double seconds = msBetween(started, Clock::now()) / 1000;
    app.reset();
    app = std::make_unique<App>(appArgs);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Cpu without = cpuOf(app->pid());
    app.reset();
    std::printf("backlog of %d: %zu notifications and %zu in the summary, %.1f s from the launch to the summary\n",
                backlog, done->first.value("shown", std::size_t{0}), done->first.value("summarized", std::size_t{0}),
                seconds);
    std::printf(
        "UI process CPU over that time: %.2f s (its main thread %.2f s); a start without a backlog: "
        "%.2f s (%.2f s); the backlog's own: %.2f s (%.2f s)\n",
        withBacklog.process, withBacklog.mainThread, without.process, without.mainThread,
        withBacklog.process - without.process, withBacklog.mainThread - without.mainThread);
  }
  mosquitto_lib_cleanup();
  return 0;
}
