// soak-bench: the real app against the demo store (with its broker) for a
// long run, as a busy user would keep it: a click on a link every 2 s, a
// push every 5 s (dismissed once on screen), an address from outside every
// 30 s (a second start hands it over). Each minute: the resident size of the
// UI process and of WebKit's processes, the UI process's descriptors and
// threads, and whether the window still repaints after a navigation. The
// table is Markdown, for docs/reliability.md; the growth over the last 20
// minutes is the figure to watch.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DesktopInput.h"
#include "ProcessSample.h"
#include "ScreenDifference.h"
#include "StoreProcess.h"
#include "TraceFollower.h"
#include "platform/settings/Checks.h"
#include "platform/settings/Fills.h"
#include "platform/settings/Report.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace merova::store::test;

const std::string kHome = "/estore/kr/ko";
// Window coordinates (the window is 375 x 667) of the links clicked: the first
// product card of the home page, and the header's logo, which leads home from every page.
constexpr int kProductX = 98, kProductY = 400;
constexpr int kLogoX = 60, kLogoY = 40;
// The 확인 of the notification popup the first start shows.
constexpr int kPopupConfirmX = 187, kPopupConfirmY = 458;
// A window repaints when this share of its pixels changed after a navigation to another page.
constexpr double kRepaintShare = 0.005;
constexpr double kGrowthGoal = 0.05;

int fail(const std::string& why) {
  std::fprintf(stderr, "soak-bench: %s\n", why.c_str());
  return 1;
}

