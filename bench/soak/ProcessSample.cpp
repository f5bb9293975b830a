/*
 * Measures processes through the text files and directories under /proc. One scan of /proc yields
 * a map from parent to children, which is then walked down from a given process to collect
 * descendants by name; their figures are read one process at a time and added up. Nothing is
 * locked meanwhile, so a process that ends midway is left out or counts as zeros.
 */
#include "ProcessSample.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace soak {
namespace {

bool isNumber(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

int entriesIn(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int n = 0;
  while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

// The name and the parent from /proc/PID/stat; the name sits in parentheses and may hold spaces.
bool nameAndParent(pid_t pid, std::string& name, pid_t& parent) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The last ')' ends the name, since a name may hold one itself: "7 (a) b) S 1" gives the name
  // "a) b", the state S and the parent 1.
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  rest >> state >> parent;
  return static_cast<bool>(rest);
}

}  // namespace

ProcessFigures figuresOf(pid_t pid) {
  ProcessFigures f;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream status(base + "/status");
  for (std::string line; std::getline(status, line);) {
    // atol skips the blanks after the label and stops before the unit.
    if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
  }
  f.fds = entriesIn(base + "/fd");
  return f;
}

std::vector<pid_t> descendantsNamed(pid_t pid, const std::string& namePrefix) {
  std::multimap<pid_t, std::pair<pid_t, std::string>> children;
  if (DIR* d = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(d)) {
      if (!isNumber(e->d_name)) continue;
      const pid_t child = static_cast<pid_t>(std::atol(e->d_name));
      std::string name;
      pid_t parent = 0;
      if (nameAndParent(child, name, parent)) children.emplace(parent, std::make_pair(child, name));
    }
    ::closedir(d);
  }
  // WebKit's sandbox puts bwrap between the app and its web processes: the whole tree is walked.
  std::vector<pid_t> found, pending{pid};
  while (!pending.empty()) {
    const pid_t next = pending.back();
    pending.pop_back();
    const auto [from, to] = children.equal_range(next);
    for (auto it = from; it != to; ++it) {
      // A child is queued whether or not its name matches, so a match below a non-matching process
      // is still found. The starting pid itself is never in the result.
      if (it->second.second.rfind(namePrefix, 0) == 0) found.push_back(it->second.first);
      pending.push_back(it->second.first);
    }
  }
  return found;
}

ProcessFigures sumOf(const std::vector<pid_t>& pids) {
  ProcessFigures total;
  for (const pid_t pid : pids) {
    const ProcessFigures f = figuresOf(pid);
    total.rssKb += f.rssKb;
    total.threads += f.threads;
    total.fds += f.fds;
  }
  return total;
}

}  // namespace soak
