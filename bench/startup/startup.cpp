// startup-bench: how long merova-shop takes from exec to its finished start
// page, next to bare-webkit, the smallest WebKitGTK program that loads the
// same page in the same window on the same renderer.
//
// It starts its own merova-store on a free loopback port, warms up one
// persistent data folder per program (not timed), then runs both programs
// once per round, alternating which goes first. Each run is timed from just
// before fork() to the moment the program reports the finished load:
// bare-webkit prints "loaded" on stdout; merova-shop writes trace lines to a
// pipe we read, and its start page is loaded once both "event":"load" with
// "phase":"finished" and its main screen ("event":"screen", the tab bar as
// root) have come: it loads the page behind its splash. See docs/bench.md.
#include "Flags.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#ifndef MEROVA_BENCH_APP
// Stands in when the build defines no path; --app can still name a program.
#define MEROVA_BENCH_APP ""
#endif
#ifndef MEROVA_BENCH_STORE
#define MEROVA_BENCH_STORE ""
#endif
#ifndef MEROVA_BENCH_BARE
#define MEROVA_BENCH_BARE ""
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kStartPath = "/estore/kr/ko?uiel=Mobile&isAppConnect=Y";
// Set in the environment before the re-run, and looked for by ensureDisplay() so that it happens
// once at most.
constexpr const char* kReexecMark = "MEROVA_STARTUP_BENCH_REEXEC";

const platform::settings::Program kProgram{
    .name = "startup-bench",
    .summary = "startup-bench: merova-shop's start-up next to bare-webkit's",
    .notes =
        "Without a display it re-runs itself under xvfb-run (and dbus-run-session\n"
        "when there is no session bus). The last line is\n"
        "  ratio merova-shop/bare-webkit: X.XX   (median over median)",
    .exitStatuses = {{0, "when every run succeeded"},
                     {1, "when a run failed"},
                     {2, "for bad options, or when bare-webkit or merova-store is not found"},
                     {3, "when merova-shop is not available (and no run failed)"}},
    .errorHint = " (see --help)",
};

// The defaults here are the ones shown by --help; declareOptions() checks the ranges of the
// numbers.
struct Options {
  int rounds = 12;
  double settleSeconds = 5;
  int latencyMs = 150;
  int width = 375;
  int height = 667;
  double timeoutSeconds = 30;
  bool onlyBare = false;
  std::string app = MEROVA_BENCH_APP;
  std::string store = MEROVA_BENCH_STORE;
  std::string bare = MEROVA_BENCH_BARE;
  std::string workDir;
};

// The process group of the run in progress and the store, for the signal
// handler: an interrupted benchmark leaves nothing behind.
volatile pid_t gRunGroup = 0;
volatile pid_t gStorePid = 0;

// Only kill and _exit are used, which a signal handler may call. The minus sign addresses the
// whole process group, and the tests keep out 0, which would mean the benchmark's own group. The
// status follows the shell's custom: SIGINT, number 2, gives 130.
void onSignal(int sig) {
  if (gRunGroup > 0) kill(-gRunGroup, SIGKILL);
  if (gStorePid > 0) kill(gStorePid, SIGTERM);
  _exit(128 + sig);
}

// The default for `end` is evaluated at each call, so msSince(start) reads the clock anew.
double msSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

platform::settings::Registry benchSettings(Options& o) {
  using platform::settings::into;
  using platform::settings::intoNumber;
  using platform::settings::numberFrom;
  using platform::settings::numberText;
  platform::settings::Registry r;
  r.add({.flag = "--rounds",
         .type = "INT",
         .defaultValue = numberText(o.rounds),
         .help = "timed rounds, each runs both programs once",
         .check = numberFrom(1, 1000),
         .fill = intoNumber(o.rounds)});
  r.add(screenSetting(o.width, o.height));
  r.add({.flag = "--settle",
         .type = "FLOAT",
         .defaultValue = numberText(o.settleSeconds),
         .help = "seconds after the finished load at which CPU time and peak memory are read",
         .check = numberFrom(0.0, 600.0),
         .fill = intoNumber(o.settleSeconds)});
  r.add({.flag = "--latency",
         .type = "INT",
         .defaultValue = numberText(o.latencyMs),
         .help = "a second batch with the store answering each request after this many ms (0: none)",
         .check = numberFrom(0, 10000),
         .fill = intoNumber(o.latencyMs)});
  r.add({.flag = "--timeout",
         .type = "FLOAT",
         .defaultValue = numberText(o.timeoutSeconds),
         .help = "a run that has not loaded and exited after this many seconds is killed and counted as failed",
         .check = numberFrom(1.0, 3600.0),
         .fill = intoNumber(o.timeoutSeconds)});
  r.add({.flag = "--only-bare",
         .help = "measure bare-webkit alone (no merova-shop, no ratio)",
         .fill = platform::settings::intoSwitch(o.onlyBare),
         .takes = platform::settings::Takes::NoValue});
  r.add({.flag = "--app",
         .type = "PATH",
         .help = "merova-shop to measure (default: the one of this build)",
         .fill = into(o.app)});
  r.add({.flag = "--store",
         .type = "PATH",
         .help = "merova-store to serve the pages (default: this build's)",
         .fill = into(o.store)});
  r.add({.flag = "--bare", .type = "PATH", .help = "bare-webkit (default: this build's)", .fill = into(o.bare)});
  r.add({.flag = "--work-dir",
         .type = "DIR",
         .help = "keep the data folders and logs here (default: a temporary folder, removed unless a run failed)",
         .fill = into(o.workDir)});
  return r;
}