// Runs the app with stdin from /dev/null and stderr into `errFile`.
pid_t spawnApp(const std::vector<std::string>& args, const std::string& errFile) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int in = ::open("/dev/null", O_RDONLY);
  const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in >= 0) ::dup2(in, 0);
  if (err >= 0) ::dup2(err, 2);
  std::vector<char*> argv{const_cast<char*>(MEROVA_BENCH_APP)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The exit code, or nullopt when the process was still running at the deadline (it is killed then).
std::optional<int> waitForExit(pid_t pid, std::chrono::seconds deadline) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

struct Minute {
  int minute = 0;
  soak::ProcessFigures ui, web, network;
  std::optional<double> repaint;  // the changed share, nullopt when no screenshot could be compared
  long navigations = 0, pushes = 0, links = 0;
};

double growth(double from, double to) { return from > 0 ? (to - from) / from : 0; }

class Soak {
 public:
  Soak(StoreProcess& store, StoreClient& client, std::string work)
      : store_(store), client_(client), work_(std::move(work)), trace_(work_ + "/app.trace.jsonl") {
    base_ = "https://127.0.0.1:" + std::to_string(store_.port());
    args_ = {"--base-url", base_, "--trust-cert", store_.certificatePath(), "--container", work_ + "/app",
             "--keychain-dir", work_ + "/keychain", "--push-gateway", "127.0.0.1:" + std::to_string(store_.brokerPort()),
             "--push-permission", "allow"};
  }
  ~Soak() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Soak(const Soak&) = delete;
  Soak& operator=(const Soak&) = delete;

  // The app up on its start page, its push token at the store, its window focused.
  std::string start() {
    auto all = args_;
    all.insert(all.end(), {"--trace", work_ + "/app.trace.jsonl"});
    pid_ = spawnApp(all, work_ + "/app.log");
    if (pid_ <= 0) return "the app did not start";
    if (!waitUntil([&] { return !pushId_.empty() && tokenSaved_; }, 60)) return "the app did not register at the broker";
    if (!waitUntil([&] { return splashGone_ && !lastFinished_.empty(); }, 60)) return "the start page did not finish";
    if (!focusWindowOf(pid_)) return "cannot focus the app's window (xdotool)";
    // The first start's notification popup covers the page until its 확인.
    if (waitUntil([&] { return popupsShown_ > 0; }, 15)) {
      clickInWindowOf(pid_, kPopupConfirmX, kPopupConfirmY);
      if (!waitUntil([&] { return popupsClosed_ > 0; }, 10)) return "the notification popup did not close";
    }
    return "";
  }

  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  // A click on a link to another page than the one shown.
  void navigate() {
    ++navigations_;
    const bool clicked = onHome() ? clickInWindowOf(pid_, kProductX, kProductY) : clickInWindowOf(pid_, kLogoX, kLogoY);
    if (!clicked) std::fprintf(stderr, "soak-bench: a click did not reach the window (xdotool)\n");
  }

  // A push to the app; an alert it raises is dismissed with Escape, as a user would.
  void push() {
    const long delivered = deliveries_, shown = alertsShown_, dismissed = dismissals_;
    const json message = {{"title", "soak " + std::to_string(pushes_ + 1)}, {"body", "soak"}, {"token", pushId_}};
    if (client_.send("POST", "/admin/push/send", message.dump()).status != 200) return;
    ++pushes_;
    if (!waitUntil([&] { return deliveries_ > delivered; }, 10)) return;
    if (!waitUntil([&] { return alertsShown_ > shown; }, 5)) return;
    pressKeyInWindowOf(pid_, "Escape");
    waitUntil([&] { return dismissals_ > dismissed; }, 5);
  }

  // A second start with an address of the app's scheme: it hands the address over and ends.
  void deepLink() {
    const std::string address =
        "merovaostan://127.0.0.1:" + std::to_string(store_.port()) + kHome + "/product/10002?soak=" + std::to_string(links_ + 1);
    auto all = args_;
    all.insert(all.end(), {"--trace", work_ + "/second.trace.jsonl", address});
    const pid_t second = spawnApp(all, work_ + "/second.log");
    if (second > 0 && waitForExit(second, std::chrono::seconds(30)) == 0) ++links_;
  }

  // The figures of this minute; the repaint check is this tick's navigation.
  Minute sample(int minute) {
    pump();
    Minute m;
    m.minute = minute;
    m.ui = soak::figuresOf(pid_);
    m.web = soak::sumOf(soak::descendantsNamed(pid_, "WebKitWebProces"));
    m.network = soak::sumOf(soak::descendantsNamed(pid_, "WebKitNetworkPr"));
    const std::string before = work_ + "/before.png", after = work_ + "/after.png";
    const long loads = loadsFinished_;
    if (!screenshotOfWindowOf(pid_, before)) std::fprintf(stderr, "soak-bench: no screenshot of the window (import)\n");
    else {
      navigate();
      // The page finished and a few frames later on screen.
      if (waitUntil([&] { return loadsFinished_ > loads; }, 10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        if (screenshotOfWindowOf(pid_, after)) m.repaint = soak::changedShare(before, after);
      }
    }
    m.navigations = navigations_;
    m.pushes = pushes_;
    m.links = links_;
    return m;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitForExit(pid_, std::chrono::seconds(30));
    pid_ = -1;
  }

  void pump() {
    for (const auto& e : trace_.next()) {
      const std::string kind = e.value("event", "");
      if (kind == "load" && e.value("phase", "") == "finished") {
        lastFinished_ = e.value("url", "");
        ++loadsFinished_;
      } else if (kind == "push" && e.contains("registered")) {
        const std::string topic = e.value("registered", "");
        if (topic.rfind("merova/push/", 0) == 0) pushId_ = topic.substr(12);
      } else if (kind == "log" && e.value("line", "") == "push token saved: success 0000 registered") {
        tokenSaved_ = true;
      } else if (kind == "splash" && e.value("phase", "") == "removed") {
        splashGone_ = true;
      } else if (kind == "delivery") {
        ++deliveries_;
        ++routes_[e.value("route", "?")];
      } else if (kind == "alertShown") {
        ++alertsShown_;
      } else if (kind == "dismissed") {
        ++dismissals_;
      } else if (kind == "popup") {
        ++(e.value("phase", "") == "shown" ? popupsShown_ : popupsClosed_);
      } else if (kind == "app" && e.value("phase", "") == "openURL") {
        ++linksOpened_;
      }
    }
  }

  void summary() const {
    std::printf("\nclicks on links: %ld, main-frame loads finished: %ld; pushes sent: %ld, delivered: %ld (", navigations_,
                loadsFinished_, pushes_, deliveries_);
    bool first = true;
    for (const auto& [route, n] : routes_) {
      std::printf("%s%s %ld", first ? "" : ", ", route.c_str(), n);
      first = false;
    }
    std::printf("), alerts shown: %ld, dismissed: %ld; addresses handed over: %ld, opened: %ld\n", alertsShown_,
                dismissals_, links_, linksOpened_);
  }

 private:
  bool onHome() const {
    const std::string home = base_ + kHome;
    if (lastFinished_.rfind(home, 0) != 0) return false;
    const std::string rest = lastFinished_.substr(home.size());
    return rest.empty() || rest[0] == '?' || rest == "/";
  }

  bool waitUntil(const std::function<bool()>& done, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      pump();
      if (done()) return true;
      if (Clock::now() > until || !running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  StoreProcess& store_;
  StoreClient& client_;
  std::string work_, base_;
  std::vector<std::string> args_;
  soak::TraceFollower trace_;
  pid_t pid_ = -1;
  std::string pushId_, lastFinished_;
  bool tokenSaved_ = false, splashGone_ = false;
  long navigations_ = 0, pushes_ = 0, links_ = 0, linksOpened_ = 0;
  long popupsShown_ = 0, popupsClosed_ = 0;
  long loadsFinished_ = 0, deliveries_ = 0, alertsShown_ = 0, dismissals_ = 0;
  std::map<std::string, long> routes_;
};

// The next slot of a period after now: a late tick is not made up with a burst.
void advance(Clock::time_point& next, std::chrono::milliseconds period) {
  const auto now = Clock::now();
  do next += period;
  while (next <= now);
}

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

void printTable(const std::vector<Minute>& minutes) {
  std::printf("| minute | UI RSS MB | web RSS MB | network RSS MB | UI fds | UI threads | web threads | repaints (changed) "
              "| clicks | pushes | deep links |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|\n");
  for (const auto& m : minutes) {
    char repaint[32] = "no screenshot";
    if (m.repaint) std::snprintf(repaint, sizeof repaint, "%s (%.1f%%)", *m.repaint >= kRepaintShare ? "yes" : "NO", *m.repaint * 100);
    std::printf("| %d | %.1f | %.1f | %.1f | %d | %d | %d | %s | %ld | %ld | %ld |\n", m.minute, mb(m.ui.rssKb),
                mb(m.web.rssKb), mb(m.network.rssKb), m.ui.fds, m.ui.threads, m.web.threads, repaint, m.navigations,
                m.pushes, m.links);
  }
}

// Growth from minute `from` to the last; true when every resident size stayed within the goal.
bool printGrowth(const std::vector<Minute>& minutes, std::size_t from) {
  const Minute &a = minutes[from], &b = minutes.back();
  const double ui = growth(a.ui.rssKb, b.ui.rssKb), web = growth(a.web.rssKb, b.web.rssKb),
               net = growth(a.network.rssKb, b.network.rssKb);
  std::printf("\ngrowth from minute %d to %d: UI RSS %+.1f%%, web RSS %+.1f%%, network RSS %+.1f%%, UI fds %+d, UI threads %+d, "
              "web threads %+d (goal: RSS under %+.0f%%)\n",
              a.minute, b.minute, ui * 100, web * 100, net * 100, b.ui.fds - a.ui.fds, b.ui.threads - a.ui.threads,
              b.web.threads - a.web.threads, kGrowthGoal * 100);
  return ui < kGrowthGoal && web < kGrowthGoal && net < kGrowthGoal;
}

const platform::settings::Program kProgram{
    .name = "soak-bench",
    .summary = "soak-bench: the app against the demo store for a long run of clicks, pushes and addresses; "
               "its memory, descriptors, threads and repaints each minute",
    .exitStatuses = {{0, "when the run lasted and every resident size grew less than 5% over its last 20 minutes"},
                     {1, "when the store or the app failed, a repaint check failed, or a size grew 5% or more"},
                     {2, "for bad options"}},
    .errorHint = " (see --help)",
};

}  // namespace

int main(int argc, char** argv) {
  double minutes = 30;
  platform::settings::Registry settings;
  settings.add({.flag = "--minutes",
                .variable = "SOAK_MINUTES",
                .type = "N",
                .defaultValue = platform::settings::numberText(minutes),
                .help = "how long the run lasts, in minutes",
                .check = platform::settings::numberFrom(1.0, 1440.0),
                .fill = platform::settings::intoNumber(minutes)});
  if (const auto status = platform::settings::report(
          platform::settings::read(settings, kProgram, std::vector<std::string>(argv + 1, argv + argc)), kProgram))
    return *status;
  // A display and a session bus of our own when the shell has none.
  if (!std::getenv("MEROVA_SOAK_WRAPPED")) {
    ::setenv("MEROVA_SOAK_WRAPPED", "1", 1);
    std::vector<char*> args{const_cast<char*>(MEROVA_BENCH_DISPLAY_WRAPPER), argv[0]};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    return fail("cannot run under " MEROVA_BENCH_DISPLAY_WRAPPER);
  }

  TempDir dir;
  StoreProcess store(dir.path() + "/store", StartOptions{{"--broker-port", "0"}});
  if (!store.running()) return fail("the store did not start: " + store.startupError());
  if (store.brokerPort() == 0) return fail("the store runs no broker");
  auto cert = certificateFromFile(store.certificatePath());
  StoreClient client(store, cert.get());
  // The page's push-consent popup answers by itself, so that it never covers the links.
  if (client.send("POST", "/admin/settings", json({{"pushConsent", "agree"}}).dump()).status != 200)
    return fail("the store refused its settings");

  Soak soak(store, client, dir.path());
  if (const std::string error = soak.start(); !error.empty()) return fail(error);

  using std::chrono::milliseconds;
  const auto begin = Clock::now();
  const auto end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
  // Pushes and addresses fall between the clicks, which come on even seconds.
  auto nextClick = begin + milliseconds(2000), nextPush = begin + milliseconds(5500), nextLink = begin + milliseconds(31000);
  auto nextMinute = begin + milliseconds(60000);
  std::vector<Minute> table{soak.sample(0)};
  std::fprintf(stderr, "soak-bench: minute 0 of %g\n", minutes);
  bool repaints = table.back().repaint.value_or(0) >= kRepaintShare;
  while (Clock::now() < end) {
    const auto due = std::min({nextClick, nextPush, nextLink, nextMinute});
    std::this_thread::sleep_until(due);
    soak.pump();
    if (!soak.running()) return fail("the app ended during the run");
    const auto now = Clock::now();
    if (now >= nextMinute) {
      table.push_back(soak.sample(static_cast<int>(table.size())));
      repaints = repaints && table.back().repaint.value_or(0) >= kRepaintShare;
      std::fprintf(stderr, "soak-bench: minute %zu of %g\n", table.size() - 1, minutes);
      advance(nextMinute, milliseconds(60000));
      // The sample navigated: the click due now is done.
      if (nextClick <= Clock::now() + milliseconds(1000)) advance(nextClick, milliseconds(2000));
    } else if (now >= nextClick) {
      soak.navigate();
      advance(nextClick, milliseconds(2000));
    } else if (now >= nextPush) {
      soak.push();
      advance(nextPush, milliseconds(5000));
    } else if (now >= nextLink) {
      soak.deepLink();
      advance(nextLink, milliseconds(30000));
    }
  }
  soak.stop();

  printTable(table);
  soak.summary();
  // The first minutes fill WebKit's caches; the growth that matters is over the last 20.
  const std::size_t from = table.size() > 21 ? table.size() - 21 : std::min<std::size_t>(1, table.size() - 1);
  const bool bounded = printGrowth(table, from);
  if (!repaints) return fail("the window did not repaint after a navigation in every minute");
  return bounded ? 0 : 1;
}
