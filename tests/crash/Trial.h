#pragma once
// One crash trial: an installation brought to a state, the app killed while
// it writes one of its files (or at a moment of its start), then started
// again; what each step left is checked.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace crash {

// How the app is made to write the file.
enum class Scenario {
  FirstStart,    // a fresh installation's start
  Registration,  // after a plain start, one that registers for pushes
  Prompted,      // the same, the notification prompt answered by a key press
  KeyringMove,   // after a start on the file keychain, one on the Secret Service
  StartAgain,    // a second plain start
  HandledPush,   // after a start that handled a push, one that handles another
  NewSplash,     // after a plain start, one that finds a new splash version
  AgentMoved,    // after a registering start whose agent's files an older version wrote, one that writes them again
  AgentOff,      // after a registering start, one with background pushes off, which removes the agent's files
  KillAnyTime,   // a registering start, killed after a random delay
};

struct TrialKind {
  std::string label;
  std::string file;  // the owned file's name; empty for KillAnyTime
  Scenario scenario;
  bool secretService = false;  // KillAnyTime: the installation keeps its items in the keyring
};

const std::vector<TrialKind>& trialKinds();

struct TrialPlan {
  std::size_t kind = 0;
  long killAt = 0;     // the shim's call to die at; 0 only counts
  int delayMs = 0;     // KillAnyTime: when to kill; below 0, not at all
};

// Runs one trial in `dir` (its own store, container and keychain); the app's
// and the shim's paths come from the build. The result: {"calls", "killed",
// "failures": [...]}, and for a KillAnyTime run not killed, "startMs".
nlohmann::json runTrial(const TrialPlan& plan, const std::string& dir, const std::string& shim);

}  // namespace crash
