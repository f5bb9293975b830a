#include "AppProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

extern char** environ;

namespace {

std::vector<nlohmann::json> readTrace(const std::string& file) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) out.push_back(std::move(parsed));
  }
  return out;
}

}  // namespace

std::vector<nlohmann::json> AppRun::events(const std::string& kind) const {
  std::vector<nlohmann::json> out;
  for (const auto& e : trace)
    if (e.value("event", "") == kind) out.push_back(e);
  return out;
}

nlohmann::json AppRun::first(const std::string& kind, const nlohmann::json& match) const {
  for (const auto& e : events(kind)) {
    bool all = true;
    for (const auto& [k, v] : match.items()) all = all && e.contains(k) && e[k] == v;
    if (all) return e;
  }
  return nullptr;
}

bool AppRun::logged(const std::string& line) const { return !first("log", {{"line", line}}).is_null(); }

AppProcess::AppProcess(const std::vector<std::string>& args, const std::string& traceFile,
                       const std::map<std::string, std::string>& env)
    : traceFile_(traceFile) {
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return;
  std::vector<std::string> all{MEROVA_SHOP_BINARY, "--trace", traceFile};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(errPipe[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(errPipe[0]);
    return;
  }
  stderr_ = errPipe[0];
}

AppProcess::~AppProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  if (stderr_ >= 0) ::close(stderr_);
}

void AppProcess::drainStderr(int timeoutMs) {
  if (stderr_ < 0) return;
  pollfd p{stderr_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  const ssize_t n = ::read(stderr_, buffer, sizeof buffer);
  if (n > 0) run_.stderrText.append(buffer, static_cast<size_t>(n));
}

bool AppProcess::reap(bool wait) {
  int status = 0;
  if (::waitpid(pid_, &status, wait ? 0 : WNOHANG) != pid_) return false;
  run_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return true;
}

bool AppProcess::waitFor(const std::string& kind, const nlohmann::json& match, int deadlineSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    AppRun seen;
    seen.trace = readTrace(traceFile_);
    if (!seen.first(kind, match).is_null()) return true;
    drainStderr(50);  // also the pace of the trace checks
    if (reap(false)) run_.finished = true;
  }
  return false;
}

void AppProcess::signal(int signalNumber) {
  if (pid_ > 0) ::kill(pid_, signalNumber);
}

AppRun AppProcess::finish(int deadlineSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
  while (pid_ > 0) {
    drainStderr(100);
    if (reap(false)) {
      run_.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      reap(true);
      break;
    }
  }
  if (stderr_ >= 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(stderr_, buffer, sizeof buffer)) > 0) run_.stderrText.append(buffer, static_cast<size_t>(n));
    ::close(stderr_);
    stderr_ = -1;
  }
  run_.trace = readTrace(traceFile_);
  return run_;
}

AppRun runApp(const std::vector<std::string>& args, const std::string& traceFile, int deadlineSeconds,
              const std::map<std::string, std::string>& env) {
  AppProcess process(args, traceFile, env);
  if (!process.started()) return {};
  return process.finish(deadlineSeconds);
}
