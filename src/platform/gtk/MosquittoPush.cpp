#include "platform/gtk/MosquittoPush.h"

#include <mosquitto.h>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"

namespace platform::gtk {

namespace {

constexpr int kPushUnavailable = 3010;

}  // namespace

MosquittoPush::MosquittoPush(MosquittoPushOptions options, MainQueue& main)
    : options_(std::move(options)),
      main_(main),
      permission_(files::join(options_.libraryDirectory, "push-permission")),
      tokenFile_(files::join(options_.libraryDirectory, "push-token")) {
  mosquitto_lib_init();
}

MosquittoPush::~MosquittoPush() {
  if (client_) {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
  }
  mosquitto_lib_cleanup();
}

push::NotificationSettings MosquittoPush::currentUserNotificationSettings() const {
  if (granted_) return *granted_;
  return permission_.load().value_or(push::NotificationSettings{});
}

void MosquittoPush::registerUserNotificationSettings(const push::NotificationSettings& requested) {
  if (auto kept = permission_.load()) {
    main_.post(liveness_.guard([this, answer = *kept] { answerPermission(answer); }));
    return;
  }
  if (options_.presetPermission) {
    const push::NotificationSettings answer{*options_.presetPermission ? requested.types : push::None};
    main_.post(liveness_.guard([this, answer] { answerPermission(answer); }));
    return;
  }
  if (asking_) return;
  asking_ = true;
  main_.post(liveness_.guard([this, requested] { askWhenAWindowShows(requested, 0); }));
}

// The launch asks before the scene made the window; the prompt waits for it.
void MosquittoPush::askWhenAWindowShows(push::NotificationSettings requested, int attempt) {
  auto window = platform::application().firstWindow();
  auto root = window ? window->rootViewController() : nullptr;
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
  mosquitto_reconnect_delay_set(client_, 1, 60, true);

  // Callbacks run on the network thread; they only hand over to the main queue.
  struct Hop {
    static void post(MosquittoPush* self, Task task) {
      self->main_.post(std::move(task));
    }
  };
  mosquitto_connect_with_flags_callback_set(client_, [](::mosquitto* m, void* obj, int rc, int flags) {
    auto* self = static_cast<MosquittoPush*>(obj);
    if (rc == 0) {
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
  if (mosquitto_connect_async(client_, options_.host.c_str(), options_.port, 60) != MOSQ_ERR_SUCCESS)
    log("the push broker at " + options_.host + ":" + std::to_string(options_.port) + " is not reachable yet; retrying");
  if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS)
    main_.post(liveness_.guard([this] { failRegistration("the MQTT network thread did not start"); }));
}

void MosquittoPush::subscribed() {
  subscribed_ = true;
  trace().emit("push", {{"registered", topic_}});
  for (; pending_ > 0; --pending_)
    if (delegate_) delegate_->didRegisterForRemoteNotificationsWithDeviceToken(token_);
}

void MosquittoPush::failRegistration(const std::string& why) {
  log("push registration failed: " + why);
  for (; pending_ > 0; --pending_)
    if (delegate_)
      delegate_->didFailToRegisterForRemoteNotificationsWithError(Error{ErrorDomain::Platform, kPushUnavailable, why});
}

void MosquittoPush::received(const std::string& topic, const std::string& payload, PushOrigin origin) {
  if (topic != topic_) return;
  auto map = push::parsePayload(payload);
  if (!map) {
    log("a push that is not a JSON object within 4096 bytes was dropped");
    return;
  }
  const bool active = !desktop_.windowActive || desktop_.windowActive();
  const PushRoute route = desktop_.notify ? routeFor(origin, active) : PushRoute::Application;
  if (route == PushRoute::Notification) {
    trace().emit("delivery", {{"route", "notification"},
                              {"reason", origin == PushOrigin::Waited ? "waited at the broker" : "window not active"}});
    desktop_.notify(*map, payload);
    return;
  }
  trace().emit("delivery", {{"route", "application"}, {"state", "active"}});
  if (delegate_) delegate_->didReceiveRemoteNotification(*map, push::ApplicationState::Active);
}

}  // namespace platform::gtk
