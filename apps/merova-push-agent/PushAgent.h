#pragma once
// The push agent of one container: while the app is not running it holds
// the installation's broker connection and shows each push as the app's
// notification. It connects only while nobody owns the app's hand-over name
// (<app id>.PushClient) and no app that asked it to step back still runs;
// it answers StepBack once its connection is closed and what it handled is
// saved. It never writes the container's state besides the handled ids: the
// token, the credential and the permission are the app's.
#include <gio/gio.h>

#include <memory>
#include <map>
#include <string>
#include <vector>

#include "BrokerLink.h"
#include "DesktopNotifier.h"
#include "platform/composition/PlatformOptions.h"
#include "platform/push/HandledMessages.h"

namespace agent {

class PushAgent {
 public:
  // `appCommand`: the app's binary and its installation's flags.
  PushAgent(const platform::PlatformOptions& options, std::vector<std::string> appCommand, GMainLoop* loop);
  ~PushAgent();
  // Owns the agent's name and starts watching; false when it cannot run (logged).
  bool start();
  void quit();

 private:
  static void methodCalled(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer data);
  // Connect when nobody else may, let go otherwise.
  void decide();
  bool containerGone();
  // Reads the push id and the credential; "" when ready, else why not.
  std::string prepare();
  void retryLater(const std::string& why);
  void changed(const std::string& state, const std::string& why, int retrySeconds);
  void received(const platform::gtk::mqtt::Publish& message);
  void launchApp(const std::string& json);

  platform::PlatformOptions options_;
  std::string library_;
  std::vector<std::string> appCommand_;
  GMainLoop* loop_;
  GDBusConnection* bus_ = nullptr;
  guint nameOwner_ = 0, clientWatch_ = 0, objectId_ = 0, retryTimer_ = 0;
  bool clientPresent_ = true, nameOwned_ = false, quitting_ = false;
  // Apps that asked this agent to step back, by unique name, while they run, and their watches.
  std::map<std::string, guint> steppedBackFor_;
  std::vector<GDBusMethodInvocation*> waitingForRelease_;
  std::string clientId_, topic_, lastLogged_;
  int prepareRetry_ = 1;
  // The wait after the broker refused the credential, doubling while it does.
  int refusedWait_ = 0;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::unique_ptr<BrokerLink> link_;
  // Network thread only once the link runs.
  std::unique_ptr<platform::push::HandledMessages> handled_;
  bool handledStale_ = true;
};

}  // namespace agent
