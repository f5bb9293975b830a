/*
 * Runs one MQTT connection at a time on its own thread and turns what the broker sends into
 * delegate calls on the main queue. registerForRemoteNotifications() prepares the token, the
 * credential and the eventfd, then starts run(), which repeats attempt() with growing pauses.
 * attempt() passes each packet to handle(), which posts the outcome to subscribed(),
 * failRegistration() or received(). The network thread reads clientId_ and topic_ without a lock,
 * so they must be set before it starts and stay unchanged afterwards. The permission prompt is a
 * separate path that stays on the main queue.
 */
#include "platform/gtk/push/MosquittoPush.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <variant>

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

}  // namespace

MosquittoPush::MosquittoPush(MosquittoPushOptions options, MainQueue& main)
    : options_(std::move(options)),
      main_(main),
      permission_(files::join(options_.libraryDirectory, "push-permission")),
      tokenFile_(files::join(options_.libraryDirectory, "push-token")),
      trust_(std::make_unique<TlsTrust>()),
      account_(options_.credentialUrl, files::join(options_.libraryDirectory, "push-credential"),
               options_.registrationTimeoutSeconds, main) {}

MosquittoPush::~MosquittoPush() {
  // The flag goes up before the wake-up, so a thread that returns from its wait already sees it.
  // The descriptor is closed only after the join, because the thread may be polling it until then.
  stopping_ = true;
  if (network_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) log("cannot wake the push network thread");
    network_.join();
  }
  if (wake_ >= 0) ::close(wake_);
}

push::NotificationSettings MosquittoPush::currentUserNotificationSettings() const {
  // The answer given in this run wins over the file, which may lag behind it when a save failed.
  if (granted_) return *granted_;
  return permission_.load().value_or(push::NotificationSettings{});
}

void MosquittoPush::registerUserNotificationSettings(const push::NotificationSettings& requested) {
  // A kept answer comes first, then the preset, then the prompt. All three are posted, so the
  // delegate hears the answer from the queue and not from inside this call.
  if (auto kept = permission_.load()) {
    main_.post(liveness_.guard([this, answer = *kept] { answerPermission(answer); }));
    return;
  }
  if (options_.presetPermission) {
    const push::NotificationSettings answer{*options_.presetPermission ? requested.types : push::None};
    main_.post(liveness_.guard([this, answer] { answerPermission(answer); }));
    return;
  }
  // A second request while the prompt is pending is dropped; the one answer serves both.
  if (asking_) return;
  asking_ = true;
  main_.post(liveness_.guard([this, requested] { askWhenAWindowShows(requested, 0); }));
}

// The launch asks before the scene made the window; the prompt waits for it.
void MosquittoPush::askWhenAWindowShows(push::NotificationSettings requested, int attempt) {
  auto window = platform::application().firstWindow();
  auto root = window ? window->rootViewController() : nullptr;
  // Something already presented over the root also delays the prompt. With 100 ms between tries,
  // 600 retries cover about a minute.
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
  // Set before the delegate is called, so a delegate that asks for the current settings gets the
  // new answer.
  granted_ = granted;
  asking_ = false;
  if (delegate_) delegate_->didRegisterUserNotificationSettings(granted);
}

void MosquittoPush::registerForRemoteNotifications() {
  // Each call adds one waiting registration, and one result later answers them all. The timer
  // below does nothing if the subscription came first or no registration is waiting.
  ++pending_;
  main_.postAfter(Duration(static_cast<long>(options_.registrationTimeoutSeconds * 1000)), liveness_.guard([this] {
                    if (pending_ > 0 && !subscribed_) failRegistration("the push broker did not answer in time");
                  }));
  if (subscribed_) {
    main_.post(liveness_.guard([this] { subscribed(); }));
    return;
  }
  if (started_) return;  // connecting; the subscription answers every waiting registration

  // started_ is still false during these steps, so after a failed token, credential or eventfd a
  // later registration goes through them again.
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
  // The destructor writes to this descriptor and nothing here reads it back, so once signalled it
  // stays readable and later polls return at once too.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    main_.post(liveness_.guard([this] { failRegistration("the MQTT network thread did not start"); }));
    return;
  }
  started_ = true;
  try {
    // Started last: run() uses the ids, the account's secret and wake_ as soon as it begins.
    network_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    main_.post(liveness_.guard([this] { failRegistration("the MQTT network thread did not start"); }));
  }
}

