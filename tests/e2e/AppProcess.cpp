/*
 * Spawns the app with a trace file and a pipe on its stderr, and gathers both into one AppRun. The
 * waiting methods loop over pump, which takes what stderr holds and then lets readTrace turn newly
 * written lines into JSON events. Looping matters for the app too: a pipe nobody drained would
 * fill up and block it. reap records how the process ended; finish collects the remaining output
 * and returns a copy of the run.
 */
#include "AppProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

extern char** environ;

std::vector<nlohmann::json> AppRun::events(const std::string& kind) const {
  std::vector<nlohmann::json> out;
  for (const auto& e : trace)
    if (e.value("event", "") == kind) out.push_back(e);
  return out;
}

// An empty `match` accepts the first event of the kind, and a `since` at or past the end finds
// nothing.
nlohmann::json AppRun::first(const std::string& kind, const nlohmann::json& match, size_t since) const {
  for (size_t i = since; i < trace.size(); ++i) {
    const auto& e = trace[i];
    if (e.value("event", "") != kind) continue;
    bool all = true;
    // contains() must come first: operator[] on a const object is undefined for a missing key.
    for (const auto& [k, v] : match.items()) all = all && e.contains(k) && e[k] == v;
    if (all) return e;
  }
  return nullptr;
}

bool AppRun::logged(const std::string& line) const { return !first("log", {{"line", line}}).is_null(); }

std::string AppRun::deviceIdentifier() const {
  const std::string prefix = ">>>>>> didFinishLaunchingWithOptions - SD_UDID:";
  for (const auto& e : events("log")) {
    const std::string line = e["line"];
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "";
}

// When the pipe or the spawn fails, pid_ stays -1 and started() is false.
AppProcess::AppProcess(const std::vector<std::string>& args, std::string traceFile,
                       const std::map<std::string, std::string>& env)
    : traceFile_(std::move(traceFile)) {
  ::unlink(traceFile_.c_str());
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return;
  // The app's log lines on stderr too: the failure messages show them.
  std::vector<std::string> all{MEROVA_SHOP_BINARY, "--trace", traceFile_, "--verbose"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of `all`, which must not change until the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Inherited entries that `env` replaces are dropped, so a name is not passed twice: "LANG=C"
    // is looked up as "LANG".
    if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  // The tests' apps start no push agent and write no autostart entry unless a test asks for it.
  if (!env.count("MEROVA_BACKGROUND_PUSHES") && !std::getenv("MEROVA_BACKGROUND_PUSHES"))
    environment.push_back("MEROVA_BACKGROUND_PUSHES=off");
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 2 does not carry O_CLOEXEC, so it survives the exec while the
  // original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, and 0 on success.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(errPipe[1]);
  if (spawned != 0) {
    ::close(errPipe[0]);
    return;
  }
  pid_ = pid;
  err_ = errPipe[0];
}

AppProcess::~AppProcess() {
  // A test that leaves early, on a failed assertion for instance, would otherwise leave its app
  // running; reap(0) blocks until the killed process is collected.
  if (pid_ > 0 && !run_.finished) {
    ::kill(pid_, SIGKILL);
    reap(0);
  }
  if (err_ >= 0) ::close(err_);
}

// One step of waiting: at most one read of stderr, then the trace. With stderr closed it merely
// sleeps, so that the callers' loops don't spin.
void AppProcess::pump(int waitMs) {
  pollfd p{err_, POLLIN, 0};
  if (err_ >= 0 && ::poll(&p, 1, waitMs) > 0) {
    char buffer[4096];
    const ssize_t n = ::read(err_, buffer, sizeof buffer);
    if (n > 0) run_.stderrText.append(buffer, static_cast<size_t>(n));
    if (n == 0) {  // the app closed stderr: nothing more to poll
      ::close(err_);
      err_ = -1;
    }
  } else if (err_ < 0 && waitMs > 0) {
    ::poll(nullptr, 0, waitMs);
  }
  readTrace();
}

void AppProcess::readTrace() {
  std::ifstream in(traceFile_, std::ios::binary);
  if (!in) return;
  in.seekg(static_cast<std::streamoff>(traceOffset_));
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The offset also counts bytes of an unfinished line, since partialLine_ keeps them. After
  // `{"a":1}\n{"b"` one event is stored and `{"b"` waits for the rest.
  traceOffset_ += chunk.size();
  partialLine_ += chunk;
  size_t start = 0;
  for (size_t nl; (nl = partialLine_.find('\n', start)) != std::string::npos; start = nl + 1) {
    // With exceptions off, a line that is not JSON comes back discarded and is skipped.
    auto parsed = nlohmann::json::parse(partialLine_.substr(start, nl - start), nullptr, false);
    if (!parsed.is_discarded()) run_.trace.push_back(std::move(parsed));
  }
  partialLine_.erase(0, start);
}

// With WNOHANG, waitpid gives 0 while the app runs, hence false; with 0 it blocks until the end.
bool AppProcess::reap(int options) {
  int status = 0;
  if (::waitpid(pid_, &status, options) != pid_) return false;
  run_.finished = true;
  // As in a shell: exit(3) gives 3, death by SIGTERM (15) gives 143.
  run_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

nlohmann::json AppProcess::waitFor(const std::string& kind, const nlohmann::json& match, int timeoutSeconds) {
  return waitForAfter(0, kind, match, timeoutSeconds);
}

size_t AppProcess::mark() {
  // The trace is flushed event by event: what the file holds now came before the caller's next action.
  pump(0);
  return run_.trace.size();
}

size_t AppProcess::markAfter(const nlohmann::json& event) {
  const size_t now = mark();
  // Events are compared whole, and the first equal one counts: found at index 4, it gives mark 5.
  for (size_t i = 0; i < now; ++i)
    if (run_.trace[i] == event) return i + 1;
  return now;
}

nlohmann::json AppProcess::waitForAfter(size_t mark, const std::string& kind, const nlohmann::json& match,
                                        int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    pump(0);
    if (auto e = run_.first(kind, match, mark); !e.is_null()) return e;
    // pid_ is tested before reap, because waitpid on -1 would collect any child.
    if (pid_ <= 0 || run_.finished || reap(WNOHANG) || std::chrono::steady_clock::now() > deadline) {
      // The app may have written the event between the last pump and its exit, so the trace is
      // read once more.
      readTrace();
      return run_.first(kind, match, mark);
    }
    pump(50);
  }
}

AppRun AppProcess::finish(int signal, int deadlineSeconds) {
  if (pid_ <= 0) return run_;
  if (signal && !run_.finished) ::kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
  while (!run_.finished && !reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      reap(0);
      // reap has just set this to true; exitCode keeps what reap stored, 137 for a SIGKILL.
      run_.finished = false;  // it did not end by itself
      break;
    }
    pump(100);
  }
  while (err_ >= 0) pump(0);
  // If stderr had closed earlier, the loop above did nothing, and the last events are picked up
  // here.
  readTrace();
  return run_;
}

AppRun runApp(const std::vector<std::string>& args, const std::string& traceFile, int deadlineSeconds,
              const std::map<std::string, std::string>& env) {
  AppProcess app(args, traceFile, env);
  return app.finish(0, deadlineSeconds);
}