// A variable that is set but empty counts as not set.
bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Without a display, run again under Xvfb (and a private session bus when
// there is none). Returns only when no re-exec is needed or possible.
void ensureDisplay(int argc, char** argv) {
  // The second process goes on from here even if it still finds no display, instead of starting
  // wrappers without end.
  if (envSet(kReexecMark)) return;
  const bool display = envSet("DISPLAY") || envSet("WAYLAND_DISPLAY");
  const bool bus = envSet("DBUS_SESSION_BUS_ADDRESS");
  if (display && bus) return;

  std::error_code ec;
  // The link gives an absolute path, which the wrappers can start whatever argv[0] looked like;
  // argv[0] is used when the link cannot be read.
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  std::vector<std::string> args;
  if (!display) {
    args = {"xvfb-run", "-a", "-s", "-screen 0 1024x1024x24"};
    std::printf("startup-bench: no display; running under xvfb-run\n");
  }
  if (!bus) {
    // The wrappers nest: with neither display nor bus, xvfb-run starts dbus-run-session, which
    // starts this program with its own arguments.
    args.insert(args.end(), {"dbus-run-session", "--"});
    std::printf("startup-bench: no session bus; running under dbus-run-session\n");
  }
  // exec discards what is still in the stdio buffer, so the messages above have to go out first.
  std::fflush(stdout);
  args.push_back(ec ? std::string(argv[0]) : self);
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> cargs;
  // These pointers go into the strings of `args`, which must not change from here to the exec.
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  setenv(kReexecMark, "1", 1);
  execvp(cargs[0], cargs.data());
  std::fprintf(stderr, "startup-bench: cannot run %s: %s (install xvfb and dbus-daemon: scripts/install-deps)\n",
               cargs[0], std::strerror(errno));
  std::exit(1);
}

// Splits what a pipe delivers into lines.
class LineReader {
 public:
  // Borrows the descriptor; whoever opened it closes it.
  explicit LineReader(int fd) : fd_(fd) {}
  // Reads what is there; false at end of file or on error.
  bool readSome(std::vector<std::string>& lines) {
    char buf[8192];
    const ssize_t n = read(fd_, buf, sizeof buf);
    // Nothing was read, but the pipe is still good: the caller gets no lines and tries again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    // Hands out complete lines and keeps the rest: "loaded\nfra" gives "loaded", start becomes 7,
    // and "fra" waits for the next read.
    for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(pending_.substr(start, nl - start));
    pending_.erase(0, start);
    return true;
  }

 private:
  int fd_;
  std::string pending_;
};

// The descriptors stay the caller's, who closes them after spawn(). Those left at -1 are not
// passed on.
struct Spawn {
  std::vector<std::string> argv;
  int stdoutFd = -1;  // becomes the child's stdout
  int fd3 = -1;       // becomes the child's fd 3, when >= 0
  int stderrFd = -1;  // becomes the child's stderr (and stdout, if stdoutFd < 0)
  int deathSignal = SIGKILL;
};

// fork + exec in a process group of its own. The caller takes the time.
pid_t spawn(const Spawn& s) {
  // Built before the fork, so that the child need not allocate for it. The pointers go into s.argv
  // and hold until the exec.
  std::vector<char*> cargs;
  for (const auto& a : s.argv) cargs.push_back(const_cast<char*>(a.c_str()));
  cargs.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) {
    // Parent and child both set the group. Whichever runs first, the group exists by the time the
    // caller signals it.
    if (pid > 0) setpgid(pid, pid);
    return pid;
  }
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, s.deathSignal);
  // The death signal is not sent for a parent that died before prctl. A changed parent id shows
  // that case, and the child ends itself.
  if (getppid() != parent) _exit(127);
  const int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  // The copies made by dup2 are not close-on-exec, unlike the pipes and logs they come from, so
  // they are what the program inherits.
  if (s.stdoutFd >= 0) dup2(s.stdoutFd, 1);
  else if (s.stderrFd >= 0) dup2(s.stderrFd, 1);
  if (s.stderrFd >= 0) dup2(s.stderrFd, 2);
  if (s.fd3 >= 0) dup2(s.fd3, 3);
  // main ignores SIGPIPE, and an ignored signal stays ignored across exec; the measured programs
  // are to start with the default.
  signal(SIGPIPE, SIG_DFL);
  execv(cargs[0], cargs.data());
  // Reached only when execv failed. Descriptor 2 is the run's log by now, so the reason shows up
  // in the log tail of the failed run.
  const std::string msg = "startup-bench: cannot run " + s.argv[0] + ": " + std::strerror(errno) + "\n";
  if (write(2, msg.data(), msg.size()) < 0) {}
  _exit(127);
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// After the program itself has gone, wait for what it left in its process
// group (web and network processes, which take a second or two to wind
// down) so the next run starts on a quiet machine; kill what is still there
// after five seconds.
void reapGroup(pid_t group) {
  const auto start = Clock::now();
  // Signal 0 sends nothing and only tests whether the group still has a member.
  while (kill(-group, 0) == 0) {
    if (msSince(start) > 5000) {
      kill(-group, SIGKILL);
      break;
    }
    usleep(5000);
  }
}