// The network thread: one attempt after the other until the destructor stops it.
void MosquittoPush::run() {
  pthread_setname_np(pthread_self(), "merova-push");
  // Failed attempts in a row wait 1, 2, 4, 8, 16, 32 and then 60 seconds; doubling 32 gives 64,
  // which the cap brings down to 60.
  int retry = kFirstRetrySeconds;
  while (!stopping_) {
    std::string why;
    const bool stood = attempt(why);
    if (stopping_) break;
    // exchange() clears the mark, so one refusal is handled once and does not colour a later
    // attempt that fails for another reason.
    if (credentialRefused_.exchange(false)) {
      std::string refused;
      // Skipping the pause cannot make a busy loop, because refused() returns true only once.
      // After a second refusal the waiting registrations fail, but the attempts go on at the usual
      // spacing.
      if (account_.refused(refused)) continue;  // registered again at the next attempt, at once
      main_.post(liveness_.guard([this, refused] { failRegistration(refused); }));
    }
    if (stood) retry = kFirstRetrySeconds;
    report({{"phase", "failed"}, {"reason", why}, {"retry", retry}},
           "the push broker at " + options_.host + ":" + std::to_string(options_.port) + ": " + why + "; next attempt in " +
               std::to_string(retry) + " s");
    if (!pause(retry)) break;
    retry = std::min(retry * 2, kLastRetrySeconds);
  }
}

