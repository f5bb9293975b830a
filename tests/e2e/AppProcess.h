#pragma once
// Runs merova-shop to its end and reads what it left: its trace and stderr.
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

AppRun runApp(const std::vector<std::string>& args, const std::string& traceFile, int deadlineSeconds = 60);
