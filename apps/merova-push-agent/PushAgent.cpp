/*
 * Decides whether this background process or the app holds the broker connection, and shows pushes
 * while it is this one. Bus callbacks and StepBack calls change a few flags and end in decide(),
 * which builds a link through prepare(), holds it or lets it go. The link's thread calls
 * received() directly, but its state changes are posted by onMain() to changed(), so the flags,
 * timers and waiting calls belong to the main loop. The handled ids belong to the link's thread.
 * start() must come first; the rest follows from the running loop.
 */
#include "PushAgent.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/gtk/keychain/DesktopKeychain.h"
#include "platform/gtk/keychain/SecretServiceKeychainItemStore.h"
#include "platform/posix/FileKeychainItemStore.h"
#include "platform/push/BrokerCredential.h"
#include "platform/push/PushAgentFiles.h"
#include "platform/push/PushNotice.h"
#include "platform/push/PushRegistrar.h"

namespace agent {
namespace {

constexpr const char* kIntrospection =
    "<node><interface name='com.merova.shop.PushAgent'>"
    "<method name='StepBack'/><method name='Quit'/>"
    "</interface></node>";
constexpr const char* kAppName = "메로바 면세점";
constexpr int kLastRetrySeconds = 60;

// Runs `f` on the main loop (from the network thread).
void onMain(std::function<void()> f) {
  // Needs the main loop to be running: while it owns the default context, the function is queued
  // there rather than run on the calling thread. The heap copy is freed by the last argument once
  // it has run.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The installation's broker secret, read where the app keeps it; never made here.
platform::Result<std::string> keptSecret(const platform::PlatformOptions& o, const std::string& library,
                               const std::string& pushId) {
  using namespace platform;
  const KeychainItemName name{push::kBrokerCredentialService, pushId};
  std::optional<std::string> secret;
  if (o.keychain == KeychainChoice::File ||
      (o.keychain == KeychainChoice::Auto && !gtk::SecretServiceKeychainItemStore::available())) {
    FileKeychainItemStore file(o.keychainDir);
    if (file.loadError()) return Error{ErrorDomain::Platform, EIO, "cannot read the keychain: " + file.loadError()->message};
    secret = file.find(name);
  } else {
    auto keyring = gtk::SecretServiceKeychainItemStore::open(gtk::desktopKeychainLockFile());
    if (!keyring) return Error{keyring.error().domain, keyring.error().code, "the keychain: " + keyring.error().message};
    secret = keyring.value()->find(name);
  }
  if (!secret) {
    // An earlier start kept it in the container; the app moves it.
    auto legacy = files::readRegular(files::join(library, "push-credential"), 4096);
    if (legacy && legacy.value()) secret = legacy.value()->substr(0, legacy.value()->find('\n'));
  }
  // Two characters for each secret byte; a value of another length counts as none, so the agent
  // waits for the app instead of being refused by the broker.
  if (!secret || secret->size() != 2 * push::CredentialFile::kSecretBytes)
    return Error{ErrorDomain::Platform, ENOENT, "no broker credential for this installation yet: the app registers one"};
  return *secret;
}

}  // namespace

PushAgent::PushAgent(const platform::PlatformOptions& options, std::vector<std::string> appCommand, GMainLoop* loop)
    : options_(options),
      library_(platform::files::join(options.containerDir, "Library")),
      appCommand_(std::move(appCommand)),
      loop_(loop) {}

PushAgent::~PushAgent() {
  // The link says goodbye to the broker before the rest goes.
  link_.reset();
  // Second, because received() on the link's thread uses it until the reset above has joined that
  // thread.
  notifier_.reset();
  if (retryTimer_) g_source_remove(retryTimer_);
  for (const auto& [caller, watch] : steppedBackFor_) g_bus_unwatch_name(watch);
  if (clientWatch_) g_bus_unwatch_name(clientWatch_);
  if (objectId_) g_dbus_connection_unregister_object(bus_, objectId_);
  if (nameOwner_) g_bus_unown_name(nameOwner_);
  for (auto* invocation : waitingForRelease_) g_dbus_method_invocation_return_value(invocation, nullptr);
  if (bus_) g_object_unref(bus_);
}

bool PushAgent::start() {
  GError* raw = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  if (!bus_) {
    platform::log(std::string("push agent: no session bus: ") + (raw ? raw->message : "unknown error"));
    if (raw) g_error_free(raw);
    return false;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{methodCalled, nullptr, nullptr, {}};
  objectId_ = g_dbus_connection_register_object(bus_, platform::push::kPushAgentObjectPath, node->interfaces[0],
                                                &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  notifier_ = std::make_unique<DesktopNotifier>(bus_, options_.applicationId,
                                                [this](const std::string& json) { launchApp(json); });
  // One agent per container: a second one ends at once.
  nameOwner_ = g_bus_own_name_on_connection(
      bus_, platform::push::pushAgentBusName(options_.applicationId).c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        // Runs from the main loop some time after start() has returned. The watch below reports
        // the client's name as present or absent once it is set up, and that first report is what
        // brings decide() to its first connection.
        auto* self = static_cast<PushAgent*>(data);
        self->nameOwned_ = true;
        // Only now: an app that comes from here on finds this agent to ask.
        self->clientWatch_ = g_bus_watch_name_on_connection(
            self->bus_, platform::push::pushClientBusName(self->options_.applicationId).c_str(),
            G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, gpointer d) {
              static_cast<PushAgent*>(d)->clientPresent_ = true;
              static_cast<PushAgent*>(d)->decide();
            },
            [](GDBusConnection*, const gchar*, gpointer d) {
              static_cast<PushAgent*>(d)->clientPresent_ = false;
              static_cast<PushAgent*>(d)->decide();
            },
            self, nullptr);
      },
      [](GDBusConnection*, const gchar* name, gpointer data) {
        auto* self = static_cast<PushAgent*>(data);
        if (!self->nameOwned_) platform::log(std::string("push agent: ") + name + " runs already; this one ends");
        else platform::log("push agent: lost the bus; ending");
        self->quit();
      },
      this, nullptr);
  return true;
}

void PushAgent::quit() {
  quitting_ = true;
  g_main_loop_quit(loop_);
}

void PushAgent::methodCalled(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<PushAgent*>(data);
  const std::string name = method;
  if (name == "Quit") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    platform::log("push agent: the app asked it to end (notifications denied, or background pushes off)");
    self->quit();
    return;
  }
  // StepBack: until the asking app's connection goes, it holds the broker's.
  const std::string caller = sender ? sender : "";
  // The caller is its unique bus name, so each connection gets one watch however often it calls;
  // the agent stays back until the last of them has gone.
  if (!caller.empty() && !self->steppedBackFor_.count(caller)) {
    self->steppedBackFor_[caller] = g_bus_watch_name_on_connection(
        self->bus_, caller.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar* gone, gpointer d) {
          auto* agent = static_cast<PushAgent*>(d);
          auto it = agent->steppedBackFor_.find(gone);
          if (it == agent->steppedBackFor_.end()) return;
          // Not from inside its own callback.
          g_idle_add([](gpointer w) { g_bus_unwatch_name(GPOINTER_TO_UINT(w)); return G_SOURCE_REMOVE; },
                     GUINT_TO_POINTER(it->second));
          agent->steppedBackFor_.erase(it);
          agent->decide();
        },
        self, nullptr);
  }
  // No link means no connection to give up. A retry timer may still be pending, but its decide()
  // finds the new entry and stays back.
  if (!self->link_) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // The reply waits for the link's "released": a broker drops the older of two connections with
  // one client id, so the app should connect only after this one is closed.
  self->waitingForRelease_.push_back(invocation);
  self->decide();
}

