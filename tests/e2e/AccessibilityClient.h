#pragma once
// A screen reader's view of a running app: the AT-SPI tree of its windows,
// read through libatspi on the test's session bus (which starts the
// accessibility bus on demand), and the state changes the app announces.
#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;

struct ReaderNode {
  std::string role;  // AT-SPI's role name: "push button", "switch", "dialog", "heading" ...
  std::string name, description;
  std::set<std::string> states;  // "focusable", "focused", "checked", "modal", "busy", "sensitive"
  std::vector<std::string> actions;
  int depth = 0;
  bool has(const std::string& state) const { return states.count(state) > 0; }
};

// The roles a user operates; each must take the focus and have a name of its own.
bool isControl(const ReaderNode& node);
// Why a control fails a keyboard or screen-reader user, empty when it does not:
// it cannot take the focus, has no name, or is named after its toolkit type.
std::string controlProblem(const ReaderNode& node);

// One line per node, indented by depth: for failure messages.
std::string dump(const std::vector<ReaderNode>& tree);

class AccessibilityClient {
 public:
  AccessibilityClient();
  ~AccessibilityClient();
  AccessibilityClient(const AccessibilityClient&) = delete;
  AccessibilityClient& operator=(const AccessibilityClient&) = delete;

  // Every node of the app's windows, depth first; empty while the app has
  // not reached the accessibility bus (waited for up to `timeoutSeconds`).
  std::vector<ReaderNode> tree(pid_t pid, int timeoutSeconds = 20);
  // The first node with that role and name, waited for until it is there;
  // lastTree() is then the whole tree it was found in.
  std::optional<ReaderNode> waitFor(pid_t pid, const std::string& role, const std::string& name,
                                        int timeoutSeconds = 20);
  const std::vector<ReaderNode>& lastTree() const { return lastTree_; }
  // Runs the named action ("click") of the first node with that role and name.
  bool doAction(pid_t pid, const std::string& role, const std::string& name, const std::string& action);

  // Starts recording the app's "object:state-changed:<state>" events.
  void listen(const std::string& state);
  // Those recorded since the last call, as "<name>=<0|1>", after waiting
  // for one up to `timeoutSeconds`.
  std::vector<std::string> stateChanges(const std::string& state, int timeoutSeconds);

 private:
  AtspiAccessible* application(pid_t pid);
  AtspiEventListener* listener_ = nullptr;
  std::vector<std::string> events_;
  std::vector<ReaderNode> lastTree_;
  std::set<std::string> listening_;
};
