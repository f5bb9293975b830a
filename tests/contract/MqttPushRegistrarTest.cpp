// The desktop push port against a broker that is not there, one that takes
// connections and drops them, and the store's real broker started late,
// stopped and started again.
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "Broker.h"
#include "BrokerPublisher.h"
#include "GtkContractBackend.h"
#include "LoopbackListener.h"
#include "StoreProcess.h"
#include "TlsFakeBroker.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/gtk/push/MqttPushRegistrar.h"
#include "platform/push/BrokerCredential.h"

namespace contract {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::gtk::MqttPushRegistrar;
using platform::gtk::MqttPushRegistrarOptions;

// A broker that is not one: it takes every connection on 127.0.0.1:port and
// closes it at once, keeps it open saying nothing, or answers junk. Counts them.
class FakeBroker {
 public:
  enum class Kind { Drops, Silent, Junk };
  FakeBroker(std::uint16_t port, Kind kind) : kind_(kind) {
    fd_ = listenOnLoopback(port);
    ready_ = fd_ >= 0;
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (ready_) thread_ = std::thread([this] { serve(); });
  }
  ~FakeBroker() {
    const std::uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) < 0) ADD_FAILURE() << "cannot stop the fake broker";
    if (thread_.joinable()) thread_.join();
    for (int c : kept_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
    ::close(stop_);
  }
  bool ready() const { return ready_; }
  int accepted() const { return accepted_; }

 private:
  void serve() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++accepted_;
      if (kind_ == Kind::Junk) {
        static constexpr char junk[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        if (::send(client, junk, sizeof junk - 1, MSG_NOSIGNAL) < 0) ADD_FAILURE() << "cannot answer junk";
      }
      if (kind_ == Kind::Drops)
        ::close(client);
      else
        kept_.push_back(client);
    }
  }

  Kind kind_;
  int fd_ = -1, stop_ = -1;
  bool ready_ = false;
  std::atomic<int> accepted_{0};
  std::vector<int> kept_;
  std::thread thread_;
};

size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

struct Recorder : platform::push::PushDelegate {
  void didRegisterUserNotificationSettings(const platform::push::NotificationSettings&) override {}
  void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) override { tokens.push_back(token); }
  void didFailToRegisterForRemoteNotificationsWithError(const platform::Error& error) override {
    failures.push_back(error);
  }
  void didReceiveRemoteNotification(const platform::ValueMap& payload, platform::push::ApplicationState) override {
    const platform::Value* aps = payload.count("aps") ? &payload.at("aps") : nullptr;
    const platform::ValueMap* map = aps ? aps->asMap() : nullptr;
    const platform::ValueMap* alert = map && map->count("alert") ? map->at("alert").asMap() : nullptr;
    const std::string* title = alert && alert->count("title") ? alert->at("title").asString() : nullptr;
    titles.push_back(title ? *title : "?");
  }
  std::vector<std::string> tokens, titles;
  std::vector<platform::Error> failures;
};

class MqttPushRegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The store made once without a broker leaves the certificate its broker will have.
      merova::store::test::StoreProcess first(storeDir());
      ASSERT_TRUE(first.running()) << first.startupError();
      certificate = first.certificatePath();
    }
    // The push gateway's HTTPS is the store's, pinned as the app pins it.
    backend.options().trustedCertificate = certificate;
    backend.options().trustedHost = "127.0.0.1";
    ASSERT_TRUE(backend.startIn(folder.path()));
    platform::trace().keepInMemory([] { return 0.0; });
    brokerPort = merova::store::freeLoopbackPort();
    storePort = merova::store::freeLoopbackPort();
  }

  // A credential kept from an earlier start, which this store's broker may not know.
  void keepCredential() {
    ASSERT_TRUE(platform::files::ensurePrivateDirectory(folder.path() + "/container").ok());
    ASSERT_TRUE(platform::push::CredentialFile(folder.path() + "/container/push-credential").loadOrCreate().ok());
  }

  std::string storeDir() const { return folder.path() + "/store"; }

  std::unique_ptr<MqttPushRegistrar> makePush(double registrationTimeoutSeconds, double connectTimeoutSeconds = 10,
                                          double stableConnectionSeconds = 30,
                                          std::function<void(std::function<void()>)> beforeConnecting = {}) {
    MqttPushRegistrarOptions o;
    o.beforeConnecting = std::move(beforeConnecting);
    o.port = brokerPort;
    o.caFile = caFile.empty() ? certificate : caFile;
    o.stableConnectionSeconds = stableConnectionSeconds;
    o.libraryDirectory = folder.path() + "/container";
    o.registrationTimeoutSeconds = registrationTimeoutSeconds;
    o.presetPermission = true;
    o.connectTimeoutSeconds = connectTimeoutSeconds;
    o.credentialUrl = "https://127.0.0.1:" + std::to_string(storePort) + "/pushapi/v1/broker-credential";
    auto push = std::make_unique<MqttPushRegistrar>(o, platform::mainQueue());
    push->setDelegate(&delegate);
    return push;
  }

  void startStore() {
    store = std::make_unique<merova::store::test::StoreProcess>(
        storeDir(), merova::store::test::StartOptions{{"--broker-port", std::to_string(brokerPort)}, storePort});
    ASSERT_TRUE(store->running()) << store->startupError();
    cert = merova::store::test::certificateFromFile(store->certificatePath());
    client = std::make_unique<merova::store::test::StoreClient>(*store, cert.get());
  }
  void stopStore() {
    client.reset();
    store.reset();
  }

  // The store's service learns the token, then its admin sends a message to it.
  void sendPush(const std::string& title) {
    const std::string token = platform::push::hex(delegate.tokens.at(0));
    auto reg = client->send("POST", "/pushapi/v1/register", json({{"deviceId", "desk-1"}, {"token", token}}).dump());
    ASSERT_EQ(reg.status, 200u) << reg.body << reg.error;
    auto sent = client->send("POST", "/admin/push/send", json({{"token", token}, {"title", title}}).dump());
    ASSERT_EQ(sent.status, 200u) << sent.body << sent.error;
  }

  // A publisher of the test's own, for what the store's service would not send.
  std::unique_ptr<BrokerPublisher> publisher() const {
    std::ifstream in(storeDir() + "/broker-service-password");
    std::string password;
    std::getline(in, password);
    return std::make_unique<BrokerPublisher>(store->brokerPort(), certificate, password);
  }
  std::string deviceTopic() const { return "merova/push/" + platform::push::hex(delegate.tokens.at(0)); }
  static std::string payload(const std::string& title, int id, std::size_t padding = 0) {
    return json({{"aps", {{"alert", {{"title", title}}}}}, {"i", id}, {"pad", std::string(padding, 'x')}}).dump();
  }

  // Events before `from` (an index into the trace) are left out.
  std::vector<json> broker(const std::string& phase, size_t from = 0) const {
    std::vector<json> out;
    const auto& events = platform::trace().events();
    for (size_t i = from; i < events.size(); ++i) {
      const json& e = events[i];
      if (e.value("event", "") == "pushBroker" && e.value("phase", "") == phase) out.push_back(e);
    }
    return out;
  }
  bool waitForBroker(const std::string& phase, size_t count, std::chrono::milliseconds timeout = 30s) {
    return backend.pumpUntil([&] { return broker(phase).size() >= count; }, timeout);
  }
  // Deliveries dropped as handled before.
  static size_t handledBefore() {
    size_t n = 0;
    for (const auto& e : platform::trace().events()) n += e.value("reason", "") == "handled before";
    return n;
  }
  // The broker's answers to the subscription so far.
  static size_t subscriptions() {
    size_t n = 0;
    for (const auto& e : platform::trace().events()) n += e.value("event", "") == "push" && e.contains("registered");
    return n;
  }
  std::vector<int> retries(size_t from = 0) const {
    std::vector<int> out;
    for (const auto& e : broker("failed", from)) out.push_back(e.value("retry", -1));
    return out;
  }

  TemporaryFolder folder;
  GtkContractBackend backend;
  Recorder delegate;
  std::string certificate;
  std::string caFile;  // another authority than the store's, for a fake broker
  std::uint16_t brokerPort = 0, storePort = 0;
  std::unique_ptr<merova::store::test::StoreProcess> store;
  merova::store::GObjectPtr<GTlsCertificate> cert;
  std::unique_ptr<merova::store::test::StoreClient> client;
};

