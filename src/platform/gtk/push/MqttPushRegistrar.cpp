#include "platform/gtk/push/MqttPushRegistrar.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <variant>

#include "platform/gtk/push/KeepAlive.h"
#include "platform/gtk/push/MqttPackets.h"
#include "platform/gtk/push/TlsSocket.h"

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
// Pushes are capped at 4096 bytes; a packet may carry a long topic besides.
constexpr std::size_t kMaxPacketBytes = 64 * 1024;
constexpr std::uint16_t kSubscriptionId = 1;
// Messages handed to the main queue and not yet taken there.
constexpr int kMaxQueuedPushes = 64;
constexpr auto kMinQuietMoment = std::chrono::milliseconds(20);
// What a backlog shows one by one; the rest is one summary.
constexpr std::size_t kBacklogNotices = 5;
// Live pushes shown as notifications in any minute.
constexpr std::size_t kNotificationsPerMinute = 20;

}  // namespace

MqttPushRegistrar::MqttPushRegistrar(MqttPushRegistrarOptions options, MainQueue& main)
    : options_(std::move(options)),
      main_(main),
      permission_(files::join(options_.libraryDirectory, kPushPermissionFile)),
      tokenFile_(files::join(options_.libraryDirectory, "push-token")),
      handled_(files::join(options_.libraryDirectory, "push-handled")),
      trust_(std::make_unique<TlsTrust>()),
      account_(options_.credentialUrl, files::join(options_.libraryDirectory, "push-credential"),
               options_.registrationTimeoutSeconds, main) {}

MqttPushRegistrar::~MqttPushRegistrar() {
  stopping_ = true;
  if (network_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) log("cannot wake the push network thread");
    network_.join();
  }
  if (wake_ >= 0) ::close(wake_);
  handled_.save();
}

push::NotificationSettings MqttPushRegistrar::currentUserNotificationSettings() const {
  if (granted_) return *granted_;
  return permission_.load().value_or(push::NotificationSettings{});
}

