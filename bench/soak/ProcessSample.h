#pragma once
// What one process and its descendants hold at a moment, read from /proc.
#include <sys/types.h>

#include <string>
#include <vector>

namespace soak {

struct ProcessFigures {
  long rssKb = 0;
  int threads = 0;
  int fds = 0;
};

// The figures of `pid`; zeros for a process that is gone.
ProcessFigures figuresOf(pid_t pid);

// Every living descendant of `pid` (children, their children...) whose
// command name starts with `namePrefix` (the kernel keeps 15 characters).
std::vector<pid_t> descendantsNamed(pid_t pid, const std::string& namePrefix);

// The sum over several processes.
ProcessFigures sumOf(const std::vector<pid_t>& pids);

}  // namespace soak
