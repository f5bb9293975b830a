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
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "Broker.h"
#include "GtkContractBackend.h"
#include "StoreProcess.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/gtk/push/MosquittoPush.h"
#include "platform/push/BrokerCredential.h"

namespace contract {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::gtk::MosquittoPush;
using platform::gtk::MosquittoPushOptions;

// A broker that is not one: it takes every connection on 127.0.0.1:port and
// closes it at once, keeps it open saying nothing, or answers junk. Counts them.
class FakeBroker {
 public:
  // Silent and Junk connections stay open until the destructor runs. A Junk client therefore sees
  // its answer on a connection that this side has not closed.
  enum class Kind { Drops, Silent, Junk };
  // A failed bind or listen leaves ready() false and starts no thread, so a test must check
  // ready() before it relies on the peer.
  FakeBroker(std::uint16_t port, Kind kind) : kind_(kind) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ready_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0;
    // Made even when bind failed, because the destructor writes to it in either case.
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    // Started last: serve() reads both descriptors without a lock, so they must be set before the
    // thread exists.
    if (ready_) thread_ = std::thread([this] { serve(); });
  }
  // The order matters: wake poll(), join, then close. The thread fills kept_ without a lock, so
  // the list may be walked only after the join, and no descriptor is closed while poll() still
  // watches it.
  ~FakeBroker() {
    const std::uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) < 0) ADD_FAILURE() << "cannot stop the fake broker";
    if (thread_.joinable()) thread_.join();
    for (int c : kept_) ::close(c);
    ::close(fd_);
    ::close(stop_);
  }
  bool ready() const { return ready_; }
  int accepted() const { return accepted_; }

 private:
  void serve() {
    for (;;) {
      // Waits without a time limit on both descriptors. The stop event is looked at before
      // accepting, so a connection arriving together with the stop is not counted.
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++accepted_;
      if (kind_ == Kind::Junk) {
        static constexpr char junk[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        // The length leaves out the literal's closing zero byte. MSG_NOSIGNAL turns a send to a
        // client already gone into an error return; otherwise SIGPIPE could end the whole test
        // process.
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
  // Atomic because the test reads it through accepted() while the thread is still counting.
  std::atomic<int> accepted_{0};
  std::vector<int> kept_;
  std::thread thread_;
};

// The count includes the descriptor that the iteration itself opens. Each call adds the same one,
// so two results can be compared, but one alone is not exact.
size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Keeps the answers in lists, not just the last one, so a test can also check that a callback came
// exactly once.
struct Recorder : platform::push::PushDelegate {
  void didRegisterUserNotificationSettings(const platform::push::NotificationSettings&) override {}
  void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) override { tokens.push_back(token); }
  void didFailToRegisterForRemoteNotificationsWithError(const platform::Error& error) override {
    failures.push_back(error);
  }
  // Walks aps, alert, title, and records "?" when a step is absent or not of the expected type.
  // Each push thus adds exactly one entry, and a malformed one shows up as a wrong title, not as a
  // missing push.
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

class MosquittoPushTest : public ::testing::Test {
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

  std::unique_ptr<MosquittoPush> makePush(double registrationTimeoutSeconds, double connectTimeoutSeconds = 10) {
    MosquittoPushOptions o;
    o.port = brokerPort;
    o.caFile = certificate;
    o.libraryDirectory = folder.path() + "/container";
    o.registrationTimeoutSeconds = registrationTimeoutSeconds;
    o.presetPermission = true;
    o.connectTimeoutSeconds = connectTimeoutSeconds;
    o.credentialUrl = "https://127.0.0.1:" + std::to_string(storePort) + "/pushapi/v1/broker-credential";
    auto push = std::make_unique<MosquittoPush>(o, platform::mainQueue());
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
    // The delegate holds the raw token, while the service gets it as hex text. at(0) throws if no
    // token has arrived, so registration must be answered before the first sendPush().
    const std::string token = platform::push::hex(delegate.tokens.at(0));
    auto reg = client->send("POST", "/pushapi/v1/register", json({{"deviceId", "desk-1"}, {"token", token}}).dump());
    ASSERT_EQ(reg.status, 200u) << reg.body << reg.error;
    auto sent = client->send("POST", "/admin/push/send", json({{"token", token}, {"title", title}}).dump());
    ASSERT_EQ(sent.status, 200u) << sent.body << sent.error;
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
  // count is a total since the trace began, not a number of new events: after three failures, a
  // count of 4 waits for one more.
  bool waitForBroker(const std::string& phase, size_t count, std::chrono::milliseconds timeout = 30s) {
    return backend.pumpUntil([&] { return broker(phase).size() >= count; }, timeout);
  }
  // The broker's answers to the subscription so far.
  static size_t subscriptions() {
    size_t n = 0;
    // Adds 1 for each "push" event that has a "registered" key, whatever that key's value is.
    for (const auto& e : platform::trace().events()) n += e.value("event", "") == "push" && e.contains("registered");
    return n;
  }
  std::vector<int> retries(size_t from = 0) const {
    std::vector<int> out;
    // A failure without a retry value becomes -1, so it breaks the comparison and is not passed
    // over.
    for (const auto& e : broker("failed", from)) out.push_back(e.value("retry", -1));
    return out;
  }

  TemporaryFolder folder;
  GtkContractBackend backend;
  Recorder delegate;
  std::string certificate;
  std::uint16_t brokerPort = 0, storePort = 0;
  std::unique_ptr<merova::store::test::StoreProcess> store;
  merova::store::GObjectPtr<GTlsCertificate> cert;
  std::unique_ptr<merova::store::test::StoreClient> client;
};

TEST_F(MosquittoPushTest, WithNothingListeningRegistrationFailsAfterItsTimeOutAndAttemptsBackOff) {
  auto push = makePush(1);
  push->registerForRemoteNotifications();
  ASSERT_TRUE(backend.pumpUntil([&] { return !delegate.failures.empty(); }, 15s));
  EXPECT_EQ(delegate.failures.size(), 1u);
  EXPECT_EQ(delegate.failures[0].code, 3010);
  EXPECT_TRUE(delegate.tokens.empty());
  ASSERT_TRUE(waitForBroker("failed", 1));
  // Taken after the first failure, so whatever the port opens once and keeps is already in the
  // count.
  const size_t descriptors = openDescriptors();
  ASSERT_TRUE(waitForBroker("failed", 3));
  // Each failure names the wait in seconds before the next attempt. The third therefore comes
  // about 1 + 2 = 3 s after the first, and announces 4.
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
TEST_F(MosquittoPushTest, APeerThatIsNoBrokerCostsOneBoundedAttemptAtATime) {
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
TEST_F(MosquittoPushTest, ABrokerThatComesLateTakesTheRegistrationAndOneThatReturnsGetsTheDeviceBack) {
  keepCredential();
  auto push = makePush(60);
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

}  // namespace
}  // namespace contract