void MqttPushRegistrar::registerUserNotificationSettings(const push::NotificationSettings& requested) {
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
void MqttPushRegistrar::askWhenAWindowShows(push::NotificationSettings requested, int attempt) {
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

void MqttPushRegistrar::answerPermission(push::NotificationSettings granted) {
  // Kept once: a start that gets the same answer again writes nothing.
  const auto known = granted_ ? granted_ : permission_.load();
  if (!known || !(*known == granted)) {
    if (Status s = permission_.save(granted); !s) log("cannot keep the notification permission: " + s.error().message);
  }
  granted_ = granted;
  asking_ = false;
  if (options_.permissionAnswered) options_.permissionAnswered(granted);
  if (delegate_) delegate_->didRegisterUserNotificationSettings(granted);
}

void MqttPushRegistrar::registerForRemoteNotifications() {
  ++pending_;
  main_.postAfter(Duration(static_cast<long>(options_.registrationTimeoutSeconds * 1000)), liveness_.guard([this] {
                    if (pending_ > 0 && !subscribed_) failRegistration("the push broker did not answer in time");
                  }));
  if (subscribed_) {
    main_.post(liveness_.guard([this] { subscribed(); }));
    return;
  }
  if (started_) return;  // connecting; the subscription answers every waiting registration

  auto token = tokenFile_.loadOrCreate();
  if (!token) {
    main_.post(liveness_.guard([this, why = token.error().message] { failRegistration(why); }));
    return;
  }
  token_ = token.value();
  clientId_ = push::hex(token_);
  topic_ = "merova/push/" + clientId_;
  if (Status ready = account_.prepare(clientId_); !ready) {
    main_.post(liveness_.guard([this, why = ready.error().message] { failRegistration(why); }));
    return;
  }
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    main_.post(liveness_.guard([this] { failRegistration("the MQTT network thread did not start"); }));
    return;
  }
  started_ = true;
  if (!options_.beforeConnecting) return startNetwork();
  options_.beforeConnecting(liveness_.guard([this] {
    // What the other holder handled while it had the connection counts too.
    handled_ = push::HandledMessages(files::join(options_.libraryDirectory, "push-handled"));
    startNetwork();
  }));
}

void MqttPushRegistrar::startNetwork() {
  try {
    network_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    main_.post(liveness_.guard([this] { failRegistration("the MQTT network thread did not start"); }));
  }
}

// The network thread: one attempt after the other until the destructor stops it.
void MqttPushRegistrar::run() {
  pthread_setname_np(pthread_self(), "merova-push");
  int retry = kFirstRetrySeconds;
  while (!stopping_) {
    std::string why;
    const bool connected = attempt(why);
    if (stopping_) break;
    if (credentialRefused_.exchange(false)) {
      std::string refused;
      if (account_.refused(refused)) continue;  // registered again at the next attempt, at once
      main_.post(liveness_.guard([this, refused] { failRegistration(refused); }));
    }
    const auto stable = std::chrono::milliseconds(static_cast<long>(options_.stableConnectionSeconds * 1000));
    if (connected && std::chrono::steady_clock::now() - connectedAt_ >= stable) retry = kFirstRetrySeconds;
    report({{"phase", "failed"}, {"reason", why}, {"retry", retry}},
           "the push broker at " + options_.host + ":" + std::to_string(options_.port) + ": " + why + "; next attempt in " +
               std::to_string(retry) + " s");
    if (!pause(std::chrono::seconds(retry))) break;
    retry = std::min(retry * 2, kLastRetrySeconds);
  }
}

// One connection, from CONNECT until it ends; whether the broker had answered it.
bool MqttPushRegistrar::attempt(std::string& why) {
  using Clock = TlsSocket::Clock;
  connected_ = false;
  if (std::string unread = trust_->load(options_.caFile); !unread.empty()) {
    why = unread;
    return false;
  }
  if (!account_.ensureRegistered(stopping_, why)) return false;
  const auto bound = std::chrono::milliseconds(static_cast<long>(options_.connectTimeoutSeconds * 1000));
  const std::string noAnswer = "no answer within " + std::to_string(static_cast<int>(options_.connectTimeoutSeconds)) + " s";
  const auto deadline = Clock::now() + bound;
  TlsSocket socket(wake_);
  bool timedOut = false;
  if (std::string failed = socket.open(options_.host, options_.port, *trust_, deadline, timedOut); !failed.empty()) {
    why = timedOut ? noAnswer : failed;
    return false;
  }
  // The keep-alive counts from the last packet sent.
  mqtt::KeepAlive keepAlive{std::chrono::seconds(kKeepAliveSeconds)};
  auto sendNow = [&](const std::string& bytes) {
    std::string failed = socket.send(bytes, Clock::now() + bound);
    if (failed.empty()) keepAlive.sent();
    return failed;
  };
  // A persistent session: pushes sent while the app was away wait at the broker.
  const std::string connect = mqtt::connectPacket(clientId_, false, kKeepAliveSeconds, clientId_, account_.secret());
  if (std::string failed = sendNow(connect); !failed.empty()) {
    why = failed;
    return false;
  }
  connectSentAt_ = Clock::now();
  mqtt::PacketReader reader(kMaxPacketBytes);
  bool open = true;
  std::string ended;
  while (!stopping_) {
    // What the reader holds is handed on while the main queue has room; the
    // rest waits in the reader, and the socket is not read until there is
    // room again: the broker keeps what we have not read.
    bool drained = false;
    while (queued_ < kMaxQueuedPushes) {
      auto next = reader.next();
      if (!next.error.empty()) {
        why = "the broker sent " + next.error;
        return connected_;
      }
      if (!next.packet) {
        drained = true;
        break;
      }
      if (std::string failed = handle(*next.packet, sendNow); !failed.empty()) {
        why = failed;
        return connected_;
      }
      if (std::holds_alternative<mqtt::PingResp>(*next.packet)) keepAlive.answered();
    }
    if (!open && drained) {
      why = connected_ ? ended : "the connection ended before the broker answered";
      return connected_;
    }
    // Before the CONNACK the bound counts; after it, the keep-alive does.
    const auto now = Clock::now();
    if (!connected_ && now >= deadline) {
      why = noAnswer;
      return false;
    }
    if (connected_ && keepAlive.due(now) == mqtt::KeepAlive::Due::GiveUp) {
      why = "the broker stopped answering";
      return true;
    }
    if (connected_ && keepAlive.due(now) == mqtt::KeepAlive::Due::Ping) {
      if (std::string failed = sendNow(mqtt::pingreqPacket()); !failed.empty()) {
        why = failed;
        return true;
      }
      keepAlive.pinged();
    }
    if (!drained || !open) {
      // A pause that the main queue ends, not the broker: it is no quiet moment.
      lastArrival_ = now;
      if (!pause(std::chrono::milliseconds(10))) break;
      continue;
    }
    if (catchingUp_ && subscribedHere_ && now - lastArrival_ >= quietMoment_) catchingUp_ = false;
    auto wakeUp = connected_ ? keepAlive.next() : deadline;
    if (catchingUp_ && subscribedHere_) wakeUp = std::min(wakeUp, lastArrival_ + quietMoment_);
    const TlsSocket::Wait waited = socket.waitReadable(std::min(wakeUp, Clock::now() + std::chrono::seconds(1)));
    if (waited == TlsSocket::Wait::Woken) break;
    if (waited == TlsSocket::Wait::Failed) {
      why = "cannot wait for the broker";
      return connected_;
    }
    if (waited == TlsSocket::Wait::TimedOut) continue;
    // What came before a close still counts: a CONNACK may come just before it.
    std::string bytes;
    open = socket.receive(bytes, ended);
    if (!bytes.empty()) lastArrival_ = Clock::now();
    reader.feed(bytes);
  }
  // A clean goodbye keeps the session at the broker without waiting for its keep-alive.
  if (connected_) (void)socket.send(mqtt::disconnectPacket(), Clock::now() + std::chrono::seconds(1));
  return connected_;
}

// A packet from the broker, on the network thread; "" or why the connection must end.
std::string MqttPushRegistrar::handle(const mqtt::Packet& packet,
                                  const std::function<std::string(const std::string&)>& send) {
  if (const auto* ack = std::get_if<mqtt::ConnAck>(&packet)) {
    if (connected_) return "the broker sent a second CONNACK";
    // Bad user name or password, or not authorised: the broker does not know this account.
    if (ack->returnCode == 4 || ack->returnCode == 5) credentialRefused_ = true;
    if (ack->returnCode != 0) return "the broker refused the connection (code " + std::to_string(ack->returnCode) + ")";
    connected_ = true;
    connectedAt_ = std::chrono::steady_clock::now();
    report({{"phase", "connected"}, {"sessionPresent", ack->sessionPresent}}, "");
    // Which messages are backlog (published before this connection stood) and
    // which live: a message that carries the service's send time ("sentAt",
    // ms since 1970) is backlog when it was sent before this moment; the
    // clocks of service and device agree to well under the seconds a
    // backlog spans, and a live push sent in the first moments may at worst
    // show as a notification. Without a send time (another service), the
    // arrival decides: what a broker kept for the session comes first, back
    // to back, each next message a round trip after our acknowledgement of
    // one before it; so the backlog ends at the first quiet moment after the
    // subscription's answer longer than a few round trips (the CONNECT's
    // answer measures one). Nothing beyond MQTT 3.1.1 is asked of a broker.
    connectedWallMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    catchingUp_ = true;
    subscribedHere_ = false;
    // A new backlog may show its few notifications again (unless one still comes in).
    main_.post(liveness_.guard([this] {
      if (!summaryScheduled_) backlogShown_ = 0;
    }));
    quietMoment_ = std::max<std::chrono::steady_clock::duration>(kMinQuietMoment, 4 * (connectedAt_ - connectSentAt_));
    lastArrival_ = connectedAt_;
    return send(mqtt::subscribePacket(kSubscriptionId, topic_, 1));
  }
  if (!connected_) return "the broker sent a packet before its CONNACK";
  if (const auto* ack = std::get_if<mqtt::SubAck>(&packet)) {
    subscribedHere_ = true;
    const bool ok = ack->packetId == kSubscriptionId && !ack->returnCodes.empty() && ack->returnCodes[0] <= 2;
    main_.post(liveness_.guard([this, ok] {
      if (ok)
        subscribed();
      else
        failRegistration("the push broker refused the subscription");
    }));
    return {};
  }
  if (const auto* skipped = std::get_if<mqtt::SkippedPublish>(&packet)) {
    // Acknowledged all the same: a message left unacknowledged comes back at every
    // reconnect, and every later push would wait behind it.
    if (skipped->qos > 1) return "the broker sent a message above QoS 1";
    if (skipped->qos == 1) {
      if (std::string failed = send(mqtt::pubackPacket(skipped->packetId)); !failed.empty()) return failed;
    }
    report({{"phase", "skipped"}, {"bytes", skipped->bytes}},
           "a push of " + std::to_string(skipped->bytes) + " bytes, over the cap of " + std::to_string(kMaxPacketBytes) +
               ", was acknowledged and dropped");
    return {};
  }
  if (const auto* message = std::get_if<mqtt::Publish>(&packet)) {
    // Subscribed at QoS 1, so a broker sends nothing above it.
    if (message->qos > 1) return "the broker sent a message above QoS 1";
    // Handed over before it is acknowledged: the main loop starts on it while the PUBACK goes.
    const Arrival arrival{catchingUp_, connectedWallMs_, message->packetId, message->duplicate};
    ++queued_;
    main_.post(liveness_.guard([this, topic = message->topic, payload = message->payload, arrival] {
      --queued_;
      received(topic, payload, arrival);
    }));
    if (message->qos == 1) return send(mqtt::pubackPacket(message->packetId));
  }
  return {};
}

// Waits (between attempts, or for room on the main queue); false when the destructor wants the thread to end.
bool MqttPushRegistrar::pause(std::chrono::milliseconds length) {
  pollfd wake{wake_, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + length;
  while (!stopping_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    const int n = ::poll(&wake, 1, static_cast<int>(left.count()));
    if (n > 0) return false;
  }
  return false;
}

// From the network thread: the trace line and the log line, written on the main queue.
void MqttPushRegistrar::report(nlohmann::json fields, std::string line) {
  main_.post(liveness_.guard([fields = std::move(fields), line = std::move(line)] {
    trace().emit("pushBroker", fields);
    if (!line.empty()) log(line);
  }));
}

void MqttPushRegistrar::subscribed() {
  subscribed_ = true;
  trace().emit("push", {{"registered", topic_}});
  for (; pending_ > 0; --pending_)
    if (delegate_) delegate_->didRegisterForRemoteNotificationsWithDeviceToken(token_);
}

void MqttPushRegistrar::failRegistration(const std::string& why) {
  log("push registration failed: " + why);
  for (; pending_ > 0; --pending_)
    if (delegate_)
      delegate_->didFailToRegisterForRemoteNotificationsWithError(Error{ErrorDomain::Platform, kPushUnavailable, why});
}

void MqttPushRegistrar::received(const std::string& topic, const std::string& payload, const Arrival& arrival) {
  if (topic != topic_) return;
  auto map = push::parsePayload(payload);
  if (!map) {
    log("a push that is not a JSON object within 4096 bytes was dropped");
    return;
  }
  push::PushOrigin origin = arrival.duringCatchUp ? push::PushOrigin::Waited : push::PushOrigin::Live;
  if (auto sent = map->find("sentAt"); sent != map->end())
    if (const std::int64_t* ms = sent->second.asInteger())
      origin = *ms < arrival.connectedWallMs ? push::PushOrigin::Waited : push::PushOrigin::Live;
  if (!handled_.firstDelivery(*map, payload, arrival.packetId, arrival.duplicate)) {
    trace().emit("delivery", {{"route", "none"}, {"reason", "handled before"}});
    return;
  }
  saveHandledSoon();
  const bool active = !desktop_.windowActive || desktop_.windowActive();
  const push::PushRoute route = desktop_.notify ? push::routeFor(origin, active) : push::PushRoute::Application;
  if (route == push::PushRoute::Notification) {
    if (origin == push::PushOrigin::Waited && backlogShown_ >= kBacklogNotices && desktop_.summarize) {
      ++backlogMore_;
      newestBacklog_.emplace(std::move(*map), payload);
      trace().emit("delivery", {{"route", "summary"}, {"reason", "waited at the broker"}});
      summarizeWhenQuiet();
      return;
    }
    if (origin == push::PushOrigin::Live) {
      const auto now = std::chrono::steady_clock::now();
      while (!notifiedLastMinute_.empty() && now - notifiedLastMinute_.front() >= std::chrono::minutes(1))
        notifiedLastMinute_.pop_front();
      if (notifiedLastMinute_.size() >= kNotificationsPerMinute) {
        if (std::string line = notificationDrops_.dropped(now); !line.empty()) log(line);
        return;
      }
      notifiedLastMinute_.push_back(now);
    } else {
      ++backlogShown_;
    }
    trace().emit("delivery", {{"route", "notification"},
                              {"reason", origin == push::PushOrigin::Waited ? "waited at the broker" : "window not active"}});
    desktop_.notify(*map, payload);
    return;
  }
  trace().emit("delivery", {{"route", "application"}, {"state", "active"}});
  if (delegate_) delegate_->didReceiveRemoteNotification(*map, push::ApplicationState::Active);
}

// What was not shown of a backlog is one summary, once the backlog has come:
// when no more of it arrived for a second.
void MqttPushRegistrar::summarizeWhenQuiet() {
  summaryDue_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  if (summaryScheduled_) return;
  summaryScheduled_ = true;
  main_.postAfter(Duration(1000), liveness_.guard([this] { summarizeIfQuiet(); }));
}

void MqttPushRegistrar::summarizeIfQuiet() {
  const auto left = summaryDue_ - std::chrono::steady_clock::now();
  if (left > std::chrono::steady_clock::duration::zero()) {
    main_.postAfter(Duration(std::chrono::ceil<std::chrono::milliseconds>(left).count()),
                    liveness_.guard([this] { summarizeIfQuiet(); }));
    return;
  }
  summaryScheduled_ = false;
  trace().emit("pushBroker", {{"phase", "backlog"}, {"shown", backlogShown_}, {"summarized", backlogMore_}});
  if (backlogMore_ > 0 && newestBacklog_ && desktop_.summarize)
    desktop_.summarize(newestBacklog_->first, newestBacklog_->second, backlogMore_);
  backlogShown_ = backlogMore_ = 0;
  newestBacklog_.reset();
}

// A flood must not cost a file write per push: the ids are written a second
// after the first new one, and when the port goes.
void MqttPushRegistrar::saveHandledSoon() {
  if (saveScheduled_ || !handled_.unsaved()) return;
  saveScheduled_ = true;
  main_.postAfter(Duration(1000), liveness_.guard([this] {
                    saveScheduled_ = false;
                    handled_.save();
                  }));
}

}  // namespace platform::gtk
