/*
 * Reads an application's accessibility tree through libatspi, checks how its controls are exposed,
 * performs actions on them and gathers state changes. Reading and acting both find the application
 * by pid and walk its tree depth first, turning each object into a plain ReaderNode that holds no
 * libatspi reference. Waiting is done by polling, with the main context run in between. Events
 * reach events_ while that context runs; listen() has to come before the change that
 * stateChanges() is to report.
 */
#include "AccessibilityClient.h"

#include <atspi/atspi.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

std::string take(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

const std::pair<AtspiStateType, const char*> kStates[] = {
    {ATSPI_STATE_FOCUSABLE, "focusable"}, {ATSPI_STATE_FOCUSED, "focused"}, {ATSPI_STATE_CHECKED, "checked"},
    {ATSPI_STATE_MODAL, "modal"},         {ATSPI_STATE_BUSY, "busy"},       {ATSPI_STATE_SENSITIVE, "sensitive"},
};

// Clears libatspi's cache for the object first, so that repeated polling sees its present name and
// states rather than remembered ones.
ReaderNode describe(AtspiAccessible* object, int depth) {
  ReaderNode n;
  n.depth = depth;
  atspi_accessible_clear_cache(object);
  n.role = take(atspi_accessible_get_role_name(object, nullptr));
  n.name = take(atspi_accessible_get_name(object, nullptr));
  n.description = take(atspi_accessible_get_description(object, nullptr));
  if (AtspiStateSet* set = atspi_accessible_get_state_set(object)) {
    for (const auto& [state, name] : kStates)
      if (atspi_state_set_contains(set, state)) n.states.insert(name);
    g_object_unref(set);
  }
  if (AtspiAction* action = atspi_accessible_get_action_iface(object)) {
    const int count = atspi_action_get_n_actions(action, nullptr);
    // An action whose name can't be read is kept as an empty string, so positions in `actions`
    // remain the indices doAction() passes back.
    for (int i = 0; i < count && i < 16; ++i)
      n.actions.push_back(take(atspi_action_get_action_name(action, i, nullptr)));
    g_object_unref(action);
  }
  return n;
}

// Depth first; `visit` returns true to stop.
bool walk(AtspiAccessible* object, int depth,
          const std::function<bool(AtspiAccessible*, const ReaderNode&)>& visit) {
  // The depth and child limits bound the walk. Returning false here gives up this branch alone;
  // siblings are still visited.
  if (depth > 48) return false;
  const ReaderNode node = describe(object, depth);
  if (visit(object, node)) return true;
  const int count = atspi_accessible_get_child_count(object, nullptr);
  for (int i = 0; i < count && i < 512; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    if (!child) continue;
    const bool stop = walk(child, depth + 1, visit);
    // Released once its whole subtree is done, so a visitor that wants to keep the object needs
    // its own reference.
    g_object_unref(child);
    if (stop) return true;
  }
  return false;
}

// Dispatches what is pending on the default main context without blocking, then sleeps briefly. It
// runs at least one round, even for 0 ms.
void pumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    while (g_main_context_iteration(nullptr, FALSE)) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
}

}  // namespace

bool isControl(const ReaderNode& node) {
  static const std::set<std::string> roles{"push button", "toggle button", "switch", "check box", "radio button",
                                           "link",        "menu item",     "entry",  "combo box", "slider"};
  return roles.count(node.role) > 0;
}

// Returns an empty string when nothing is wrong or the node is no control. The first problem found
// is the one reported: a nameless button without "focusable" is reported for the focus.
std::string controlProblem(const ReaderNode& node) {
  if (!isControl(node)) return "";
  if (!node.has("focusable")) return "a " + node.role + " named \"" + node.name + "\" cannot take the focus";
  if (node.name.empty()) return "a " + node.role + " has no name";
  // Compared exactly, case included: "GtkButton" is caught by its prefix and "label" by this set,
  // while a button named "Label" passes.
  static const std::set<std::string> typeNames{"button", "label", "switch", "image", "widget", "box"};
  if (node.name.rfind("Gtk", 0) == 0 || node.name == "MerovaViewWidget" || typeNames.count(node.name) ||
      node.name == node.role)
    return "a " + node.role + " is named after its toolkit type: \"" + node.name + "\"";
  return "";
}

std::string dump(const std::vector<ReaderNode>& tree) {
  std::string out;
  for (const auto& n : tree) {
    out += std::string(static_cast<size_t>(n.depth) * 2, ' ') + n.role + " \"" + n.name + "\"";
    if (!n.description.empty()) out += " (" + n.description + ")";
    for (const auto& s : n.states) out += " " + s;
    for (const auto& a : n.actions) out += " [" + a + "]";
    out += "\n";
  }
  return out;
}