// The numbers count only when ok is true; a failed run may have some of them filled in, and says
// why in error.
struct Run {
  bool ok = false;
  double frameMs = 0;  // to the first frame painted
  double ms = 0;       // to the start page's finished load
  double uiCpuMs = 0;  // the UI process's CPU time until --settle seconds after the load
  double uiPeakKb = 0, allPeakKb = 0;  // peak resident sizes: the UI process; it and all it started
  std::string error;
};

struct Program {
  std::string name;  // "bare-webkit" or "merova-shop"
  std::vector<std::string> argv;
  bool viaTrace = false;  // reports on fd 3 as trace lines, else "frame" and "loaded" on stdout
  std::string logPath;    // its stderr, all runs
  std::string tracePath;  // a copy of its trace lines, all runs (viaTrace only)
};

// A file that cannot be opened is passed over, so a lost log line does not fail a run.
void appendFile(const std::string& path, const std::string& text) {
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

// MainScreen: merova-shop's main screen became the window's root. It loads
// its start page behind the splash, so its page is loaded for a person only
// once both that and the finished load have come.
enum class Report { None, FirstFrame, Loaded, MainScreen };

Report reportIn(const std::string& line, bool viaTrace) {
  if (!viaTrace) return line == "loaded" ? Report::Loaded : line == "frame" ? Report::FirstFrame : Report::None;
  if (line.find("\"load\"") == std::string::npos && line.find("\"frame\"") == std::string::npos &&
      line.find("\"screen\"") == std::string::npos)
    return Report::None;
  const auto event = nlohmann::json::parse(line, nullptr, false);
  if (!event.is_object()) return Report::None;
  const std::string kind = event.value("event", ""), phase = event.value("phase", "");
  if (kind == "load" && phase == "finished") return Report::Loaded;
  if (kind == "frame" && phase == "first") return Report::FirstFrame;
  if (kind == "screen" && event.value("root", "") == "TabBarController") return Report::MainScreen;
  return Report::None;
}

// Reads until nothing more comes, because files under /proc report no useful size. A missing file
// gives an empty text, as when a process ends in between.
std::string readSmallFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// The fields of /proc/PID/stat after the command's closing parenthesis,
// numbered as proc(5) does (3 is the state).
std::vector<std::string> statFields(pid_t pid) {
  const std::string text = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
  std::vector<std::string> fields;
  // The command may itself contain spaces and parentheses, so the last closing one is looked for.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return fields;
  // Three empty places make the index equal to the field number. Reading then starts two
  // characters on, past the parenthesis and the space, with the state as fields[3].
  fields = {"", "", ""};
  size_t at = close + 2;
  while (at < text.size()) {
    const auto space = text.find(' ', at);
    fields.push_back(text.substr(at, space == std::string::npos ? std::string::npos : space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return fields;
}

// User and system CPU of the process, all its threads, in ms.
double cpuMs(pid_t pid) {
  const auto f = statFields(pid);
  // Fields 14 and 15 are user and system time in clock ticks: 30 and 12 ticks at 100 per second
  // make 420 ms. A process that has gone counts as 0.
  if (f.size() < 16) return 0;
  return (std::stod(f[14]) + std::stod(f[15])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// VmHWM, the peak resident size, in kB.
double peakKb(pid_t pid) {
  const std::string status = readSmallFile("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("VmHWM:");
  // The 6 skips the label; atof passes over the blanks and stops before the unit.
  return at == std::string::npos ? 0 : std::atof(status.c_str() + at + 6);
}

// The process and every process it started, however deep (WebKit's web and
// network processes, their sandbox).
std::vector<pid_t> withDescendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(name.c_str());
    const auto f = statFields(pid);
    // Field 4 is the parent's process id.
    if (f.size() > 4) parents.emplace_back(pid, std::atoi(f[4].c_str()));
  }
  std::vector<pid_t> out{root};
  // The list grows while it is walked, hence the index instead of iterators. With pairs (11, 10)
  // and (12, 11), root 10 first adds 11, and 11 then adds 12.
  for (size_t i = 0; i < out.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == out[i]) out.push_back(pid);
  return out;
}

// The last part of a log, from byte offset `from`.
std::string logTail(const std::string& path, off_t from) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || static_cast<off_t>(size) <= from) return "";
  // At most the last 3000 bytes, but nothing from before `from`. With from = 1000, a size of 9000
  // starts at 6000 and a size of 2500 at 1000.
  off_t start = std::max<off_t>(from, static_cast<off_t>(size) - 3000);
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    std::fseek(f, start, SEEK_SET);
    char buf[4096];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    text.assign(buf, n);
    std::fclose(f);
  }
  return text;
}

// One timed run; `label` heads its part of the logs. `settleSeconds` after
// the finished load the processes are measured and the program is asked to
// end (SIGTERM), which both do with status 0.
Run runOnce(const Program& p, const std::string& label, double timeoutSeconds, double settleSeconds) {
  Run result;
  const std::string header = "startup-bench: --- " + label + " ---\n";
  appendFile(p.logPath, header);
  const int log = open(p.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) {
    result.error = "cannot open " + p.logPath + ": " + std::strerror(errno);
    return result;
  }
  const off_t logStart = lseek(log, 0, SEEK_END);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    close(log);
    result.error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  Spawn s;
  s.argv = p.argv;
  s.stderrFd = log;
  if (p.viaTrace) s.fd3 = fds[1];
  else s.stdoutFd = fds[1];

  const auto start = Clock::now();
  const pid_t pid = spawn(s);
  close(fds[1]);
  close(log);
  if (pid < 0) {
    close(fds[0]);
    result.error = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  gRunGroup = pid;

  const auto deadline = start + std::chrono::milliseconds(static_cast<long>((timeoutSeconds + settleSeconds) * 1000));
  LineReader reader(fds[0]);
  bool pipeOpen = true;
  bool loaded = false, framed = false, measured = false;
  // bare-webkit's page is on screen from its start; merova-shop's once its main screen is.
  bool shown = !p.viaTrace, finished = false;
  bool exited = false;
  Clock::time_point measureAt;
  int status = 0;
  std::string trace;  // kept for the trace copy, written after the run
  while (!exited) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    if (loaded && !measured && now >= measureAt) {
      measured = true;
      result.uiCpuMs = cpuMs(pid);
      result.uiPeakKb = peakKb(pid);
      for (const pid_t member : withDescendants(pid)) result.allPeakKb += peakKb(member);
      kill(pid, SIGTERM);
    }
    int wait = static_cast<int>(std::min<double>(msSince(now, deadline) + 1, 50));
    if (loaded && !measured) wait = std::max(1, std::min(wait, static_cast<int>(msSince(now, measureAt)) + 1));
    if (pipeOpen) {
      pollfd pfd{fds[0], POLLIN, 0};
      const int ready = poll(&pfd, 1, wait);
      if (ready > 0) {
        std::vector<std::string> lines;
        const auto readAt = Clock::now();
        pipeOpen = reader.readSome(lines);
        for (const auto& line : lines) {
          if (p.viaTrace) trace += line + "\n";
          const Report report = reportIn(line, p.viaTrace);
          if (!framed && report == Report::FirstFrame) {
            framed = true;
            result.frameMs = msSince(start, readAt);
          }
          finished = finished || report == Report::Loaded;
          shown = shown || report == Report::MainScreen;
          if (!loaded && finished && shown) {
            loaded = true;
            result.ms = msSince(start, readAt);
            measureAt = readAt + std::chrono::milliseconds(static_cast<long>(settleSeconds * 1000));
          }
        }
      }
    } else {
      usleep(static_cast<useconds_t>(std::min(wait, 10)) * 1000);
    }
    if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  close(fds[0]);

  const std::string limit = std::to_string(static_cast<int>(timeoutSeconds)) + " s";
  if (!exited) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    result.error = loaded ? "loaded, but did not exit after it was measured; killed"
                          : "no finished load within " + limit + "; killed";
  } else if (!loaded) {
    result.error = "ended (" + describeStatus(status) + ") before the start page finished loading";
  } else if (!measured) {
    result.error = "ended (" + describeStatus(status) + ") before it was measured";
  } else if (!framed) {
    result.error = "loaded, but never reported its first frame";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.error = "loaded, but ended with " + describeStatus(status);
  } else {
    result.ok = true;
  }
  reapGroup(pid);
  gRunGroup = 0;
  if (!p.tracePath.empty()) appendFile(p.tracePath, nlohmann::json{{"startup-bench", label}}.dump() + "\n" + trace);
  if (!result.ok) {
    const std::string tail = logTail(p.logPath, logStart);
    if (!tail.empty()) result.error += "\n  --- the end of its stderr (" + p.logPath + ") ---\n" + tail;
  }
  return result;
}

// `out` stays open until stopStore(), because a store writing to a pipe without a reader would get
// SIGPIPE or an error.
struct Store {
  pid_t pid = -1;
  int out = -1;
  std::string base;
  std::string cert;
  std::string broker;  // host:port of its MQTT broker
};

// There are two ways to fail. nullopt means that no store process exists; a Store together with a
// filled `error` means that one was started and the caller has to stop it. Callers must therefore
// test both.
std::optional<Store> startStore(const std::string& path, const std::string& dataDir, const std::string& logPath,
                                std::string& error) {
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int fds[2];
  if (log < 0 || pipe2(fds, O_CLOEXEC) != 0) {
    error = "cannot set up the store's output: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  Spawn s;
  // With its broker: the app's launch registers for pushes, as in use.
  s.argv = {path, "--port", "0", "--data-dir", dataDir, "--broker-port", "0"};
  s.stdoutFd = fds[1];
  s.stderrFd = log;
  // Unlike the SIGKILL used for the measured programs, SIGTERM lets the store react to it when the
  // benchmark dies.
  s.deathSignal = SIGTERM;
  Store store;
  store.pid = spawn(s);
  close(fds[1]);
  close(log);
  if (store.pid < 0) {
    close(fds[0]);
    error = std::string("fork: ") + std::strerror(errno);
    return std::nullopt;
  }
  gStorePid = store.pid;
  store.out = fds[0];

  const std::string listening = "merova-store: listening on ";
  const std::string certificate = "merova-store: certificate ";
  const std::string broker = "merova-store: broker on mqtts://";
  LineReader reader(store.out);
  const auto start = Clock::now();
  // Waits until all three lines have been seen, in whatever order they come.
  while (store.base.empty() || store.cert.empty() || store.broker.empty()) {
    if (msSince(start) > 15000) {
      error = "merova-store did not report its address within 15 s (see " + logPath + ")";
      return store;  // the caller stops it
    }
    pollfd pfd{store.out, POLLIN, 0};
    // Neither a timeout nor an interrupted poll is an error; the 15 s limit is tested again at the
    // top.
    if (poll(&pfd, 1, 100) <= 0) continue;
    std::vector<std::string> lines;
    if (!reader.readSome(lines)) {
      error = "merova-store ended before it listened (see " + logPath + ")";
      return store;
    }
    for (const auto& line : lines) {
      // The rest of the line is taken as it is. Request paths are appended to base, so it has to
      // carry the scheme, whereas the broker's prefix already contains the scheme and leaves host
      // and port.
      if (line.starts_with(listening)) store.base = line.substr(listening.size());
      if (line.starts_with(certificate)) store.cert = line.substr(certificate.size());
      if (line.starts_with(broker)) store.broker = line.substr(broker.size());
    }
  }
  return store;
}

// May be called again: pid is set to -1 at the end, and the first line then returns.
void stopStore(Store& store) {
  if (store.pid <= 0) return;
  kill(store.pid, SIGTERM);
  int status = 0;
  const auto start = Clock::now();
  // A result of 0 means that the store is still running. After five seconds its whole group is
  // killed, so that processes it left there go too.
  while (waitpid(store.pid, &status, WNOHANG) == 0) {
    if (msSince(start) > 5000) {
      kill(-store.pid, SIGKILL);
      waitpid(store.pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  // Cleared once the process has been reaped, as its number may be given to another process that
  // the signal handler must not hit.
  gStorePid = 0;
  store.pid = -1;
  if (store.out >= 0) close(store.out);
  store.out = -1;
}

struct Stats {
  double median = 0, min = 0, max = 0;
};

// Sorts its own copy and needs at least one value, as front() and back() are read. For an even
// count the median is the mean of the middle two: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Stats s;
  s.min = v.front();
  s.max = v.back();
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return s;
}

// The field is picked by a plain function pointer, to which lambdas without captures convert. No
// runs give 0 instead of a call to stats().
double median(const std::vector<Run>& runs, double (*field)(const Run&)) {
  std::vector<double> v;
  for (const auto& r : runs) v.push_back(field(r));
  return v.empty() ? 0 : stats(v).median;
}

// The admin API of the store, over TLS with its own certificate pinned.
// nullopt when it answered 200.
std::optional<std::string> postToStore(const Store& store, const std::string& path, const std::string& body) {
  GError* raw = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(store.cert.c_str(), &raw);
  if (!cert) {
    std::string why = raw ? raw->message : "cannot read the certificate";
    if (raw) g_error_free(raw);
    return why;
  }
  SoupSession* session = soup_session_new();
  SoupMessage* msg = soup_message_new("POST", (store.base + path).c_str());
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
  g_bytes_unref(bytes);
  // The signal comes when the usual verification does not accept the certificate, and the handler
  // then lets through exactly the one from the store's file. It borrows `cert`, which is therefore
  // released after the request.
  g_signal_connect(msg, "accept-certificate",
                   G_CALLBACK(+[](SoupMessage*, GTlsCertificate* offered, GTlsCertificateFlags, gpointer pinned) {
                     return g_tls_certificate_is_same(offered, static_cast<GTlsCertificate*>(pinned));
                   }),
                   cert);
  // Blocks until the whole answer is there, so the store's new setting is acknowledged before the
  // next batch begins.
  GBytes* answer = soup_session_send_and_read(session, msg, nullptr, &raw);
  std::optional<std::string> problem;
  if (!answer) problem = raw ? raw->message : "no answer";
  else if (soup_message_get_status(msg) != SOUP_STATUS_OK)
    problem = "HTTP status " + std::to_string(soup_message_get_status(msg));
  if (raw) g_error_free(raw);
  if (answer) g_bytes_unref(answer);
  g_object_unref(msg);
  g_object_unref(session);
  g_object_unref(cert);
  return problem;
}

// runs and failures share the index of the program list.
struct Batch {
  std::string latency;                // "" without added latency
  std::vector<std::vector<Run>> runs;  // per program, the successful ones
  std::vector<int> failures;
};

// Rounds of every program once, alternating which goes first, so that drift
// on the machine hits both alike.
Batch runBatch(const std::vector<Program>& programs, const Options& o, const std::string& latency, bool& failed) {
  Batch b{latency, std::vector<std::vector<Run>>(programs.size()), std::vector<int>(programs.size(), 0)};
  const std::string tag = latency.empty() ? "" : " (+" + latency + ")";
  for (int round = 0; round < o.rounds && !failed; ++round) {
    std::string line = "round " + std::to_string(round + 1) + "/" + std::to_string(o.rounds) + tag + ":";
    for (size_t k = 0; k < programs.size(); ++k) {
      // With two programs, even rounds run 0 then 1 and odd rounds 1 then 0. Results are filed
      // under i, so the changing order does not mix them up.
      const size_t i = round % 2 == 0 ? k : programs.size() - 1 - k;
      const Run run = runOnce(programs[i], "round " + std::to_string(round + 1) + tag, o.timeoutSeconds,
                              o.settleSeconds);
      char part[160];
      if (run.ok) {
        b.runs[i].push_back(run);
        std::snprintf(part, sizeof part, "  %s frame %.1f load %.1f ms", programs[i].name.c_str(), run.frameMs,
                      run.ms);
      } else {
        // A failed run is counted and reported, and the remaining rounds still take place; its
        // numbers stay out of the medians.
        ++b.failures[i];
        std::snprintf(part, sizeof part, "  %s FAILED", programs[i].name.c_str());
        std::fprintf(stderr, "startup-bench: round %d%s, %s: %s\n", round + 1, tag.c_str(),
                     programs[i].name.c_str(), run.error.c_str());
      }
      line += part;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  return b;
}

// Medians side by side, and the app's over the bare program's.
void printBatch(const std::vector<Program>& programs, const Batch& b) {
  // One column of the table: `field` picks its value from a run, and `unit` follows the median in
  // the cell.
  struct Column {
    const char* title;
    double (*field)(const Run&);
    const char* unit;
  };
  static const Column columns[] = {
      {"first frame", [](const Run& r) { return r.frameMs; }, "ms"},
      {"load", [](const Run& r) { return r.ms; }, "ms"},
      {"UI CPU", [](const Run& r) { return r.uiCpuMs; }, "ms"},
      {"UI peak RSS", [](const Run& r) { return r.uiPeakKb / 1024; }, "MB"},
      {"all peak RSS", [](const Run& r) { return r.allPeakKb / 1024; }, "MB"},
  };
  std::printf("\n%s (medians)\n", b.latency.empty() ? "no added latency" : ("store answers after " + b.latency).c_str());
  std::printf("%-12s", "");
  for (const auto& c : columns) std::printf(" %14s", c.title);
  std::printf("   runs\n");
  for (size_t i = 0; i < programs.size(); ++i) {
    std::printf("%-12s", programs[i].name.c_str());
    for (const auto& c : columns) {
      char cell[32];
      std::snprintf(cell, sizeof cell, "%.1f %s", median(b.runs[i], c.field), c.unit);
      // A program without a successful run shows a dash, so the 0 that median() returns for it is
      // not mistaken for a result.
      std::printf(" %14s", b.runs[i].empty() ? "-" : cell);
    }
    std::printf("   %zu/%zu\n", b.runs[i].size(), b.runs[i].size() + static_cast<size_t>(b.failures[i]));
  }
  // Relies on the order in which main fills the list: bare-webkit at 0, merova-shop at 1. Medians
  // of 900 ms for the app and 600 ms for the bare program give 1.50x.
  if (programs.size() == 2 && !b.runs[0].empty() && !b.runs[1].empty()) {
    std::printf("%-12s", "ratio");
    for (const auto& c : columns) {
      char cell[32];
      std::snprintf(cell, sizeof cell, "%.2fx", median(b.runs[1], c.field) / median(b.runs[0], c.field));
      std::printf(" %14s", cell);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

bool executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
  // The app measured here starts no push agent of its own (unless the caller asks for one).
  setenv("MEROVA_BACKGROUND_PUSHES", "off", 0);
  Options o;
  if (const auto status = readFlags(benchSettings(o), kProgram, argc, argv)) return *status;

  if (!executable(o.bare)) {
    std::fprintf(stderr, "startup-bench: bare-webkit not found at \"%s\" (build it, or pass --bare PATH)\n",
                 o.bare.c_str());
    return 2;
  }
  if (!executable(o.store)) {
    std::fprintf(stderr, "startup-bench: merova-store not found at \"%s\" (build it, or pass --store PATH)\n",
                 o.store.c_str());
    return 2;
  }

  ensureDisplay(argc, argv);

  bool appMissing = false;
  if (!o.onlyBare) {
    if (o.app.empty()) {
      std::fprintf(stderr,
                   "startup-bench: merova-shop was not built in this build tree (there was no merova-shop target "
                   "when it was configured: is the GTK backend, src/platform/gtk, there?). Only bare-webkit is "
                   "measured; pass --app PATH to measure a merova-shop built elsewhere, or --only-bare.\n");
      appMissing = true;
    } else if (!executable(o.app)) {
      std::fprintf(stderr,
                   "startup-bench: merova-shop was not built: %s is missing or not executable (build the "
                   "merova-shop target, or pass --app PATH). Only bare-webkit is measured.\n",
                   o.app.c_str());
      appMissing = true;
    }
  }
  const bool withApp = !o.onlyBare && !appMissing;

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string work = o.workDir;
  const bool tempWork = work.empty();
  std::error_code ec;
  if (tempWork) {
    std::string tmpl = (fs::temp_directory_path(ec) / "merova-startup-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      std::fprintf(stderr, "startup-bench: cannot create a temporary folder: %s\n", std::strerror(errno));
      return 1;
    }
    work = tmpl;
  } else {
    fs::create_directories(work, ec);
    work = fs::absolute(work, ec).string();
  }
  const std::string barData = work + "/bare-webkit";
  const std::string container = work + "/merova-shop/container";
  const std::string keychain = work + "/merova-shop/keychain";
  fs::create_directories(barData, ec);
  fs::create_directories(container, ec);
  fs::create_directories(keychain, ec);

  std::string error;
  auto store = startStore(o.store, work + "/store", work + "/store.log", error);
  if (!store || !error.empty()) {
    std::fprintf(stderr, "startup-bench: %s\n", error.c_str());
    if (store) stopStore(*store);
    std::fprintf(stderr, "startup-bench: logs kept in %s\n", work.c_str());
    return 1;
  }
  const std::string url = store->base + kStartPath;
  const std::string screen = std::to_string(o.width) + "x" + std::to_string(o.height);

  std::vector<Program> programs;
  programs.push_back({"bare-webkit",
                      {o.bare, "--url", url, "--data-dir", barData, "--trust-cert", store->cert, "--screen", screen,
                       "--quit-after", std::to_string(o.timeoutSeconds)},
                      false,
                      work + "/bare-webkit.log",
                      ""});
  if (withApp)
    programs.push_back({"merova-shop",
                        {o.app, "--base-url", store->base, "--trust-cert", store->cert, "--container", container,
                         "--keychain-dir", keychain, "--push-gateway", store->broker, "--push-permission", "allow", "--trace", "/dev/fd/3", "--quit-after-load=" + std::to_string(o.timeoutSeconds), "--screen", screen},
                        true,
                        work + "/merova-shop.log",
                        work + "/merova-shop.trace.jsonl"});

  std::printf("startup-bench: store at %s, screen %s, %d rounds, measured %.1f s after the load\n",
              store->base.c_str(), screen.c_str(), o.rounds, o.settleSeconds);
  std::fflush(stdout);

  bool failed = false;
  // Warm-up: each program's first start creates its data folder; the timed
  // runs are ordinary later starts. It lasts as long as a timed run, so that
  // what a first start shows once (the app's permission popup, after the
  // splash) falls into it and not into the first timed round.
  for (const auto& p : programs) {
    const Run run = runOnce(p, "warm-up", o.timeoutSeconds, o.settleSeconds);
    if (!run.ok) {
      std::fprintf(stderr, "startup-bench: warm-up run of %s failed: %s\n", p.name.c_str(), run.error.c_str());
      failed = true;
      break;
    }
    std::printf("warm-up  %-12s %8.1f ms (not counted)\n", p.name.c_str(), run.ms);
    std::fflush(stdout);
  }

  std::vector<Batch> batches;
  if (!failed) {
    batches.push_back(runBatch(programs, o, "", failed));
    if (!failed && o.latencyMs > 0) {
      const std::string set = "{\"delayMs\":" + std::to_string(o.latencyMs) + "}";
      if (auto problem = postToStore(*store, "/admin/settings", set)) {
        std::fprintf(stderr, "startup-bench: cannot set the store's delay: %s\n", problem->c_str());
        failed = true;
      } else {
        batches.push_back(runBatch(programs, o, std::to_string(o.latencyMs) + " ms", failed));
      }
    }
  }
  stopStore(*store);

  bool anyFailure = failed;
  for (const auto& b : batches)
    for (int f : b.failures) anyFailure = anyFailure || f > 0;
  if (!failed) {
    for (const auto& b : batches) printBatch(programs, b);
  }

  if (anyFailure || !tempWork) {
    std::fprintf(stderr, "startup-bench: data folders and logs are in %s\n", work.c_str());
  } else {
    fs::remove_all(work, ec);
  }
  std::fflush(stdout);
  if (appMissing) {
    std::fprintf(stderr, "startup-bench: merova-shop was not built, so there is no ratio.\n");
    return anyFailure ? 1 : 3;
  }
  if (withApp && !batches.empty() && !batches[0].runs[0].empty() && !batches[0].runs[1].empty()) {
    std::fflush(stderr);
    const auto load = [](const Run& r) { return r.ms; };
    std::printf("ratio merova-shop/bare-webkit: %.2f\n",
                median(batches[0].runs[1], load) / median(batches[0].runs[0], load));
  }
  std::fflush(stdout);
  return anyFailure ? 1 : 0;
}
