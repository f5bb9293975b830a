#include "platform/gtk/MosquittoPush.h"

#include <mosquitto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <system_error>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"

namespace platform::gtk {

namespace {

constexpr int kPushUnavailable = 3010;
constexpr int kFirstRetrySeconds = 1, kLastRetrySeconds = 60;
constexpr int kKeepAliveSeconds = 60;

// TLS writes go through write(), which raises SIGPIPE on a dead socket; the
// network thread blocks it and takes what is pending, so it never reaches the process.
void blockBrokenPipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// libmosquitto's texts end in a full stop; ours go on after them.
std::string describe(int rc) {
  std::string text = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

void takePendingBrokenPipe() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE) != 1) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  const timespec now{0, 0};
  while (sigtimedwait(&set, nullptr, &now) == SIGPIPE) {
  }
}

}  // namespace

MosquittoPush::MosquittoPush(MosquittoPushOptions options, MainQueue& main)
    : options_(std::move(options)),
      main_(main),
      permission_(files::join(options_.libraryDirectory, "push-permission")),
      tokenFile_(files::join(options_.libraryDirectory, "push-token")) {
  mosquitto_lib_init();
}

MosquittoPush::~MosquittoPush() {
  stopping_ = true;
  if (network_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) log("cannot wake the push network thread");
    network_.join();
  }
  if (wake_ >= 0) ::close(wake_);
  if (client_) mosquitto_destroy(client_);
  mosquitto_lib_cleanup();
}

push::NotificationSettings MosquittoPush::currentUserNotificationSettings() const {
  // This run's answer comes first, as it holds even if saving it failed; then the saved one, then
  // default settings.
  if (granted_) return *granted_;
  return permission_.load().value_or(push::NotificationSettings{});
}

void MosquittoPush::registerUserNotificationSettings(const push::NotificationSettings& requested) {
  // An answer kept from an earlier start wins over both the preset and a new prompt. It is posted,
  // as the other answers are, so the delegate hears it only after this call has returned.
  if (auto kept = permission_.load()) {
    main_.post(liveness_.guard([this, answer = *kept] { answerPermission(answer); }));
    return;
  }
  if (options_.presetPermission) {
    // A preset of true grants just the types requested, and false grants none.
    const push::NotificationSettings answer{*options_.presetPermission ? requested.types : push::None};
    main_.post(liveness_.guard([this, answer] { answerPermission(answer); }));
    return;
  }
  // A prompt is already waiting or on screen, and its answer serves this request too.
  if (asking_) return;
  asking_ = true;
  main_.post(liveness_.guard([this, requested] { askWhenAWindowShows(requested, 0); }));
}

// The launch asks before the scene made the window; the prompt waits for it.
void MosquittoPush::askWhenAWindowShows(push::NotificationSettings requested, int attempt) {
  auto window = platform::application().firstWindow();
  auto root = window ? window->rootViewController() : nullptr;
  // Waits as well while the root shows another controller, so the prompt does not compete with it.
  // At 100 ms a try, 600 tries make about a minute.
  if (!root || root->presentedViewController()) {
    if (attempt < 600)
      main_.postAfter(Duration(100), liveness_.guard([this, requested, attempt] { askWhenAWindowShows(requested, attempt + 1); }));
    return;
  }
  auto alert = ui::AlertController::alertControllerWithTitle(
      "\"Merova\"에서 알림을 보내고자 합니다.", "경고, 사운드 및 아이콘 배지가 알림에 포함될 수 있습니다. 설정에서 이를 구성할 수 있습니다.",
      ui::AlertControllerStyle::Alert);
  alert->addAction(ui::AlertAction("허용 안 함", ui::AlertActionStyle::Cancel,
                                   liveness_.guard([this](const ui::AlertAction&) { answerPermission({}); })));
  alert->addAction(ui::AlertAction("허용", ui::AlertActionStyle::Default,
                                   liveness_.guard([this, requested](const ui::AlertAction&) { answerPermission(requested); })));
  root->presentViewController(alert, true);
}

void MosquittoPush::answerPermission(push::NotificationSettings granted) {
  // Kept once: a start that gets the same answer again writes nothing.
  const auto known = granted_ ? granted_ : permission_.load();
  if (!known || !(*known == granted)) {
    // A failed save is only logged: the answer still holds for this run through granted_.
    if (Status s = permission_.save(granted); !s) log("cannot keep the notification permission: " + s.error().message);
  }
  granted_ = granted;
  asking_ = false;
  if (delegate_) delegate_->didRegisterUserNotificationSettings(granted);
}