// One connection, from CONNECT until it ends; whether the broker had answered it.
bool MosquittoPush::attempt(std::string& why) {
  using Clock = TlsSocket::Clock;
  connected_ = false;
  if (std::string unread = trust_->load(options_.caFile); !unread.empty()) {
    why = unread;
    return false;
  }
  // Done before the deadline is computed, so time spent waiting for the gateway does not shorten
  // the time the broker has.
  if (!account_.ensureRegistered(stopping_, why)) return false;
  const auto bound = std::chrono::milliseconds(static_cast<long>(options_.connectTimeoutSeconds * 1000));
  const std::string noAnswer = "no answer within " + std::to_string(static_cast<int>(options_.connectTimeoutSeconds)) + " s";
  // One deadline covers both opening the socket and the CONNACK: with a bound of 10 s, an opening
  // that takes 4 s leaves 6 s for the answer.
  const auto deadline = Clock::now() + bound;
  TlsSocket socket(wake_);
  bool timedOut = false;
  if (std::string failed = socket.open(options_.host, options_.port, *trust_, deadline, timedOut); !failed.empty()) {
    why = timedOut ? noAnswer : failed;
    return false;
  }
  // The keep-alive counts from the last packet sent.
  auto lastSent = Clock::now();
  // Each send gets a fresh bound of its own. lastSent moves only on success, since the keep-alive
  // must count from packets that really went out.
  auto sendNow = [&](const std::string& bytes) {
    std::string failed = socket.send(bytes, Clock::now() + bound);
    if (failed.empty()) lastSent = Clock::now();
    return failed;
  };
  // A persistent session: pushes sent while the app was away wait at the broker.
  const std::string connect = mqtt::connectPacket(clientId_, false, kKeepAliveSeconds, clientId_, account_.secret());
  if (std::string failed = sendNow(connect); !failed.empty()) {
    why = failed;
    return false;
  }
  // A new reader for each connection, so half a packet from a broken one cannot mix with the next
  // stream.
  mqtt::PacketReader reader(kMaxPacketBytes);
  std::optional<Clock::time_point> pingSent;
  const auto keepAlive = std::chrono::seconds(kKeepAliveSeconds);
  while (!stopping_) {
    // Before the CONNACK the bound counts; after it, the keep-alive does.
    const auto now = Clock::now();
    if (!connected_ && now >= deadline) {
      why = noAnswer;
      return false;
    }
    // With the last packet sent at 0 s, the PINGREQ goes at 60 s and, without a PINGRESP, the
    // connection is given up at 120 s.
    if (connected_ && pingSent && now - *pingSent >= keepAlive) {
      why = "the broker stopped answering";
      return true;
    }
    if (connected_ && !pingSent && now - lastSent >= keepAlive) {
      if (std::string failed = sendNow(mqtt::pingreqPacket()); !failed.empty()) {
        why = failed;
        return true;
      }
      // sendNow() has just set lastSent, so this is the moment the PINGREQ went out.
      pingSent = lastSent;
    }
    const auto wakeUp = connected_ ? (pingSent ? *pingSent : lastSent) + keepAlive : deadline;
    // The wait ends at the next deadline or after one second, whichever is earlier; the top of the
    // loop then checks stopping_ and the time limits again.
    const TlsSocket::Wait waited = socket.waitReadable(std::min(wakeUp, Clock::now() + std::chrono::seconds(1)));
    if (waited == TlsSocket::Wait::Woken) break;
    if (waited == TlsSocket::Wait::Failed) {
      why = "cannot wait for the broker";
      return connected_;
    }
    if (waited == TlsSocket::Wait::TimedOut) continue;
    // What came before a close still counts: a CONNACK may come just before it.
    std::string bytes, ended;
    const bool open = socket.receive(bytes, ended);
    reader.feed(bytes);
    // One read may hold several packets or only part of one. The loop ends when the reader has
    // neither a packet nor an error, which means it needs more bytes.
    for (auto next = reader.next(); next.packet || !next.error.empty(); next = reader.next()) {
      if (!next.error.empty()) {
        why = "the broker sent " + next.error;
        return connected_;
      }
      if (std::string failed = handle(*next.packet, sendNow); !failed.empty()) {
        why = failed;
        return connected_;
      }
      // Cleared after handle(), which has already turned away a PINGRESP that came before the
      // CONNACK.
      if (std::holds_alternative<mqtt::PingResp>(*next.packet)) pingSent.reset();
    }
    if (!open) {
      why = connected_ ? ended : "the connection ended before the broker answered";
      return connected_;
    }
  }
  // A clean goodbye keeps the session at the broker without waiting for its keep-alive.
  if (connected_) (void)socket.send(mqtt::disconnectPacket(), Clock::now() + std::chrono::seconds(1));
  return connected_;
}

// A packet from the broker, on the network thread; "" or why the connection must end.
std::string MosquittoPush::handle(const mqtt::Packet& packet,
                                  const std::function<std::string(const std::string&)>& send) {
  if (const auto* ack = std::get_if<mqtt::ConnAck>(&packet)) {
    // connected_ is false at the start of each attempt, so exactly one CONNACK is accepted per
    // connection.
    if (connected_) return "the broker sent a second CONNACK";
    // Bad user name or password, or not authorised: the broker does not know this account.
    if (ack->returnCode == 4 || ack->returnCode == 5) credentialRefused_ = true;
    if (ack->returnCode != 0) return "the broker refused the connection (code " + std::to_string(ack->returnCode) + ")";
    connected_ = true;
    report({{"phase", "connected"}, {"sessionPresent", ack->sessionPresent}}, "");
    // The broker sends what it kept for the session before it reads our subscription.
    replaying_ = !connectedBefore_ && ack->sessionPresent;
    // Stays set across attempts, so messages that a resumed session brings after a mere reconnect
    // count as live, not as waited.
    connectedBefore_ = true;
    return send(mqtt::subscribePacket(kSubscriptionId, topic_, 1));
  }
  if (!connected_) return "the broker sent a packet before its CONNACK";
  if (const auto* ack = std::get_if<mqtt::SubAck>(&packet)) {
    // From here on messages are live; those between the first CONNACK of a resumed session and
    // this SUBACK had waited at the broker.
    replaying_ = false;
    // Codes 0 to 2 are the granted QoS and 0x80 is a refusal. A refusal fails the waiting
    // registrations but leaves the connection open.
    const bool ok = ack->packetId == kSubscriptionId && !ack->returnCodes.empty() && ack->returnCodes[0] <= 2;
    main_.post(liveness_.guard([this, ok] {
      if (ok)
        subscribed();
      else
        failRegistration("the push broker refused the subscription");
    }));
    return {};
  }
  if (const auto* message = std::get_if<mqtt::Publish>(&packet)) {
    // Subscribed at QoS 1, so a broker sends nothing above it.
    if (message->qos > 1) return "the broker sent a message above QoS 1";
    if (message->qos == 1) {
      // If the PUBACK cannot be sent, the message is not posted either: the broker may still hold
      // it as unacknowledged and send it again when the session resumes.
      if (std::string failed = send(mqtt::pubackPacket(message->packetId)); !failed.empty()) return failed;
    }
    // Decided now and passed by value, because replaying_ belongs to this thread and may have
    // changed by the time the main queue runs the delivery.
    const push::PushOrigin origin = replaying_ ? push::PushOrigin::Waited : push::PushOrigin::Live;
    main_.post(liveness_.guard([this, topic = message->topic, payload = message->payload, origin] {
      received(topic, payload, origin);
    }));
  }
  return {};
}

