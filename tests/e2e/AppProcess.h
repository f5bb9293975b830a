#pragma once
// Runs merova-shop and reads what it left: its trace and stderr.
#include <sys/types.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct AppRun {
  bool finished = false;  // false: killed at the deadline
  int exitCode = -1;
  std::string stderrText;
  std::vector<nlohmann::json> trace;

  std::vector<nlohmann::json> events(const std::string& kind) const;
  // The first event of the kind whose fields include all of `match`, or null.
  nlohmann::json first(const std::string& kind, const nlohmann::json& match = nlohmann::json::object()) const;
  bool logged(const std::string& line) const;
};

// One running merova-shop. `env` is added to this process's environment.
class AppProcess {
 public:
  AppProcess(const std::vector<std::string>& args, const std::string& traceFile,
             const std::map<std::string, std::string>& env = {});
  ~AppProcess();  // kills a process still running
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits until the trace holds an event of the kind with all of `match`;
  // false when the process ended first or the deadline passed.
  bool waitFor(const std::string& kind, const nlohmann::json& match, int deadlineSeconds = 60);
  void signal(int signalNumber);
  // Waits for the end (killing the process at the deadline) and reads the trace.
  AppRun finish(int deadlineSeconds = 60);

 private:
  void drainStderr(int timeoutMs);
  bool reap(bool wait);

  std::string traceFile_;
  pid_t pid_ = -1;
  int stderr_ = -1;
  AppRun run_;
};

AppRun runApp(const std::vector<std::string>& args, const std::string& traceFile, int deadlineSeconds = 60,
              const std::map<std::string, std::string>& env = {});