void MosquittoPush::registerForRemoteNotifications() {
  ++pending_;
  main_.postAfter(Duration(static_cast<long>(options_.registrationTimeoutSeconds * 1000)), liveness_.guard([this] {
                    if (pending_ > 0 && !subscribed_) failRegistration("the push broker did not answer in time");
                  }));
  if (subscribed_) {
    main_.post(liveness_.guard([this] { subscribed(); }));
    return;
  }
  if (client_) return;  // connecting; the subscription answers every waiting registration

  auto token = tokenFile_.loadOrCreate();
  if (!token) {
    main_.post(liveness_.guard([this, why = token.error().message] { failRegistration(why); }));
    return;
  }
  token_ = token.value();
  const std::string id = push::hex(token_);
  topic_ = "merova/push/" + id;
  // A persistent session: pushes sent while the app was away wait at the broker.
  client_ = mosquitto_new(id.c_str(), false, this);
  if (!client_) {
    main_.post(liveness_.guard([this] { failRegistration("no MQTT client"); }));
    return;
  }
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_tls_set(client_, options_.caFile.empty() ? nullptr : options_.caFile.c_str(),
                    options_.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
  mosquitto_tls_opts_set(client_, 1, nullptr, nullptr);  // the broker's certificate is verified, always

  // Callbacks run on the network thread; they only hand over to the main queue.
  struct Hop {
    static void post(MosquittoPush* self, Task task) {
      self->main_.post(std::move(task));
    }
  };
  mosquitto_connect_with_flags_callback_set(client_, [](::mosquitto* m, void* obj, int rc, int flags) {
    auto* self = static_cast<MosquittoPush*>(obj);
    if (rc == 0) {
      self->connected_ = true;
      const bool resumed = (flags & 1) != 0;
      self->report({{"phase", "connected"}, {"sessionPresent", resumed}}, "");
      // The broker sends what it kept for the session before it reads our subscription.
      self->replaying_ = !self->connectedBefore_ && (flags & 1) != 0;
      self->connectedBefore_ = true;
      mosquitto_subscribe(m, nullptr, self->topic_.c_str(), 1);
    }
  });
  mosquitto_subscribe_callback_set(client_, [](::mosquitto*, void* obj, int, int count, const int* granted) {
    auto* self = static_cast<MosquittoPush*>(obj);
    self->replaying_ = false;
    const bool ok = count > 0 && granted[0] <= 2;
    Hop::post(self, self->liveness_.guard([self, ok] {
      if (ok)
        self->subscribed();
      else
        self->failRegistration("the push broker refused the subscription");
    }));
  });
  mosquitto_message_callback_set(client_, [](::mosquitto*, void* obj, const mosquitto_message* msg) {
    auto* self = static_cast<MosquittoPush*>(obj);
    std::string payload(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen));
    std::string topic(msg->topic ? msg->topic : "");
    const PushOrigin origin = self->replaying_ ? PushOrigin::Waited : PushOrigin::Live;
    Hop::post(self, self->liveness_.guard([self, topic, payload, origin] { self->received(topic, payload, origin); }));
  });
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    main_.post(liveness_.guard([this] { failRegistration("the MQTT network thread did not start"); }));
    return;
  }
  try {
    network_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    main_.post(liveness_.guard([this] { failRegistration("the MQTT network thread did not start"); }));
  }
}

// The network thread: one attempt after the other until the destructor stops it.
void MosquittoPush::run() {
  pthread_setname_np(pthread_self(), "merova-push");
  blockBrokenPipe();
  int retry = kFirstRetrySeconds;
  while (!stopping_) {
    std::string why;
    const bool stood = attempt(why);
    takePendingBrokenPipe();
    if (stopping_) break;
    if (stood) retry = kFirstRetrySeconds;
    report({{"phase", "failed"}, {"reason", why}, {"retry", retry}},
           "the push broker at " + options_.host + ":" + std::to_string(options_.port) + ": " + why + "; next attempt in " +
               std::to_string(retry) + " s");
    if (!pause(retry)) break;
    retry = std::min(retry * 2, kLastRetrySeconds);
  }
  // A clean goodbye keeps the session at the broker without waiting for its keep-alive.
  if (connected_) mosquitto_disconnect(client_);
  takePendingBrokenPipe();
}

