#include "platform/gtk/push/PushAgentHandOver.h"

#include <gio/gio.h>
#include <unistd.h>

#include <utility>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/push/PushAgentFiles.h"

namespace platform::gtk {
namespace {

// Long enough for an agent to close its connection and save what it handled;
// short enough that an agent that hangs delays the app's pushes only a little.
constexpr int kStepBackTimeoutMs = 3000;

bool noAgentRuns(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

struct PushAgentHandOver::Bus {
  GObjectPtr<GDBusConnection> connection;
  bool tried = false;
  guint owner = 0;
  bool owned = false, asking = false;
  std::vector<std::function<void()>> waiting;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // The session bus, or null without one (then no agent runs either).
  GDBusConnection* get() {
    if (!tried) {
      tried = true;
      connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    }
    return connection.get();
  }
};

namespace {

// What a bus callback needs; it does nothing once the hand-over is gone.
struct Caller {
  PushAgentHandOver* self;
  std::weak_ptr<bool> alive;
};

}  // namespace

PushAgentHandOver::PushAgentHandOver(PushAgentOptions options)
    : options_(std::move(options)), bus_(std::make_unique<Bus>()) {
  // A start that was killed while it wrote one of the agent's files left its
  // temporary file; a later start may find the file whole and write nothing.
  if (!options_.autostartDirectory.empty())
    files::sweepTemporaryFiles(
        files::join(options_.autostartDirectory, push::pushAgentAutostartFileName(options_.applicationId)));
  if (!options_.activationDirectory.empty())
    files::sweepTemporaryFiles(
        files::join(options_.activationDirectory, push::pushAgentServiceFileName(options_.applicationId)));
}

PushAgentHandOver::~PushAgentHandOver() {
  // The app's connection is closed by now: the agent may take over.
  if (bus_->owner) g_bus_unown_name(bus_->owner);
  if (bus_->connection) g_dbus_connection_flush_sync(bus_->connection.get(), nullptr, nullptr);
  // Again: one may have been killed while the app ran.
  if (wanted_) startAgent();
}

// The agent waits while the app holds the name, so it runs from the app's
// start: an app that is killed leaves the connection to it all the same.
// One agent per container: a second one finds the agent's name taken and ends.
void PushAgentHandOver::startAgent() {
  std::vector<char*> argv;
  for (auto& a : options_.agentCommand) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* raw = nullptr;
  // Its lines do not go to the app's stderr, which a caller may wait to close.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &raw)) {
    GErrorPtr error(raw);
    log("cannot start the push agent: " + std::string(error ? error->message : "unknown error"));
  }
}

void PushAgentHandOver::beforeConnecting(std::function<void()> ready) {
  bus_->waiting.push_back(std::move(ready));
  if (!bus_->get()) return stepBackAsked(true, "");  // no session bus, so no agent either
  ownName();
  if (bus_->owned) askToStepBack();
}

void PushAgentHandOver::ownName() {
  GDBusConnection* connection = bus_->get();
  if (bus_->owner || !connection) return;
  auto acquired = [](GDBusConnection*, const gchar*, gpointer data) {
    auto* caller = static_cast<Caller*>(data);
    if (caller->alive.expired() || caller->self->bus_->owned) return;
    caller->self->bus_->owned = true;
    // Asked only now: an agent that starts after this sees the name and stays away.
    if (!caller->self->bus_->waiting.empty()) caller->self->askToStepBack();
  };
  auto lost = [](GDBusConnection*, const gchar* name, gpointer data) {
    if (static_cast<Caller*>(data)->alive.expired()) return;
    log(std::string("the push hand-over name ") + name + " is not ours yet; waiting for it");
  };
  bus_->owner = g_bus_own_name_on_connection(connection, push::pushClientBusName(options_.applicationId).c_str(),
                                             G_BUS_NAME_OWNER_FLAGS_NONE, acquired, lost, new Caller{this, bus_->alive},
                                             [](gpointer data) { delete static_cast<Caller*>(data); });
}

void PushAgentHandOver::askToStepBack() {
  if (bus_->asking) return;
  bus_->asking = true;
  g_dbus_connection_call(
      bus_->get(), push::pushAgentBusName(options_.applicationId).c_str(), push::kPushAgentObjectPath,
      push::kPushAgentInterface, "StepBack", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kStepBackTimeoutMs,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Caller> asked(static_cast<Caller*>(data));
        GError* failed = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failed);
        GErrorPtr error(failed);
        if (reply) g_variant_unref(reply);
        if (asked->alive.expired()) return;
        asked->self->bus_->asking = false;
        asked->self->stepBackAsked(reply || noAgentRuns(error.get()), error ? error->message : "");
      },
      new Caller{this, bus_->alive});
}

