// The store's broker as the app and its push service meet it: TLS with the
// store's certificate, no anonymous clients, devices that sign in with their
// own credential and read only their own topic, and a service account that
// alone may publish and makes the devices' accounts.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "Broker.h"
#include "BrokerAccounts.h"
#include "Certificate.h"
#include "DataDir.h"
#include "platform/posix/TemporaryFolder.h"

namespace merova::store {
namespace {

constexpr auto kWait = std::chrono::seconds(10);  // a hang guard only

// One MQTT client with its network thread; each call waits for the broker's answer.
class Client {
 public:
  Client(const std::string& id, std::uint16_t port, const std::string& caFile, const char* user = nullptr,
         const char* password = nullptr) {
    m_ = mosquitto_new(id.c_str(), true, this);
    mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_tls_set(m_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (user) mosquitto_username_pw_set(m_, user, password);
    mosquitto_connect_v5_callback_set(m_, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
      static_cast<Client*>(self)->note([&](Client& c) { c.connected_ = rc; });
    });
    mosquitto_subscribe_v5_callback_set(m_, [](mosquitto*, void* self, int mid, int n, const int* granted,
                                               const mosquitto_property*) {
      static_cast<Client*>(self)->note([&](Client& c) { c.granted_[mid] = n > 0 ? granted[0] : -1; });
    });
    mosquitto_publish_v5_callback_set(m_, [](mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
      static_cast<Client*>(self)->note([&](Client& c) { c.acked_[mid] = reason; });
    });
    mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
      static_cast<Client*>(self)->note([&](Client& c) {
        c.messages_.emplace_back(std::string(msg->topic) + " " +
                                 std::string(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen)));
      });
    });
    mosquitto_loop_start(m_);
    mosquitto_connect_async(m_, "127.0.0.1", port, 30);
  }
  ~Client() {
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, true);
    mosquitto_destroy(m_);
  }

  // The CONNACK reason: 0 accepted.
  int connected() {
    return waitFor([&] { return connected_ >= 0; }) ? connected_ : -1;
  }
  // The granted QoS, or a failure reason (>= 0x80).
  int subscribe(const std::string& topic) {
    int mid = 0;
    mosquitto_subscribe(m_, &mid, topic.c_str(), 1);
    return waitFor([&] { return granted_.count(mid) > 0; }) ? granted_[mid] : -1;
  }
  // The PUBACK reason: 0 accepted, 0x87 not authorized.
  int publish(const std::string& topic, const std::string& payload) {
    int mid = 0;
    mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    return waitFor([&] { return acked_.count(mid) > 0; }) ? acked_[mid] : -1;
  }
  std::string nextMessage() {
    if (!waitFor([&] { return !messages_.empty(); })) return "(none)";
    std::lock_guard lock(mutex_);
    std::string m = messages_.front();
    messages_.pop_front();
    return m;
  }

 private:
  template <typename F>
  void note(F f) {
    {
      std::lock_guard lock(mutex_);
      f(*this);
    }
    changed_.notify_all();
  }
  template <typename P>
  bool waitFor(P ready) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, ready);
  }

  mosquitto* m_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int connected_ = -1;
  std::map<int, int> granted_, acked_;
  std::deque<std::string> messages_;
};

const std::string kIdA(64, 'a'), kIdB(64, 'b');
const std::string kSecretA = std::string(63, '1') + "a", kSecretB = std::string(63, '2') + "b";

struct BrokerAcl : ::testing::Test {
  static void SetUpTestSuite() { mosquitto_lib_init(); }
  static void TearDownTestSuite() { mosquitto_lib_cleanup(); }
  void SetUp() override {
    cert = ensureCertificate(dir.path());
    start();
  }
  void start() {
    broker.reset();
    broker = startBroker(dir.path() + "/broker", port, cert.certPath, cert.keyPath, "s3cret-service-pw");
    port = broker->port();
  }
  // The service signed in and listening to the plugin's answers.
  std::unique_ptr<Client> signInService() {
    auto service = std::make_unique<Client>("merova-push-service", port, cert.certPath, kBrokerServiceUser,
                                            "s3cret-service-pw");
    EXPECT_EQ(service->connected(), 0);
    EXPECT_EQ(service->subscribe("$CONTROL/dynamic-security/v1/response"), 1);
    return service;
  }
  // The service makes a device's account, as the store's push service does.
  std::string createAccount(Client& service, const std::string& pushId, const std::string& secret) {
    nlohmann::json commands = deviceAccountCommands(pushId, secret);
    for (auto& c : commands["commands"]) c["correlationData"] = pushId;
    EXPECT_EQ(service.publish("$CONTROL/dynamic-security/v1", commands.dump()), 0);
    const std::string answer = service.nextMessage();
    const std::string topic = "$CONTROL/dynamic-security/v1/response ";
    if (answer.rfind(topic, 0) != 0) return "no answer: " + answer;
    return deviceAccountOutcome(nlohmann::json::parse(answer.substr(topic.size()), nullptr, false));
  }
  platform::TemporaryFolder dir{"merova-broker"};
  CertificateFiles cert;
  std::uint16_t port = 0;
  std::unique_ptr<Broker> broker;
};

