#pragma once
// Who holds a connection at the test's broker: the established TCP
// connections to its port of each app and push agent process, read from
// /proc, and the processes behind D-Bus names.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

// pid → connections to the loopback port, for every merova-shop and merova-push-agent process.
std::map<pid_t, int> brokerHolders(std::uint16_t port);
// The connections of all of them together.
int brokerConnections(std::uint16_t port);
// The process that owns the name on the session bus, or -1.
pid_t busNameOwner(const std::string& name);
// Waits (a hang guard of `seconds`) until `done` holds; whether it did.
bool eventually(const std::function<bool()>& done, int seconds = 30);
// The first event of the kind whose fields include `match`, in a trace file
// another process writes; null unless it comes within `seconds`.
nlohmann::json waitForTraceEvent(const std::string& file, const std::string& kind, const nlohmann::json& match,
                                 int seconds = 30);
// How many events of the kind whose fields include `match` a trace file holds now.
int countTraceEvents(const std::string& file, const std::string& kind, const nlohmann::json& match);