// One connection, from CONNECT until it ends; whether the broker had answered it.
bool MosquittoPush::attempt(std::string& why) {
  connected_ = false;
  // Each attempt sets host and port again, so one that failed early leaves nothing half set.
  const int rc = mosquitto_connect_async(client_, options_.host.c_str(), options_.port, kKeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    why = "cannot connect: " + describe(rc);
    return false;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long>(options_.connectTimeoutSeconds * 1000));
  while (!stopping_) {
    const int fd = mosquitto_socket(client_);
    if (fd < 0) {
      why = "the connection was closed";
      return connected_;
    }
    int waitMs = 1000;
    if (!connected_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        why = "no answer within " + std::to_string(static_cast<int>(options_.connectTimeoutSeconds)) + " s";
        return false;
      }
      waitMs = static_cast<int>(std::min<long>(waitMs, left));
    }
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | POLLRDHUP | (mosquitto_want_write(client_) ? POLLOUT : 0)), 0},
                     {wake_, POLLIN, 0}};
    if (::poll(fds, 2, waitMs) < 0) {
      if (errno == EINTR) continue;
      why = std::string("poll: ") + std::strerror(errno);
      return connected_;
    }
    if (fds[1].revents) return connected_;
    const bool hungUp = (fds[0].revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) != 0;
    // Reads what came (a CONNACK may come just before the close), writes what waits, keeps the connection alive.
    const int looped = mosquitto_loop(client_, 0, 1);
    takePendingBrokenPipe();
    if (looped != MOSQ_ERR_SUCCESS) {
      why = describe(looped);
      return connected_;
    }
    // Before the CONNACK libmosquitto would retry its handshake on the dead socket at once, again and again.
    if (hungUp) {
      why = connected_ ? "the connection ended" : "the connection ended before the broker answered";
      return connected_;
    }
  }
  return connected_;
}

// Waits between attempts; false when the destructor wants the thread to end.
bool MosquittoPush::pause(int seconds) {
  pollfd wake{wake_, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!stopping_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // The wake-up is not read, so it stays pending and the next wait would see it too. A timeout
    // or an interrupted poll goes round again with the time left worked out afresh.
    const int n = ::poll(&wake, 1, static_cast<int>(left.count()));
    if (n > 0) return false;
  }
  return false;
}

// From the network thread: the trace line and the log line, written on the main queue.
void MosquittoPush::report(nlohmann::json fields, std::string line) {
  main_.post(liveness_.guard([fields = std::move(fields), line = std::move(line)] {
    trace().emit("pushBroker", fields);
    if (!line.empty()) log(line);
  }));
}

void MosquittoPush::subscribed() {
  // Runs again after each reconnect, when usually no call is waiting and the delegate hears
  // nothing. The flag stays set through an outage, so a registration made meanwhile is answered
  // with the token at once.
  subscribed_ = true;
  trace().emit("push", {{"registered", topic_}});
  for (; pending_ > 0; --pending_)
    if (delegate_) delegate_->didRegisterForRemoteNotificationsWithDeviceToken(token_);
}

// Answers the waiting calls without stopping the network thread; a later SUBACK can still bring
// the subscription up.
void MosquittoPush::failRegistration(const std::string& why) {
  log("push registration failed: " + why);
  for (; pending_ > 0; --pending_)
    if (delegate_)
      delegate_->didFailToRegisterForRemoteNotificationsWithError(Error{ErrorDomain::Platform, kPushUnavailable, why});
}

void MosquittoPush::received(const std::string& topic, const std::string& payload, PushOrigin origin) {
  // The client asks for its own topic alone, so a message on another one is passed over without a
  // log line.
  if (topic != topic_) return;
  auto map = push::parsePayload(payload);
  if (!map) {
    log("a push that is not a JSON object within 4096 bytes was dropped");
    return;
  }
  // Without a windowActive hook the window counts as active. Without a notify hook each push goes
  // to the application, whatever its origin.
  const bool active = !desktop_.windowActive || desktop_.windowActive();
  const PushRoute route = desktop_.notify ? routeFor(origin, active) : PushRoute::Application;
  if (route == PushRoute::Notification) {
    trace().emit("delivery", {{"route", "notification"},
                              {"reason", origin == PushOrigin::Waited ? "waited at the broker" : "window not active"}});
    desktop_.notify(*map, payload);
    // A push takes one route only: one shown by the desktop is not also given to the delegate
    // here.
    return;
  }
  trace().emit("delivery", {{"route", "application"}, {"state", "active"}});
  if (delegate_) delegate_->didReceiveRemoteNotification(*map, push::ApplicationState::Active);
}

}  // namespace platform::gtk