void PushAgentHandOver::stepBackAsked(bool answered, const std::string& why) {
  if (!answered) log("the push agent did not step back (" + why + "); connecting all the same");
  trace().emit("pushAgent", {{"phase", "handedOver"}, {"answered", answered}});
  for (auto& ready : std::exchange(bus_->waiting, {})) ready();
}

namespace {

// A desktop file of ours in a folder the desktop shares: the folder is made
// when missing (an existing one keeps its mode), the file written only when it changes.
void keepFile(const std::string& folder, const std::string& name, const std::string& text, const char* what) {
  const std::string path = files::join(folder, name);
  if (files::read(path) == text) return;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    log(std::string("cannot make the folder of the push agent's ") + what + ": " + folder);
    return;
  }
  if (Status s = files::writeAtomically(path, text); !s)
    log(std::string("cannot write the push agent's ") + what + ": " + s.error().message);
}

void removeFile(const std::string& folder, const std::string& name, const char* what) {
  if (::unlink(files::join(folder, name).c_str()) == 0) log(std::string("the push agent's ") + what + " is removed");
}

}  // namespace

void PushAgentHandOver::permissionAnswered(bool alertsAllowed) {
  const bool before = wanted_;
  wanted_ = alertsAllowed && options_.backgroundPushes && !options_.agentCommand.empty();
  if (wanted_ && !before) {
    ownName();  // before the agent looks for it
    startAgent();
  }
  const std::string entry = push::pushAgentAutostartFileName(options_.applicationId);
  const std::string service = push::pushAgentServiceFileName(options_.applicationId);
  if (wanted_) {
    if (!options_.activationDirectory.empty())
      keepFile(options_.activationDirectory, service,
               push::pushAgentServiceFile(options_.applicationId, options_.agentCommand), "D-Bus service file");
    if (options_.autostartDirectory.empty()) return;
    const auto templateText = files::read(files::join(options_.resourcesDirectory, "push-agent-autostart.desktop"));
    if (!templateText) {
      log("the push agent's autostart template is missing from " + options_.resourcesDirectory);
      return;
    }
    keepFile(options_.autostartDirectory, entry, push::pushAgentAutostartEntry(*templateText, options_.agentCommand),
             "autostart entry");
    return;
  }
  if (!options_.autostartDirectory.empty()) removeFile(options_.autostartDirectory, entry, "autostart entry");
  if (!options_.activationDirectory.empty()) removeFile(options_.activationDirectory, service, "D-Bus service file");
  // A running agent ends: nothing is to show pushes while the app is away.
  GDBusConnection* connection = bus_->get();
  if (!connection) return;
  g_dbus_connection_call(connection, push::pushAgentBusName(options_.applicationId).c_str(),
                         push::kPushAgentObjectPath, push::kPushAgentInterface, "Quit", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kStepBackTimeoutMs, nullptr, nullptr, nullptr);
}

std::vector<std::string> pushAgentCommand(const std::vector<std::string>& installationArguments) {
  GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
  if (!self) return {};
  GCharPtr folder(g_path_get_dirname(self.get()));
  const std::string agent = files::join(folder.get(), "merova-push-agent");
  if (::access(agent.c_str(), X_OK) != 0) return {};
  std::vector<std::string> command{agent};
  command.insert(command.end(), installationArguments.begin(), installationArguments.end());
  return command;
}

}  // namespace platform::gtk
