#include "AppProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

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

AppRun runApp(const std::vector<std::string>& args, const std::string& traceFile, int deadlineSeconds) {
  AppRun run;
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return run;
  std::vector<std::string> all{MEROVA_SHOP_BINARY, "--trace", traceFile};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(errPipe[1]);
  if (spawned != 0) {
    ::close(errPipe[0]);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
  char buffer[4096];
  for (;;) {
    pollfd p{errPipe[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      const ssize_t n = ::read(errPipe[0], buffer, sizeof buffer);
      if (n > 0) run.stderrText.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      run.finished = true;
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
  }
  ssize_t n;
  while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0) run.stderrText.append(buffer, static_cast<size_t>(n));
  ::close(errPipe[0]);

  std::ifstream in(traceFile);
  for (std::string line; std::getline(in, line);) {
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) run.trace.push_back(std::move(parsed));
  }
  return run;
}
