/*
 * Counts broker connections per process by joining two views of /proc: the kernel's TCP tables
 * give the socket inodes of established connections to a port, and each process's descriptor links
 * tell which of those inodes it holds. The rest asks the session bus who owns a name, and polls
 * trace files that other processes write. Nothing is kept between calls: each one reads /proc or
 * the file afresh, so a result is a snapshot that eventually() can wait on.
 */
#include "BrokerHolders.h"

#include <dirent.h>
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

// Empty when the process is already gone, which then matches no name in brokerHolders.
std::string commOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// A process that has ended, or whose descriptors may not be read, gives an empty set.
std::set<unsigned long> socketsOf(pid_t pid) {
  std::set<unsigned long> inodes;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return inodes;
  while (dirent* e = readdir(d)) {
    char target[128];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    // Only socket links match; "pipe:[77]" or a file's path leaves the count at 0.
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  closedir(d);
  return inodes;
}

// Established connections to the port: their sockets' inodes.
std::set<unsigned long> establishedTo(std::uint16_t port) {
  std::set<unsigned long> inodes;
  // An IPv6 socket can carry IPv4 traffic and is then listed in the second table only.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      // The queue pair and the timer pair are each joined by a colon, so each reads as one field.
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = remote.rfind(':');
      // State 01 is ESTABLISHED.
      if (colon == std::string::npos || state != "01") continue;
      // The port is hexadecimal: "0100007F:1F90" means 8080. Testing the remote side counts the
      // clients' ends and not the broker's accepted ones.
      if (std::stoul(remote.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
    }
  }
  return inodes;
}

}  // namespace

std::map<pid_t, int> brokerHolders(std::uint16_t port) {
  std::map<pid_t, int> holders;
  const std::set<unsigned long> established = establishedTo(port);
  DIR* proc = opendir("/proc");
  if (!proc) return holders;
  while (dirent* e = readdir(proc)) {
    // Names that are not numbers, such as "net", become 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string comm = commOf(pid);
    // The kernel keeps 15 characters of a name.
    if (comm != "merova-shop" && comm.rfind("merova-push-age", 0) != 0) continue;
    int count = 0;
    // Inodes come as a set, so a socket duplicated within a process counts once. A process without
    // connections still gets an entry, with 0.
    for (unsigned long inode : socketsOf(pid)) count += static_cast<int>(established.count(inode));
    holders[pid] = count;
  }
  closedir(proc);
  return holders;
}

int brokerConnections(std::uint16_t port) {
  int total = 0;
  for (const auto& [pid, count] : brokerHolders(port)) total += count;
  return total;
}

pid_t busNameOwner(const std::string& name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return -1;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  // There is no reply when nobody owns the name or the bus doesn't answer within 5000 ms.
  if (!reply) return -1;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// `done` runs at least once, even with `seconds` at 0. The deadline is checked only between calls,
// so a slow `done` can overrun it.
bool eventually(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

namespace {

std::vector<nlohmann::json> traceEvents(const std::string& file, const std::string& kind, const nlohmann::json& match) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto e = nlohmann::json::parse(line, nullptr, false);
    // The last line may still be half written; it fails to parse now and is seen by a later call.
    // value() throws on anything but an object, hence the check before it.
    if (e.is_discarded() || !e.is_object() || e.value("event", "") != kind) continue;
    bool all = true;
    for (const auto& [key, value] : match.items()) all = all && e.contains(key) && e[key] == value;
    if (all) out.push_back(e);
  }
  return out;
}

}  // namespace

int countTraceEvents(const std::string& file, const std::string& kind, const nlohmann::json& match) {
  return static_cast<int>(traceEvents(file, kind, match).size());
}

nlohmann::json waitForTraceEvent(const std::string& file, const std::string& kind, const nlohmann::json& match,
                                 int seconds) {
  // Starts as null, which is what a timeout returns.
  nlohmann::json found;
  eventually(
      [&] {
        const auto events = traceEvents(file, kind, match);
        if (!events.empty()) found = events.front();
        return !events.empty();
      },
      seconds);
  return found;
}
