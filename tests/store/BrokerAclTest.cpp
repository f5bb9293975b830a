// The store's broker as the app and its push service meet it: TLS with the
// store's certificate, anonymous devices that read only their own topic,
// and a service account that alone may publish.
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
#include <string>

#include "Broker.h"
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

struct BrokerAcl : ::testing::Test {
  static void SetUpTestSuite() { mosquitto_lib_init(); }
  static void TearDownTestSuite() { mosquitto_lib_cleanup(); }
  void SetUp() override {
    cert = ensureCertificate(dir.path());
    broker = startBroker(dir.path() + "/broker", 0, cert.certPath, cert.keyPath, "s3cret-service-pw");
    port = broker->port();
  }
  platform::TemporaryFolder dir{"merova-broker"};
  CertificateFiles cert;
  std::uint16_t port = 0;
  std::unique_ptr<Broker> broker;
};

TEST_F(BrokerAcl, ADeviceReadsOnlyItsOwnTopicAndOnlyTheServicePublishes) {
  Client a("deviceA", port, cert.certPath), b("deviceB", port, cert.certPath);
  Client service("merova-push-service", port, cert.certPath, kBrokerServiceUser, "s3cret-service-pw");
  ASSERT_EQ(a.connected(), 0);
  ASSERT_EQ(b.connected(), 0);
  ASSERT_EQ(service.connected(), 0);
  EXPECT_EQ(a.subscribe("merova/push/deviceA"), 1);
  // B listens on A's topic as well as its own; the broker never hands it A's pushes.
  b.subscribe("merova/push/deviceA");
  b.subscribe("merova/push/#");
  EXPECT_EQ(b.subscribe("merova/push/deviceB"), 1);

  EXPECT_EQ(b.publish("merova/push/deviceA", "forged"), MQTT_RC_NOT_AUTHORIZED);
  EXPECT_EQ(a.publish("merova/push/deviceA", "self"), MQTT_RC_NOT_AUTHORIZED);
  EXPECT_EQ(service.publish("merova/push/deviceA", "for A"), 0);
  EXPECT_EQ(service.publish("merova/push/deviceB", "for B"), 0);

  // In order at the broker: had anything reached the wrong reader, it would come first.
  EXPECT_EQ(a.nextMessage(), "merova/push/deviceA for A");
  EXPECT_EQ(b.nextMessage(), "merova/push/deviceB for B");
}

TEST_F(BrokerAcl, TheServiceAccountNeedsItsPasswordWhichIsKeptHashedAndPrivate) {
  Client wrong("svc", port, cert.certPath, kBrokerServiceUser, "guess");
  EXPECT_NE(wrong.connected(), 0);
  // The store's config files hold the password hashed only, private to the owner.
  const std::string passwords = dir.path() + "/broker/passwords";
  struct stat st {};
  ASSERT_EQ(::stat(passwords.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  FILE* f = std::fopen(passwords.c_str(), "r");
  char line[512] = {};
  ASSERT_TRUE(f && std::fgets(line, sizeof line, f));
  std::fclose(f);
  EXPECT_EQ(std::string(line).find("s3cret"), std::string::npos);
  EXPECT_EQ(std::string(line).rfind(std::string(kBrokerServiceUser) + ":$6$", 0), 0u);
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