TEST_F(MqttPushRegistrarTest, WithNothingListeningRegistrationFailsAfterItsTimeOutAndAttemptsBackOff) {
  auto push = makePush(1);
  push->registerForRemoteNotifications();
  ASSERT_TRUE(backend.pumpUntil([&] { return !delegate.failures.empty(); }, 15s));
  EXPECT_EQ(delegate.failures.size(), 1u);
  EXPECT_EQ(delegate.failures[0].code, 3010);
  EXPECT_TRUE(delegate.tokens.empty());
  ASSERT_TRUE(waitForBroker("failed", 1));
  const size_t descriptors = openDescriptors();
  ASSERT_TRUE(waitForBroker("failed", 3));
  EXPECT_EQ(retries(), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(openDescriptors(), descriptors) << "an attempt leaves no socket behind";
  // Each ended with its socket, not at the bound for the broker's answer.
  for (const auto& e : broker("failed")) EXPECT_EQ(e.value("reason", "").find("no answer"), std::string::npos) << e.dump();
  EXPECT_TRUE(broker("connected").empty());
  // Destroyed in the middle of its wait: the thread ends without waiting it out.
  push.reset();
}

// Hostile or broken peers at the broker's address: each attempt is one
// connection, ends by itself or at the bound, and the waits still double.
TEST_F(MqttPushRegistrarTest, APeerThatIsNoBrokerCostsOneBoundedAttemptAtATime) {
  struct Row {
    FakeBroker::Kind kind;
    const char* name;
    const char* reason;  // how each attempt ends; "" when that depends on how far the handshake got
  } rows[] = {
      {FakeBroker::Kind::Drops, "closes at once", ""},
      {FakeBroker::Kind::Silent, "says nothing", "no answer within 1 s"},
      {FakeBroker::Kind::Junk, "answers junk", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t from = platform::trace().events().size();
    FakeBroker peer(brokerPort, row.kind);
    ASSERT_TRUE(peer.ready());
    keepCredential();
    auto push = makePush(60, 1);
    push->registerForRemoteNotifications();
    ASSERT_TRUE(backend.pumpUntil([&] { return broker("failed", from).size() >= 2; }, 30s));
    push.reset();
    EXPECT_EQ(peer.accepted(), 2);
    EXPECT_EQ(retries(from), (std::vector<int>{1, 2}));
    EXPECT_TRUE(broker("connected", from).empty());
    for (const auto& e : broker("failed", from)) {
      if (*row.reason)
        EXPECT_EQ(e.value("reason", ""), row.reason) << e.dump();
      else
        EXPECT_EQ(e.value("reason", "").find("no answer"), std::string::npos) << "ended by itself: " << e.dump();
    }
    EXPECT_TRUE(delegate.failures.empty()) << "registration waits for its own time-out";
  }
}

// The device's credential is one the broker does not know yet (the store's
// data was new): refused once, registered again, and then the device is in.
TEST_F(MqttPushRegistrarTest, ABrokerThatComesLateTakesTheRegistrationAndOneThatReturnsGetsTheDeviceBack) {
  keepCredential();
  auto push = makePush(60, 10, 2);
  push->registerForRemoteNotifications();
  ASSERT_TRUE(waitForBroker("failed", 1));
  {
    // Connections taken and dropped: one each time, and each is a failed attempt.
    FakeBroker dropping(brokerPort, FakeBroker::Kind::Drops);
    ASSERT_TRUE(dropping.ready());
    ASSERT_TRUE(waitForBroker("failed", 3));
    EXPECT_EQ(dropping.accepted(), 2);
    EXPECT_EQ(retries(), (std::vector<int>{1, 2, 4}));
  }
  startStore();
  ASSERT_TRUE(backend.pumpUntil([&] { return !delegate.tokens.empty(); }, 30s)) << json(retries()).dump();
  EXPECT_TRUE(delegate.failures.empty());
  EXPECT_EQ(delegate.tokens[0].size(), 32u);
  ASSERT_EQ(broker("connected").size(), 1u);
  ASSERT_EQ(broker("credential").size(), 1u) << "registered again once, after the broker's refusal";
  EXPECT_EQ(broker("credential")[0]["registered"], true);
  sendPush("첫 번째");
  ASSERT_TRUE(backend.pumpUntil([&] { return delegate.titles.size() == 1; }, 20s));
  EXPECT_EQ(delegate.titles[0], "첫 번째");

  // The broker goes away: after a connection that stood the wait starts over at 1 s.
  backend.pumpFor(2500ms);
  stopStore();
  ASSERT_TRUE(waitForBroker("failed", 4));
  EXPECT_EQ(retries().back(), 1);
  startStore();
  ASSERT_TRUE(waitForBroker("connected", 2));
  ASSERT_TRUE(backend.pumpUntil([&] { return subscriptions() == 2; }, 20s));
  sendPush("두 번째");
  ASSERT_TRUE(backend.pumpUntil([&] { return delegate.titles.size() == 2; }, 20s));
  EXPECT_EQ(delegate.titles[1], "두 번째");
  EXPECT_EQ(delegate.tokens.size(), 1u) << "one registration, answered once";
}

// A message over the device's cap (the broker passes up to its own limit) is
// acknowledged and read past: the next push arrives, and a reconnect of the
// same session does not bring it back.
TEST_F(MqttPushRegistrarTest, AMessageOverTheCapIsAcknowledgedAndTheNextOneArrives) {
  startStore();
  auto push = makePush(30);
  push->registerForRemoteNotifications();
  ASSERT_TRUE(backend.pumpUntil([&] { return !delegate.tokens.empty(); }, 30s));
  auto publish = publisher();
  const std::size_t big = 100 * 1024;
  ASSERT_LT(big, merova::store::kBrokerMessageSizeLimit);
  ASSERT_TRUE(publish->publish(deviceTopic(), payload("큰 것", 1, big)));
  ASSERT_TRUE(publish->publish(deviceTopic(), payload("다음 것", 2)));
  ASSERT_TRUE(backend.pumpUntil([&] { return !delegate.titles.empty(); }, 20s));
  EXPECT_EQ(delegate.titles, std::vector<std::string>{"다음 것"});
  ASSERT_EQ(broker("skipped").size(), 1u);
  EXPECT_GT(broker("skipped")[0].value("bytes", 0u), big);

  // The same session again: nothing comes back.
  const size_t from = platform::trace().events().size();
  push.reset();
  push = makePush(30);
  push->registerForRemoteNotifications();
  ASSERT_TRUE(backend.pumpUntil([&] { return broker("connected", from).size() == 1 && subscriptions() == 2; }, 30s));
  EXPECT_TRUE(broker("connected", from)[0].value("sessionPresent", false));
  ASSERT_TRUE(publish->publish(deviceTopic(), payload("세 번째", 3)));
  ASSERT_TRUE(backend.pumpUntil([&] { return delegate.titles.size() == 2; }, 20s));
  EXPECT_EQ(delegate.titles[1], "세 번째");
  EXPECT_EQ(broker("skipped").size(), 1u);
  EXPECT_TRUE(broker("failed", from).empty());
}

// At least once may be twice: a message that comes again (the same "i") is
// handled once, in this run and after the port starts again.
TEST_F(MqttPushRegistrarTest, AMessageThatComesAgainIsHandledOnceAlsoAfterARestart) {
  startStore();
  auto push = makePush(30);
  push->registerForRemoteNotifications();
  ASSERT_TRUE(backend.pumpUntil([&] { return !delegate.tokens.empty(); }, 30s));
  auto publish = publisher();
  ASSERT_TRUE(publish->publish(deviceTopic(), payload("한 번", 41)));
  ASSERT_TRUE(publish->publish(deviceTopic(), payload("한 번", 41)));
  ASSERT_TRUE(publish->publish(deviceTopic(), payload("다음", 42)));
  ASSERT_TRUE(backend.pumpUntil([&] { return delegate.titles.size() >= 2; }, 20s));
  EXPECT_EQ(delegate.titles, (std::vector<std::string>{"한 번", "다음"}));

  push.reset();
  delegate.titles.clear();
  push = makePush(30);
  push->registerForRemoteNotifications();
  ASSERT_TRUE(backend.pumpUntil([&] { return subscriptions() == 2; }, 30s));
  ASSERT_TRUE(publish->publish(deviceTopic(), payload("한 번", 41)));
  ASSERT_TRUE(publish->publish(deviceTopic(), payload("새 것", 43)));
  ASSERT_TRUE(backend.pumpUntil([&] { return !delegate.titles.empty(); }, 20s));
  EXPECT_EQ(delegate.titles, std::vector<std::string>{"새 것"});
  EXPECT_EQ(handledBefore(), 2u);
}

// The push agent held the connection until the port asked for it: what it
// handled meanwhile is in the file, and the port reads it before it connects.
TEST_F(MqttPushRegistrarTest, WhatTheOtherHolderHandledBeforeTheHandOverIsNotHandledAgain) {
  startStore();
  auto push = makePush(30, 10, 30, [&](std::function<void()> connect) {
    platform::push::HandledMessages agent(folder.path() + "/container/push-handled");
    const std::string shown = payload("한 번", 41);
    EXPECT_TRUE(agent.firstDelivery(*platform::push::parsePayload(shown), shown, 0, false));
    agent.save();
    connect();
  });
  push->registerForRemoteNotifications();
  ASSERT_TRUE(backend.pumpUntil([&] { return !delegate.tokens.empty(); }, 30s));
  auto publish = publisher();
  ASSERT_TRUE(publish->publish(deviceTopic(), payload("한 번", 41)));
  ASSERT_TRUE(publish->publish(deviceTopic(), payload("다음", 42)));
  ASSERT_TRUE(backend.pumpUntil([&] { return !delegate.titles.empty(); }, 20s));
  EXPECT_EQ(delegate.titles, std::vector<std::string>{"다음"});
  EXPECT_EQ(handledBefore(), 1u);
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Brokers that take the TLS connection and answer its CONNECT, then break it:
// every such attempt is a failure, and the waits double as for a broker that
// is not there.
TEST_F(MqttPushRegistrarTest, ABrokerThatAnswersAndThenBreaksTheConnectionGetsDoublingWaits) {
  const std::string connAck = bytes({0x20, 2, 0, 0});
  struct Row {
    const char* name;
    std::string script;
    const char* reason;
    size_t connected;  // attempts that got a CONNACK
  } rows[] = {
      {"garbage after the CONNACK", connAck + bytes({0xF0, 0}), "the broker sent a packet of type 15", 3},
      {"a second CONNACK", connAck + connAck, "the broker sent a second CONNACK", 3},
      {"a length past four bytes", connAck + bytes({0x30, 0xFF, 0xFF, 0xFF, 0xFF, 1}), "the broker sent a packet length",
       3},
      {"a CONNACK of a broker unavailable", bytes({0x20, 2, 0, 3}), "the broker refused the connection (code 3)", 0},
  };
  caFile = folder.path() + "/fake-broker.pem";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t from = platform::trace().events().size();
    TlsFakeBroker peer(brokerPort, row.script, caFile);
    ASSERT_TRUE(peer.ready());
    keepCredential();
    auto push = makePush(60, 5);
    push->registerForRemoteNotifications();
    ASSERT_TRUE(backend.pumpUntil([&] { return broker("failed", from).size() >= 3; }, 30s)) << json(retries(from)).dump();
    push.reset();
    EXPECT_EQ(retries(from), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(peer.accepted(), 3);
    EXPECT_EQ(broker("connected", from).size(), row.connected);
    for (const auto& e : broker("failed", from))
      EXPECT_EQ(e.value("reason", "").rfind(row.reason, 0), 0u) << e.dump();
  }
}

// A redelivery flagged as a duplicate, in the same connection as the first
// delivery: handled once.
TEST_F(MqttPushRegistrarTest, ARedeliveryWithTheDuplicateFlagIsHandledOnce) {
  ASSERT_TRUE(platform::files::ensurePrivateDirectory(folder.path() + "/container"));
  const auto token = platform::push::TokenFile(folder.path() + "/container/push-token").loadOrCreate();
  ASSERT_TRUE(token);
  const std::string topic = "merova/push/" + platform::push::hex(token.value());
  const std::string message = payload("두 번 온 것", 9);
  std::string body;
  body.push_back(static_cast<char>(topic.size() >> 8));
  body.push_back(static_cast<char>(topic.size() & 0xFF));
  body += topic + bytes({0, 7}) + message;
  ASSERT_LT(body.size(), 128u * 128u);
  const std::string length = bytes({static_cast<int>(body.size() % 128) | 0x80, static_cast<int>(body.size() / 128)});
  const std::string script = bytes({0x20, 2, 0, 0}) + bytes({0x32}) + length + body + bytes({0x3A}) + length + body;
  caFile = folder.path() + "/fake-broker.pem";
  TlsFakeBroker peer(brokerPort, script, caFile);
  ASSERT_TRUE(peer.ready());
  keepCredential();
  auto push = makePush(60, 5);
  push->registerForRemoteNotifications();
  auto deliveries = [] {
    size_t n = 0;
    for (const auto& e : platform::trace().events()) n += e.value("event", "") == "delivery";
    return n;
  };
  ASSERT_TRUE(backend.pumpUntil([&] { return deliveries() >= 2; }, 20s));
  EXPECT_EQ(delegate.titles, std::vector<std::string>{"두 번 온 것"});
  EXPECT_EQ(handledBefore(), 1u);
}

// An MQTT packet: its first byte, its remaining length, its body.
std::string mqttPacket(int first, const std::string& body) {
  std::string out(1, static_cast<char>(first));
  std::size_t length = body.size();
  do {
    int digit = static_cast<int>(length % 128);
    length /= 128;
    out.push_back(static_cast<char>(length > 0 ? digit | 0x80 : digit));
  } while (length > 0);
  return out + body;
}

// What a device sent, packet by packet: each one's first byte and body.
std::vector<std::pair<int, std::string>> packetsOf(const std::string& wire) {
  std::vector<std::pair<int, std::string>> out;
  for (std::size_t at = 0; at < wire.size();) {
    std::size_t length = 0, next = at + 1;
    for (int shift = 0; next < wire.size(); shift += 7) {
      const auto digit = static_cast<std::uint8_t>(wire[next++]);
      length |= static_cast<std::size_t>(digit & 0x7F) << shift;
      if ((digit & 0x80) == 0) break;
    }
    if (next + length > wire.size()) break;
    out.emplace_back(static_cast<std::uint8_t>(wire[at]), wire.substr(next, length));
    at = next + length;
  }
  return out;
}

// Brokers that keep to MQTT 3.1.1 but do what the store's Mosquitto does not:
// each one's pushes arrive, once, and exactly the QoS 1 ones are acknowledged.
TEST_F(MqttPushRegistrarTest, ABrokerThatKeepsToTheStandardInItsOwnWayDeliversEveryPush) {
  ASSERT_TRUE(platform::files::ensurePrivateDirectory(folder.path() + "/container"));
  const auto token = platform::push::TokenFile(folder.path() + "/container/push-token").loadOrCreate();
  ASSERT_TRUE(token);
  const std::string topic = "merova/push/" + platform::push::hex(token.value());
  // A PUBLISH: `flags` are the low four bits (DUP 8, QoS << 1, RETAIN 1); a packet id from QoS 1.
  auto publish = [&](int flags, int packetId, const std::string& title, int id) {
    std::string body = bytes({static_cast<int>(topic.size() >> 8), static_cast<int>(topic.size() & 0xFF)}) + topic;
    if (flags & 0x06) body += bytes({packetId >> 8, packetId & 0xFF});
    return mqttPacket(0x30 | flags, body + payload(title, id));
  };
  auto connAck = [](bool sessionPresent) { return bytes({0x20, 2, sessionPresent ? 1 : 0, 0}); };
  auto subAck = [](int granted) { return bytes({0x90, 3, 0, 1, granted}); };
  struct Row {
    const char* name;
    std::vector<std::string> steps;  // after the CONNECT, after the SUBSCRIBE
    size_t publishes;
    std::vector<std::string> titles;
    std::vector<int> acknowledged;  // packet ids, in order
  } rows[] = {
      {"the subscription granted at QoS 0, and its message at QoS 0",
       {connAck(false), subAck(0) + publish(0, 0, "영 등급", 21)},
       1,
       {"영 등급"},
       {}},
      {"a kept session whose message comes before the subscription's answer",
       {connAck(true) + publish(0x02, 5, "먼저 온 것", 22), subAck(1)},
       1,
       {"먼저 온 것"},
       {5}},
      {"a retained message, then its redelivery",
       {connAck(false), subAck(1) + publish(0x03, 3, "보관된 것", 23) + publish(0x0B, 3, "보관된 것", 23)},
       2,
       {"보관된 것"},
       {3, 3}},
      {"a packet id used again once acknowledged",
       {connAck(false), subAck(1) + publish(0x02, 1, "하나", 24) + publish(0x02, 1, "둘", 25)},
       2,
       {"하나", "둘"},
       {1, 1}},
  };
  caFile = folder.path() + "/fake-broker.pem";
  keepCredential();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t from = platform::trace().events().size();
    delegate.titles.clear();
    delegate.tokens.clear();
    TlsFakeBroker peer(brokerPort, row.steps, caFile);
    ASSERT_TRUE(peer.ready());
    auto push = makePush(60, 5);
    push->registerForRemoteNotifications();
    auto deliveries = [&] {
      size_t n = 0;
      const auto& events = platform::trace().events();
      for (size_t i = from; i < events.size(); ++i) n += events[i].value("event", "") == "delivery";
      return n;
    };
    ASSERT_TRUE(backend.pumpUntil([&] { return deliveries() >= row.publishes && !delegate.tokens.empty(); }, 20s));
    push.reset();  // a clean goodbye: DISCONNECT
    ASSERT_TRUE(backend.pumpUntil(
        [&] {
          const auto p = packetsOf(peer.received());
          return !p.empty() && p.back().first == 0xE0;
        },
        10s));
    EXPECT_EQ(delegate.titles, row.titles);
    EXPECT_TRUE(broker("failed", from).empty());

    const auto sent = packetsOf(peer.received());
    ASSERT_GE(sent.size(), 3u);
    // CONNECT: MQTT 3.1.1, no clean session (the broker keeps what comes while the device is away), signed in.
    ASSERT_EQ(sent[0].first, 0x10);
    const std::string& connect = sent[0].second;
    ASSERT_GE(connect.size(), 8u);
    EXPECT_EQ(connect.substr(0, 7), bytes({0, 4, 'M', 'Q', 'T', 'T', 4}));
    EXPECT_EQ(connect[7] & 0x02, 0);
    EXPECT_EQ(connect[7] & 0xC0, 0xC0);
    // SUBSCRIBE (its reserved flags 0010): packet id 1, the device's own topic, QoS 1.
    ASSERT_EQ(sent[1].first, 0x82);
    EXPECT_EQ(
        sent[1].second,
        bytes({0, 1, static_cast<int>(topic.size() >> 8), static_cast<int>(topic.size() & 0xFF)}) + topic + bytes({1}));
    std::vector<int> acknowledged;
    for (const auto& [first, body] : sent) {
      if (first != 0x40) continue;
      ASSERT_EQ(body.size(), 2u);
      acknowledged.push_back(static_cast<std::uint8_t>(body[0]) << 8 | static_cast<std::uint8_t>(body[1]));
    }
    EXPECT_EQ(acknowledged, row.acknowledged);
    EXPECT_EQ(sent.back().first, 0xE0);
  }
}

}  // namespace
}  // namespace contract