TEST_F(BrokerAcl, ADeviceReadsOnlyItsOwnTopicAndOnlyTheServicePublishes) {
  auto signedIn = signInService();
  Client& service = *signedIn;
  ASSERT_EQ(createAccount(service, kIdA, kSecretA), "");
  ASSERT_EQ(createAccount(service, kIdB, kSecretB), "");
  // A push id has one account: another secret for it is refused, the first one stays.
  EXPECT_EQ(createAccount(service, kIdA, kSecretB), "exists");

  Client a(kIdA, port, cert.certPath, kIdA.c_str(), kSecretA.c_str());
  Client b(kIdB, port, cert.certPath, kIdB.c_str(), kSecretB.c_str());
  ASSERT_EQ(a.connected(), 0);
  ASSERT_EQ(b.connected(), 0);
  EXPECT_EQ(a.subscribe("merova/push/" + kIdA), 1);
  // B asks for A's topic as well as its own, with its own credential: refused.
  EXPECT_EQ(b.subscribe("merova/push/" + kIdA), MQTT_RC_NOT_AUTHORIZED);
  EXPECT_EQ(b.subscribe("merova/push/#"), MQTT_RC_NOT_AUTHORIZED);
  EXPECT_EQ(b.subscribe("merova/push/" + kIdB), 1);

  EXPECT_EQ(b.publish("merova/push/" + kIdA, "forged"), MQTT_RC_NOT_AUTHORIZED);
  EXPECT_EQ(a.publish("merova/push/" + kIdA, "self"), MQTT_RC_NOT_AUTHORIZED);
  EXPECT_EQ(service.publish("merova/push/" + kIdA, "for A"), 0);
  EXPECT_EQ(service.publish("merova/push/" + kIdB, "for B"), 0);

  // In order at the broker: had anything reached the wrong reader, it would come first.
  EXPECT_EQ(a.nextMessage(), "merova/push/" + kIdA + " for A");
  EXPECT_EQ(b.nextMessage(), "merova/push/" + kIdB + " for B");
}

// Knowing a push id is not enough: whoever connects as that device without
// its secret is turned away, and the device's own session is left alone.
TEST_F(BrokerAcl, AnotherDevicesPushIdWithoutItsSecretIsRefused) {
  {
    auto service = signInService();
    ASSERT_EQ(createAccount(*service, kIdA, kSecretA), "");
    ASSERT_EQ(createAccount(*service, kIdB, kSecretB), "");
  }
  Client a(kIdA, port, cert.certPath, kIdA.c_str(), kSecretA.c_str());
  ASSERT_EQ(a.connected(), 0);
  ASSERT_EQ(a.subscribe("merova/push/" + kIdA), 1);
  struct Row {
    const char* name;
    std::string clientId;
    const char* user;
    const char* password;
  } rows[] = {
      {"anonymous, A's client id", kIdA, nullptr, nullptr},
      {"A's push id, no password", kIdA, kIdA.c_str(), nullptr},
      {"A's push id, a wrong password", kIdA, kIdA.c_str(), kSecretB.c_str()},
      {"B's credential under A's client id", kIdA, kIdB.c_str(), kSecretB.c_str()},
      {"the service's name, a guessed password", "svc", kBrokerServiceUser, "guess"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Client intruder(row.clientId, port, cert.certPath, row.user, row.password);
    const int reason = intruder.connected();
    EXPECT_TRUE(reason == MQTT_RC_NOT_AUTHORIZED || reason == MQTT_RC_BAD_USERNAME_OR_PASSWORD) << reason;
  }
  // A was not thrown off: a push still reaches it.
  Client service("merova-push-service", port, cert.certPath, kBrokerServiceUser, "s3cret-service-pw");
  ASSERT_EQ(service.connected(), 0);
  EXPECT_EQ(service.publish("merova/push/" + kIdA, "still here"), 0);
  EXPECT_EQ(a.nextMessage(), "merova/push/" + kIdA + " still here");
}

// The accounts live in the plugin's file in the store's data: private, the
// service's password hashed only, the devices' accounts kept across starts.
TEST_F(BrokerAcl, AccountsAreKeptHashedAndPrivateAcrossStarts) {
  {
    auto service = signInService();
    ASSERT_EQ(createAccount(*service, kIdA, kSecretA), "");
  }
  start();
  Client a(kIdA, port, cert.certPath, kIdA.c_str(), kSecretA.c_str());
  EXPECT_EQ(a.connected(), 0) << "the device's account outlived the restart";
  const std::string file = dir.path() + "/broker/dynamic-security.json";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find(kSecretA), std::string::npos);
  EXPECT_NE(text.find(kIdA), std::string::npos);
}

// Another program on the port must not pass for the broker: the store would hand devices an
// address where no broker of ours answers.
TEST_F(BrokerAcl, APortAnotherProgramListensOnDoesNotPassForTheBroker) {
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(other, 4), 0);
  ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::uint16_t taken = ntohs(addr.sin_port);

  platform::TemporaryFolder second{"merova-broker"};
  try {
    Broker onTaken(writeBrokerConfig(second.path(), taken, cert.certPath, cert.keyPath, "pw-2"), taken);
    ADD_FAILURE() << "a broker was reported on a port another program holds";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("taken"), std::string::npos) << error.what();
  }
  ::close(other);
}

}  // namespace
}  // namespace merova::store
