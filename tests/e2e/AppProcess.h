#pragma once
// Runs merova-shop and reads what it leaves: its trace, as it grows, and stderr.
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
  // The first event of the kind whose fields include all of `match`, or null; `since` skips
  // the trace's first events (a count AppProcess::mark gave).
  nlohmann::json first(const std::string& kind, const nlohmann::json& match = nlohmann::json::object(),
                       size_t since = 0) const;
  bool logged(const std::string& line) const;
  // The device identifier the launch logged, or empty.
  std::string deviceIdentifier() const;
};

// One running app. Tests wait for the trace events they need, never a fixed time.
class AppProcess {
 public:
  // `env` is added to this process's environment for the app.
  AppProcess(const std::vector<std::string>& args, std::string traceFile,
             const std::map<std::string, std::string>& env = {});
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits until the trace holds a matching event, the app ends or the time is up; null unless it came.
  nlohmann::json waitFor(const std::string& kind, const nlohmann::json& match = nlohmann::json::object(),
                         int timeoutSeconds = 30);
  // How many events the trace holds now. Taken before an action, it lets waitForAfter see only
  // what came later: an earlier event of the same kind must not stand in for the action's own.
  size_t mark();
  // The mark just past `event`, one of the trace's (mark() when it is not there).
  size_t markAfter(const nlohmann::json& event);
  // waitFor, among the events after `mark`.
  nlohmann::json waitForAfter(size_t mark, const std::string& kind,
                              const nlohmann::json& match = nlohmann::json::object(), int timeoutSeconds = 30);
  // Sends the signal (none: just waits) and waits for the end, killing the app after the deadline.
  AppRun finish(int signal = 0, int deadlineSeconds = 60);

 private:
  void pump(int waitMs);
  bool reap(int options);
  void readTrace();

  std::string traceFile_;
  pid_t pid_ = -1;
  int err_ = -1;
  size_t traceOffset_ = 0;
  std::string partialLine_;
  AppRun run_;
};

// Runs the app to its end.
AppRun runApp(const std::vector<std::string>& args, const std::string& traceFile, int deadlineSeconds = 60,
              const std::map<std::string, std::string>& env = {});