AccessibilityClient::AccessibilityClient() {
  atspi_init();
  // A loaded test machine answers slowly: a call that times out would drop a subtree from the walk.
  atspi_set_timeout(10000, 30000);
}

// Each event is deregistered by the string it was registered with, before the listener goes,
// because its callback holds `this`.
AccessibilityClient::~AccessibilityClient() {
  if (listener_) {
    for (const auto& event : listening_) atspi_event_listener_deregister(listener_, event.c_str(), nullptr);
    g_object_unref(listener_);
  }
}

// The caller must unref the result; it is null if no application has this pid.
AtspiAccessible* AccessibilityClient::application(pid_t pid) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* found = nullptr;
  const int count = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
  for (int i = 0; i < count && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app && static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) found = app;
    else if (app) g_object_unref(app);
  }
  if (desktop) g_object_unref(desktop);
  return found;
}

// A tree of one node is the application's root without a window yet, so polling goes on. Empty
// means the time ran out; one attempt is made even with a timeout of 0.
std::vector<ReaderNode> AccessibilityClient::tree(pid_t pid, int timeoutSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    if (AtspiAccessible* app = application(pid)) {
      std::vector<ReaderNode> out;
      walk(app, 0, [&](AtspiAccessible*, const ReaderNode& n) {
        out.push_back(n);
        return false;
      });
      g_object_unref(app);
      if (out.size() > 1) return out;  // the window is there
    }
    if (std::chrono::steady_clock::now() >= end) return {};
    pumpFor(200);
  }
}

std::optional<ReaderNode> AccessibilityClient::waitFor(pid_t pid, const std::string& role, const std::string& name,
                                                           int timeoutSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  do {
    // Kept whether or not the node is found, so the last tree seen is there after a timeout.
    lastTree_ = tree(pid, 1);
    for (const auto& n : lastTree_)
      if (n.role == role && n.name == name) return n;
    pumpFor(200);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

bool AccessibilityClient::doAction(pid_t pid, const std::string& role, const std::string& name,
                                   const std::string& action) {
  AtspiAccessible* app = application(pid);
  if (!app) return false;
  bool done = false;
  // The first node with this role and name ends the walk, even if it lacks the action; later ones
  // with the same name aren't tried.
  walk(app, 0, [&](AtspiAccessible* object, const ReaderNode& n) {
    if (n.role != role || n.name != name) return false;
    if (AtspiAction* iface = atspi_accessible_get_action_iface(object)) {
      for (size_t i = 0; i < n.actions.size() && !done; ++i)
        if (n.actions[i] == action) done = atspi_action_do_action(iface, static_cast<int>(i), nullptr);
      g_object_unref(iface);
    }
    return true;
  });
  g_object_unref(app);
  return done;
}

void AccessibilityClient::listen(const std::string& state) {
  const std::string event = "object:state-changed:" + state;
  if (!listener_) {
    // A "focused" event with detail 1 from an object named "Send" is stored as "focused:Send=1".
    // The callback owns the event it is given and frees it.
    listener_ = atspi_event_listener_new(
        [](AtspiEvent* e, void* data) {
          auto* self = static_cast<AccessibilityClient*>(data);
          const std::string type = e->type ? e->type : "";
          const std::string name = e->source ? take(atspi_accessible_get_name(e->source, nullptr)) : "";
          self->events_.push_back(type.substr(type.rfind(':') + 1) + ":" + name + "=" + std::to_string(e->detail1));
          g_boxed_free(ATSPI_TYPE_EVENT, e);
        },
        this, nullptr);
  }
  if (listening_.insert(event).second) atspi_event_listener_register(listener_, event.c_str(), nullptr);
  pumpFor(300);  // the registration reaches the app
}

std::vector<std::string> AccessibilityClient::stateChanges(const std::string& state, int timeoutSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  std::vector<std::string> out;
  // Set in the round after the first match: that match leads to a 500 ms wait, and the next round
  // collects what arrived and ends the loop. Without a match it stays false until the deadline.
  bool settled = false;
  do {
    pumpFor(100);
    const bool had = !out.empty();
    for (auto& e : events_)
      if (e.rfind(state + ":", 0) == 0) out.push_back(e.substr(state.size() + 1));
    // Events of other states are dropped too, so a later call for one of those sees just what
    // arrives afterwards.
    events_.clear();
    // After the first, a moment more for any that come with it.
    if (!had && !out.empty()) pumpFor(500);
    else settled = had;
  } while (!settled && std::chrono::steady_clock::now() < end);
  return out;
}
