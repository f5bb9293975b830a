#pragma once
// The app's side of the hand-over of the broker connection to the push
// agent of its container (apps/merova-push-agent). Both use the
// installation's client id, and a broker throws the older connection off when
// a second one comes, so one of them connects at a time:
// - while its push port may connect, the app owns <app id>.PushClient on the
//   session bus; the agent connects only while that name has no owner;
// - before its first CONNECT, the app asks the agent to step back and waits
//   for the answer, which comes once the agent's connection is closed and
//   the messages it handled are saved (or for a short time-out);
// - the name goes with the app's bus connection, so an app that ends, or is
//   killed, frees it at once and the agent connects again.
// With notifications allowed and background pushes on, the app keeps an
// autostart entry and a D-Bus service file for the agent and starts the
// agent (which waits while the app runs, and takes over when it ends); else
// it removes both and asks a running agent to end.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::gtk {

struct PushAgentOptions {
  std::string applicationId;
  bool backgroundPushes = true;
  // The agent's command for this container; empty: there is no agent to start.
  std::vector<std::string> agentCommand;
  // $XDG_CONFIG_HOME/autostart.
  std::string autostartDirectory;
  // The bundle's folder, where the autostart entry's template is.
  std::string resourcesDirectory;
  // $XDG_DATA_HOME/dbus-1/services: the session bus starts the agent of this container from there.
  std::string activationDirectory;
};

class PushAgentHandOver {
 public:
  explicit PushAgentHandOver(PushAgentOptions options);
  // Frees the name and, when the agent is wanted, starts it (unless one runs).
  ~PushAgentHandOver();
  PushAgentHandOver(const PushAgentHandOver&) = delete;
  PushAgentHandOver& operator=(const PushAgentHandOver&) = delete;

  // On the main loop: `ready` runs once no agent holds the connection.
  void beforeConnecting(std::function<void()> ready);
  // The user's answer to the notification prompt (kept or new), each start.
  void permissionAnswered(bool alertsAllowed);

 private:
  struct Bus;
  void stepBackAsked(bool answered, const std::string& why);
  void startAgent();
  void ownName();
  void askToStepBack();

  PushAgentOptions options_;
  bool wanted_ = false;
  std::unique_ptr<Bus> bus_;
};

// The agent next to this program's binary, given the installation's flags:
// it reads them as the app does. Empty when no agent binary is there.
std::vector<std::string> pushAgentCommand(const std::vector<std::string>& installationArguments);

}  // namespace platform::gtk