void PushAgent::decide() {
  if (quitting_) return;
  const bool mayHold = nameOwned_ && !clientPresent_ && steppedBackFor_.empty();
  if (!mayHold) {
    // Sent even to a link that holds nothing, because it reports "released" again and so answers a
    // later StepBack too. With no link there is no report to wait for, and the waiting calls are
    // answered here.
    if (link_) link_->hold(false);  // answered with "released"
    else for (auto* invocation : std::exchange(waitingForRelease_, {})) g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (!link_) {
    if (containerGone()) return;
    if (std::string why = prepare(); !why.empty()) return retryLater(why);
  }
  link_->hold(true);
}

// An installation that was removed needs no agent: it ends rather than try for ever.
bool PushAgent::containerGone() {
  if (platform::files::exists(options_.containerDir)) return false;
  platform::log("push agent: there is no container at " + options_.containerDir + "; the agent ends");
  quit();
  return true;
}

// Returns "" with a link that stays idle until decide() calls hold(true), or the reason there is
// none. It runs only while `link_` is empty, so no link thread is reading `topic_` as it is set.
std::string PushAgent::prepare() {
  namespace files = platform::files;
  auto pushId = platform::push::readPushId(library_);
  if (!pushId) return pushId.error().message;
  // Without the handled ids a push could show twice: the pushes wait at the broker for the app instead.
  auto handled = files::readRegular(files::join(library_, "push-handled"), 64 * 1024);
  if (!handled && !files::isTooLarge(handled.error()))
    return "cannot read the handled pushes' ids (" + handled.error().message + ")";
  auto secret = keptSecret(options_, library_, pushId.value());
  if (!secret) return secret.error().message;
  clientId_ = pushId.value();
  topic_ = "merova/push/" + clientId_;
  link_ = std::make_unique<BrokerLink>(
      BrokerEndpoint{options_.pushGatewayHost, options_.pushGatewayPort, options_.trustedCertificate, clientId_,
                     secret.value()},
      [this](const platform::gtk::mqtt::Publish& message) { received(message); },
      [this](const std::string& state, const std::string& why, int retry) {
        // On the link's thread, ahead of the post to the main loop: any state but "connected" can
        // mean the app has handled pushes meanwhile, so the next received() reads the ids from
        // disk again.
        if (state != "connected") handledStale_ = true;
        onMain([this, state, why, retry] { changed(state, why, retry); });
      });
  prepareRetry_ = 1;
  return {};
}

void PushAgent::retryLater(const std::string& why) {
  if (why != lastLogged_) platform::log("push agent: " + why + "; trying again in " + std::to_string(prepareRetry_) + " s");
  lastLogged_ = why;
  // A timer already running stands, and returning here keeps decide() calls from bus events from
  // lengthening the wait; starting at 1 it goes 1, 2, 4 and so on to 32, then 60.
  if (retryTimer_) return;
  retryTimer_ = g_timeout_add_seconds(
      static_cast<guint>(prepareRetry_),
      [](gpointer data) {
        auto* self = static_cast<PushAgent*>(data);
        self->retryTimer_ = 0;
        self->decide();
        return G_SOURCE_REMOVE;
      },
      this);
  prepareRetry_ = std::min(prepareRetry_ * 2, kLastRetrySeconds);
}

void PushAgent::changed(const std::string& state, const std::string& why, int retrySeconds) {
  if (state == "released") {
    for (auto* invocation : std::exchange(waitingForRelease_, {})) g_dbus_method_invocation_return_value(invocation, nullptr);
    if (lastLogged_ != state) platform::log("push agent: stepped back; the app holds the connection");
  } else if (state == "connected") {
    platform::log("push agent: connected to the push broker at " + options_.pushGatewayHost + ":" +
                  std::to_string(options_.pushGatewayPort));
  } else if (why != lastLogged_) {
    platform::log("push agent: the push broker at " + options_.pushGatewayHost + ":" +
                  std::to_string(options_.pushGatewayPort) + ": " + why + "; next attempt in " +
                  std::to_string(retrySeconds) + " s");
  }
  const bool failed = state == "failed" || state == "refused";
  if (failed && containerGone()) return;
  // Holds the reason of a failure or else the state's name, so a failure repeated at each attempt
  // is logged once, and again after a connection.
  lastLogged_ = failed ? why : state;
  // The link carries its own copy of the secret, so a new one can come in only through prepare()
  // and a new link. `link_` may be empty when a report posted by an earlier link arrives late.
  if (state == "refused" && link_) {
    // The app registers a new credential at its next start: read it again before the next attempt.
    link_.reset();
    // A new link starts its own waits at 1 and prepare() resets `prepareRetry_`, so the growth
    // over refusals is kept here: from 0 with retrySeconds 1 it gives 1, 2, 4 up to 60. A refusal
    // after other failures starts from that longer wait.
    refusedWait_ = std::min(std::max(refusedWait_ * 2, retrySeconds), kLastRetrySeconds);
    prepareRetry_ = refusedWait_;
    retryLater(why);
  }
  if (state == "connected") refusedWait_ = 0;
}

// Network thread: kept as handled before it shows, shown before it is acknowledged.
void PushAgent::received(const platform::gtk::mqtt::Publish& message) {
  // Each return from here on lets the link acknowledge the message, so a push dropped below does
  // not come back.
  if (message.topic != topic_) return;
  auto payload = platform::push::parsePayload(message.payload);
  if (!payload) {
    platform::log("push agent: a push that is not a JSON object within 4096 bytes was dropped");
    return;
  }
  // What the app handled while it held the connection counts too.
  if (handledStale_ || !handled_) {
    handled_ = std::make_unique<platform::push::HandledMessages>(platform::files::join(library_, "push-handled"));
    handledStale_ = false;
  }
  if (!handled_->firstDelivery(*payload, message.payload, message.packetId, message.duplicate)) return;
  // Saved ahead of show(): if the agent is killed before the acknowledgement, the broker's second
  // delivery meets the saved id and is dropped above.
  handled_->save();
  // show() puts the payload into a D-Bus string, which has to be valid UTF-8 without a NUL; given
  // the length, this check turns down both.
  if (!g_utf8_validate(message.payload.data(), static_cast<gssize>(message.payload.size()), nullptr)) {
    platform::log("push agent: a push that cannot be a notification's target was dropped");
    return;
  }
  const platform::push::PushNotice notice = platform::push::noticeFor(*payload, kAppName);
  if (std::string failed = notifier_->show(notice, message.payload); !failed.empty())
    platform::log("push agent: the notification server did not take a push: " + failed);
  else
    platform::log("push agent: notified " + notice.id.value_or("a push"));
}

// A click on a freedesktop notification: the app starts (unless it runs)
// and gets the push through its own action, as a shell that keeps the app's
// actions would hand it over.
void PushAgent::launchApp(const std::string& json) {
  struct Launch {
    PushAgent* self;
    std::string json;
    guint watch = 0;
    bool spawned = false, done = false;
  };
  auto* launch = new Launch{this, json};
  // A running app is reported at once and gets the push directly; an absent one is started by the
  // second handler and gets it when its name appears. `launch` is freed by the last argument when
  // the watch is removed.
  launch->watch = g_bus_watch_name_on_connection(
      bus_, options_.applicationId.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar* name, const gchar*, gpointer data) {
        auto* l = static_cast<Launch*>(data);
        if (l->done) return;
        l->done = true;
        GVariantBuilder parameter;
        g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&parameter, "v", g_variant_new_string(l->json.c_str()));
        g_dbus_connection_call(bus, name, platform::push::applicationObjectPath(name).c_str(),
                               "org.freedesktop.Application", "ActivateAction",
                               g_variant_new("(sava{sv})", "open-push", &parameter, nullptr), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr, nullptr);
        const guint watch = l->watch;
        g_idle_add([](gpointer w) { g_bus_unwatch_name(GPOINTER_TO_UINT(w)); return G_SOURCE_REMOVE; },
                   GUINT_TO_POINTER(watch));
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* l = static_cast<Launch*>(data);
        // Called first when the app is not running, and again should it vanish; one start is
        // enough. After a failed start the watch stays, so an app started by other means still
        // receives the push.
        if (l->spawned || l->done) return;
        l->spawned = true;
        std::vector<std::string> command = l->self->appCommand_;
        // GApplication's service mode: the app comes up without being activated and waits on the
        // bus for the action.
        command.push_back("--gapplication-service");
        std::vector<char*> argv;
        for (auto& a : command) argv.push_back(a.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr,
                           &error)) {
          platform::log(std::string("push agent: cannot start the app: ") + (error ? error->message : "unknown error"));
          if (error) g_error_free(error);
        }
      },
      launch, [](gpointer data) { delete static_cast<Launch*>(data); });
}

}  // namespace agent