// Waits between attempts; false when the destructor wants the thread to end.
bool MosquittoPush::pause(int seconds) {
  pollfd wake{wake_, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!stopping_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // Only the destructor's write makes this descriptor readable, so n > 0 means stop. On a
    // timeout or an interrupted poll the remaining time is computed anew.
    const int n = ::poll(&wake, 1, static_cast<int>(left.count()));
    if (n > 0) return false;
  }
  return false;
}

// From the network thread: the trace line and the log line, written on the main queue.
void MosquittoPush::report(nlohmann::json fields, std::string line) {
  // An empty line leaves only the trace entry, as for a successful connection.
  main_.post(liveness_.guard([fields = std::move(fields), line = std::move(line)] {
    trace().emit("pushBroker", fields);
    if (!line.empty()) log(line);
  }));
}

void MosquittoPush::subscribed() {
  // Also runs after every reconnect; pending_ is then usually zero and the delegate hears nothing.
  // The flag is not lowered when a connection drops, so later registrations are answered from it.
  subscribed_ = true;
  trace().emit("push", {{"registered", topic_}});
  for (; pending_ > 0; --pending_)
    if (delegate_) delegate_->didRegisterForRemoteNotificationsWithDeviceToken(token_);
}

void MosquittoPush::failRegistration(const std::string& why) {
  log("push registration failed: " + why);
  // Every waiting registration gets the error, but the network thread is not stopped, so a later
  // SUBACK can still set subscribed_.
  for (; pending_ > 0; --pending_)
    if (delegate_)
      delegate_->didFailToRegisterForRemoteNotificationsWithError(Error{ErrorDomain::Platform, kPushUnavailable, why});
}

void MosquittoPush::received(const std::string& topic, const std::string& payload, push::PushOrigin origin) {
  if (topic != topic_) return;
  auto map = push::parsePayload(payload);
  if (!map) {
    log("a push that is not a JSON object within 4096 bytes was dropped");
    return;
  }
  // Without a windowActive callback the window counts as active, and without notify the push goes
  // to the delegate whatever its origin.
  const bool active = !desktop_.windowActive || desktop_.windowActive();
  const push::PushRoute route = desktop_.notify ? push::routeFor(origin, active) : push::PushRoute::Application;
  if (route == push::PushRoute::Notification) {
    trace().emit("delivery", {{"route", "notification"},
                              {"reason", origin == push::PushOrigin::Waited ? "waited at the broker" : "window not active"}});
    desktop_.notify(*map, payload);
    return;
  }
  trace().emit("delivery", {{"route", "application"}, {"state", "active"}});
  if (delegate_) delegate_->didReceiveRemoteNotification(*map, push::ApplicationState::Active);
}

}  // namespace platform::gtk
