#pragma once
// The push-messaging client: this device's push state (token, consent flags,
// customer) and its reports to the push-messaging service, over HTTP and
// JSON through the platform's HTTP client. Its state is its own file,
// written atomically. Completions and callbacks run on the main queue.
// Call every operation from the main queue.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Liveness.h"
#include "platform/URL.h"
#include "platform/Value.h"
#include "platform/push/DropLog.h"
#include "pushclient/PushResult.h"

namespace pushclient {

// What receive-push found behind a push: the outcome of the look-up and,
// when it succeeded, the message itself.
struct PushMessageResult : PushResult {
  std::optional<std::int64_t> messageId;
  std::optional<std::string> title, body, link;
};

// Implemented by the application.
class PushClientDelegate {
 public:
  virtual ~PushClientDelegate() = default;
  // The outcome of a token hand-over or a token-less registration.
  virtual void didSaveToken(const PushResult& result) = 0;
  virtual void didReportRead(const PushResult& /*result*/) {}
  virtual void didReportClick(const PushResult& /*result*/) {}
  // Once for every receivePush: the look-up's result (absent when there was
  // nothing to look up), the payload (absent when none came) and the tag as given.
  virtual void didReceivePush(const std::optional<PushMessageResult>& /*result*/,
                              const std::optional<platform::ValueMap>& /*payload*/, const std::string& /*tag*/) {}
};

// The launch options' entry that carries a push, when the dictionary has one, else the dictionary itself.
std::optional<platform::ValueMap> pushPayloadOf(const std::optional<platform::ValueMap>& dictionary);
// The message id of a payload: "i" as an integer, or as decimal text, above 0.
std::optional<std::int64_t> messageIdOf(const platform::ValueMap& payload);
// The look-up answer of the service for a message: a result with the message, or a failure.
PushMessageResult readMessageAnswer(int status, std::string_view body);

struct PushClientConfig {
  // The service's base address, such as https://127.0.0.1:8443/pushapi/v1.
  std::string serviceUrl;
  // The client's own state file.
  std::string stateFile;
  double timeoutSeconds = 15;
};

// What the client keeps across launches.
struct PushClientState {
  std::string deviceId;  // the client's own name for this device at its service
  std::string token;     // hex of the last token handed over; "" when none
  bool registered = false;
  bool notification = true, message = true, marketing = false;
  std::string customer;
};

// The state file's text, and back; nullopt for text that is not a state.
std::string encodeState(const PushClientState& state);
std::optional<PushClientState> decodeState(const std::string& text);

class PushClient {
 public:
  using Completion = std::function<void(const PushResult&)>;

  explicit PushClient(PushClientConfig config);
  PushClient(const PushClient&) = delete;
  PushClient& operator=(const PushClient&) = delete;

  void setDelegate(PushClientDelegate* delegate) { delegate_ = delegate; }
  // True once the service registered this device (with or without a token).
  bool isReady() const { return state_.registered; }
  bool notificationFlag() const { return state_.notification; }
  bool messageFlag() const { return state_.message; }
  bool marketingFlag() const { return state_.marketing; }
  const std::string& customer() const { return state_.customer; }
  const std::string& deviceId() const { return state_.deviceId; }

  // Reports the three flags; they are kept once the service accepted them.
  void setFlags(bool notification, bool message, bool marketing, Completion completion);
  // The same, keeping the marketing flag as it is, without completion.
  void setFlags(bool notification, bool message);
  // Keeps the token and registers the device with it; the outcome goes to didSaveToken.
  void setToken(const std::string& tokenBytes);
  // Registers the device without a token; the outcome goes to didSaveToken.
  void registerWithoutToken();
  // Ties the device to the customer at the service.
  void signIn(const std::string& customerId, Completion completion);

  // A push reached the application: the launch options or the payload and a
  // tag. Looks the message up at the service and reports it to
  // didReceivePush, once; with no dictionary or no usable id it reports a
  // failure without asking the service. Always later, on the main queue.
  // At most 4 look-ups are under way and 16 wait; a push beyond that (a
  // flood) is dropped with a log line, and reported to nobody.
  void receivePush(const std::optional<platform::ValueMap>& dictionary, const std::string& tag);
  // Reports a message as read (the id is absent when the push had none); the
  // completion and didReportRead hear the outcome.
  void reportRead(std::optional<std::int64_t> messageId, Completion completion);

 private:
  void post(const std::string& path, nlohmann::json body, std::function<void(const PushResult&)> done);
  void lookUp(std::int64_t messageId, platform::ValueMap payload, std::string tag);
  void lookUpEnded();
  void deliverReceived(std::optional<PushMessageResult> result, std::optional<platform::ValueMap> payload,
                       std::string tag);
  void save();

  PushClientConfig config_;
  PushClientState state_;
  // False when the file is there but could not be read or set aside: it is never written over.
  bool writable_ = true;
  PushClientDelegate* delegate_ = nullptr;
  static constexpr int kMaxLookUpsInFlight = 4;
  static constexpr std::size_t kMaxWaitingLookUps = 16;
  struct WaitingLookUp {
    std::int64_t messageId;
    platform::ValueMap payload;
    std::string tag;
  };
  int lookUpsInFlight_ = 0;
  std::deque<WaitingLookUp> waitingLookUps_;
  platform::push::DropLog lookUpDrops_{"over the message look-ups that may wait"};
  platform::Liveness liveness_;
};

}  // namespace pushclient
