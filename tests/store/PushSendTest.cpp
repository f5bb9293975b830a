// The push-messaging service's sending side: who a push goes to, what the
// broker receives, message look-up by id and read reports.
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include <set>

#include "PushService.h"

namespace merova::store {
namespace {

// Three distinct tokens of 64 characters. Each is also the last part of its device's topic, so a
// topic in the results tells which device was reached.
const std::string kTokenA(64, 'a'), kTokenB(64, 'b'), kTokenC(64, 'c');

// Drives the service through its routes without a server or a broker. GoogleTest builds a new
// fixture for each test, so devices, messages and ids start afresh and the first send gets id 1.
class PushSendTest : public ::testing::Test {
 protected:
  PushSendTest() {
    service.addRoutes(router);
    // Stands in for the broker. The attempt is recorded before the answer is chosen, so a refused
    // topic appears in published as well.
    service.setPublisher([this](const std::string& topic, const std::string& payload) {
      published.emplace_back(topic, payload);
      return !failTopics.count(topic);
    });
  }

  // Takes the route a request would take: match, then handler. Only the path parameters are moved
  // out of the match, so its handler can still be used on the next line.
  Response call(const std::string& method, const std::string& path, const std::string& body = {}) {
    Router::Match match = router.match(method, path);
    if (match.kind != Router::Match::Kind::Found) return jsonError(404, "no route");
    Request request{method, path, "", {{"Content-Type", "application/json"}}, body, std::move(match.params)};
    return (*match.handler)(request);
  }
  static nlohmann::json json(const Response& r) { return nlohmann::json::parse(r.body); }

  // Registers a device and sends JSON null when there is no token. A failed ASSERT here leaves
  // only this helper, and the calling test carries on.
  void registerDevice(const std::string& id, const std::optional<std::string>& token) {
    const nlohmann::json body = {{"deviceId", id}, {"token", token ? nlohmann::json(*token) : nlohmann::json()}};
    ASSERT_EQ(call("POST", "/pushapi/v1/register", body.dump()).status, 200u);
  }

  Router router;
  PushService service;
  std::vector<std::pair<std::string, std::string>> published;
  // Holds full topics, prefix included, and not bare tokens.
  std::set<std::string> failTopics;
};

TEST_F(PushSendTest, APushToOneDeviceIsPublishedAsThePhonesPayloadOnItsTopic) {
  registerDevice("dev-a", kTokenA);
  const Response r = call("POST", "/admin/push/send",
                          R"({"title":"특가 안내","body":"오늘만 20%","link":"https://127.0.0.1:8443/x?id=7","deviceId":"dev-a"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(json(r)["id"], 1);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].first, "merova/push/" + kTokenA);
  nlohmann::json sent = nlohmann::json::parse(published[0].second);
  // The service's clock at the send: a device compares it with its connection's time.
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  // Checked before the reads below, since get would throw on a value that isn't a number.
  ASSERT_TRUE(sent["sentAt"].is_number_integer()) << sent.dump();
  // The clock was read after the send, so sentAt can't be later than nowMs. The lower bound leaves
  // a minute, 60,000 ms, for a slow run.
  EXPECT_LE(sent["sentAt"].get<std::int64_t>(), nowMs);
  EXPECT_GT(sent["sentAt"].get<std::int64_t>(), nowMs - 60'000);
  // The time differs from run to run. With it gone the rest can be compared exactly, which also
  // proves that the payload carries no link.
  sent.erase("sentAt");
  EXPECT_EQ(sent, nlohmann::json::parse(
                      R"({"aps":{"alert":{"title":"특가 안내","body":"오늘만 20%"},"badge":1,"sound":"default"},"i":1})"));
  // The link stays at the service; the client looks it up by id.
  const Response found = call("GET", "/pushapi/v1/messages/1");
  ASSERT_EQ(found.status, 200u);
  EXPECT_EQ(json(found)["success"], true);
  EXPECT_EQ(json(found)["data"]["link"], "https://127.0.0.1:8443/x?id=7");
  EXPECT_EQ(json(found)["data"]["title"], "특가 안내");
}

TEST_F(PushSendTest, APushToAllReachesOnlyDevicesWithATokenAndTheNotificationFlagOn) {
  registerDevice("dev-a", kTokenA);
  registerDevice("dev-b", kTokenB);
  registerDevice("dev-none", std::nullopt);
  registerDevice("dev-c", kTokenC);
  // Only the notification flag is off for dev-b. The other two stay on, which shows that they
  // don't make up for it.
  ASSERT_EQ(call("POST", "/pushapi/v1/flags",
                 R"({"deviceId":"dev-b","notification":false,"message":true,"marketing":true})")
                .status,
            200u);
  const Response r = call("POST", "/admin/push/send", R"({"body":"hello","all":true})");
  ASSERT_EQ(r.status, 200u) << r.body;
  std::vector<std::string> topics;
  for (const auto& p : published) topics.push_back(p.first);
  // The list is compared in order: dev-b drops out for its flag, dev-none for its missing token,
  // and A comes before C.
  EXPECT_EQ(topics, (std::vector<std::string>{"merova/push/" + kTokenA, "merova/push/" + kTokenC}));
  // Without a title the alert is the body text alone.
  EXPECT_EQ(nlohmann::json::parse(published[0].second)["aps"]["alert"], "hello");
}

TEST_F(PushSendTest, EachSendGetsTheNextIdAndIsListed) {
  registerDevice("dev-a", kTokenA);
  // Aims at the token directly, where the other tests name a device or all.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(call("POST", "/admin/push/send", R"({"title":"t","token":")" + kTokenA + R"("})").status, 200u);
  const nlohmann::json listed = json(call("GET", "/admin/push/messages"));
  ASSERT_EQ(listed.size(), 3u);
  // The list runs from oldest to newest, so index 2 holds id 3. The payload of the third publish
  // carries the same number in "i".
  EXPECT_EQ(listed[2]["id"], 3);
  EXPECT_EQ(nlohmann::json::parse(published[2].second)["i"], 3);
}

TEST_F(PushSendTest, ABrokerThatRefusesIsReportedWithTheTokens) {
  registerDevice("dev-a", kTokenA);
  failTopics.insert("merova/push/" + kTokenA);
  const Response r = call("POST", "/admin/push/send", R"({"title":"t","deviceId":"dev-a"})");
  EXPECT_EQ(r.status, 502u);
  // The answer names the token and not the device id that the request used.
  EXPECT_EQ(json(r)["failed"], nlohmann::json::array({kTokenA}));
}

TEST_F(PushSendTest, WithoutABrokerASendIsRefused) {
  // The fixture's service already has a publisher, so this case needs a second one on which
  // setPublisher is never called.
  PushService alone;
  Router r2;
  alone.addRoutes(r2);
  ASSERT_EQ(r2.match("POST", "/pushapi/v1/register").kind, Router::Match::Kind::Found);
  Request reg{"POST", "/pushapi/v1/register", "", {}, R"({"deviceId":"d","token":")" + kTokenA + R"("})", {}};
  // Registration works without a broker. It also gives the send below a device to go to, so the
  // 503 can't come from a lack of recipients.
  ASSERT_EQ((*r2.match("POST", reg.path).handler)(reg).status, 200u);
  Request send{"POST", "/admin/push/send", "", {}, R"({"title":"t","all":true})", {}};
  EXPECT_EQ((*r2.match("POST", send.path).handler)(send).status, 503u);
  // The refused send leaves no message behind.
  EXPECT_TRUE(alone.messages().empty());
}

TEST_F(PushSendTest, HostileSendRequestsAreRefusedAndPublishNothing) {
  // With a device that can receive, a request for all would go out if its other fields passed. The
  // second device has no token and serves the 409 row.
  registerDevice("dev-a", kTokenA);
  registerDevice("dev-none", std::nullopt);
  struct Case {
    const char* what;
    std::string body;
    unsigned status;
  };
  // The statuses tell the refusals apart: 400 for a malformed request, 404 for a target nobody
  // registered, 409 for a known device that has no token. The "#" is a wildcard in MQTT topics,
  // and it gets 404 like any other token that no device has.
  const Case cases[] = {
      {"not JSON", "{", 400},
      {"an array", "[]", 400},
      {"no target", R"({"title":"t"})", 400},
      {"two targets", R"({"title":"t","all":true,"deviceId":"dev-a"})", 400},
      {"all is not true", R"({"title":"t","all":"yes"})", 400},
      {"unknown device", R"({"title":"t","deviceId":"dev-x"})", 404},
      {"device without a token", R"({"title":"t","deviceId":"dev-none"})", 409},
      {"token nobody has", R"({"title":"t","token":")" + kTokenB + R"("})", 404},
      {"token with a topic wildcard", R"({"title":"t","token":"#"})", 404},
      {"title is a number", R"({"title":5,"all":true})", 400},
      {"title too long", R"({"title":")" + std::string(300, 'x') + R"(","all":true})", 400},
      {"body too long", R"({"body":")" + std::string(3000, 'x') + R"(","all":true})", 400},
      {"payload over 4096 bytes", R"({"title":")" + std::string(256, 'x') + R"(","body":")" +
                                      std::string(2048, '\x22') + R"(","all":true})",
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call("POST", "/admin/push/send", c.body).status, c.status);
  }
  // Checked once after the loop, so one row that slipped through would show here, whatever status
  // it returned.
  EXPECT_TRUE(published.empty());
  EXPECT_TRUE(service.messages().empty());
}

TEST_F(PushSendTest, MessageLookUpTakesOnlyAKnownPositiveDecimalId) {
  registerDevice("dev-a", kTokenA);
  ASSERT_EQ(call("POST", "/admin/push/send", R"({"title":"t","deviceId":"dev-a"})").status, 200u);
  // Id 2 is one past the only message, "1a" and "01x" begin with digits but don't end there, and
  // the last has 20 digits, more than 64 bits can hold.
  for (const char* id : {"0", "2", "-1", "1a", "01x", "99999999999999999999"}) {
    SCOPED_TRACE(id);
    const Response r = call("GET", std::string("/pushapi/v1/messages/") + id);
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(json(r)["success"], false);
  }
  // The message is there to be found, so the refusals above come from the ids.
  EXPECT_EQ(call("GET", "/pushapi/v1/messages/1").status, 200u);
}

TEST_F(PushSendTest, ReadReportsAreRecordedWithOrWithoutAMessageId) {
  registerDevice("dev-a", kTokenA);
  // No message has been sent in this test, so a report is taken without checking that its message
  // exists.
  EXPECT_EQ(call("POST", "/pushapi/v1/read", R"({"deviceId":"dev-a","messageId":3})").status, 200u);
  EXPECT_EQ(call("POST", "/pushapi/v1/read", R"({"deviceId":"dev-a","messageId":null})").status, 200u);
  // In turn: an id as text, zero, a fraction, a device that never registered, and no device at
  // all.
  for (const char* hostile : {R"({"deviceId":"dev-a","messageId":"3"})", R"({"deviceId":"dev-a","messageId":0})",
                              R"({"deviceId":"dev-a","messageId":1.5})", R"({"deviceId":"dev-x","messageId":1})",
                              R"({"messageId":1})"}) {
    SCOPED_TRACE(hostile);
    EXPECT_EQ(call("POST", "/pushapi/v1/read", hostile).status, 400u);
  }
  // Just the two accepted reports are listed, in the order they came, and the null id stays null.
  EXPECT_EQ(json(call("GET", "/admin/push/reads")),
            nlohmann::json::parse(R"([{"deviceId":"dev-a","messageId":3},{"deviceId":"dev-a","messageId":null}])"));
}

TEST_F(PushSendTest, TheAdminPageSendsThroughTheJsonApi) {
  const Response page = call("GET", "/admin/push");
  ASSERT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find("<form"), std::string::npos);
  // The page's script isn't run. Its source is searched for the address and content type that the
  // send tests above use.
  EXPECT_NE(page.body.find("fetch('/admin/push/send'"), std::string::npos);
  EXPECT_NE(page.body.find("'Content-Type': 'application/json'"), std::string::npos);
  // It lists the devices, each with a button that sends to it.
  EXPECT_NE(page.body.find("fetch('/admin/push/devices'"), std::string::npos);
  EXPECT_NE(page.body.find("send({deviceId: id})"), std::string::npos);
}

}  // namespace
}  // namespace merova::store

namespace merova::store {
namespace {

// A device's broker credential: what reaches the broker, and what a push id
// that has an account already gets.
TEST_F(PushSendTest, ABrokerCredentialIsCheckedCreatedOnceAndItsSecretKeptNowhere) {
  const std::string secret(64, '1');
  const nlohmann::json good = {{"pushId", kTokenA}, {"secret", secret}};
  // The fixture has set a publisher, yet this valid request gets 503: accounts need a callback of
  // their own.
  EXPECT_EQ(call("POST", "/pushapi/v1/broker-credential", good.dump()).status, 503u) << "no broker";
  std::vector<std::pair<std::string, std::string>> created;
  // An empty text means created, "exists" becomes 409, and any other text becomes 502. The call
  // for kTokenC is recorded although it reports a failure.
  service.setAccounts([&](const std::string& pushId, const std::string& s) {
    for (const auto& c : created)
      if (c.first == pushId) return std::string("exists");
    created.emplace_back(pushId, s);
    return std::string(pushId == kTokenC ? "createClient: broken" : "");
  });
  // The order matters: the second row is a duplicate only because the first has created kTokenA.
  // Of the fields refused, one secret is missing, one is in capitals, one push id has 63
  // characters and one is a topic.
  struct Row {
    nlohmann::json body;
    unsigned status;
    const char* code;
  } rows[] = {
      {good, 200, "0000"},
      {{{"pushId", kTokenA}, {"secret", std::string(64, '2')}}, 409, "E409"},
      {{{"pushId", kTokenC}, {"secret", secret}}, 502, "E502"},
      {{{"pushId", kTokenB}}, 400, "E408"},
      {{{"pushId", kTokenB}, {"secret", std::string(64, 'A')}}, 400, "E408"},
      {{{"pushId", kTokenB.substr(1)}, {"secret", secret}}, 400, "E408"},
      {{{"pushId", "merova/push/#"}, {"secret", secret}}, 400, "E408"},
      {nlohmann::json::array(), 400, "E400"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body.dump());
    const Response r = call("POST", "/pushapi/v1/broker-credential", row.body.dump());
    EXPECT_EQ(r.status, row.status) << r.body;
    EXPECT_EQ(json(r)["code"], row.code);
    EXPECT_EQ(r.body.find(secret), std::string::npos);
  }
  // The two are kTokenA and the failed kTokenC. The duplicate returned before it was recorded, and
  // the 400 rows never got as far as the callback.
  EXPECT_EQ(created.size(), 2u) << "only checked fields reach the broker";
  EXPECT_EQ(created.at(0), std::make_pair(kTokenA, secret));
  const Response listed = call("GET", "/admin/push/credentials");
  // The failed kTokenC isn't listed, and the entry for kTokenA is the push id alone, without its
  // secret.
  EXPECT_EQ(json(listed), nlohmann::json::array({kTokenA}));
}

}  // namespace
}  // namespace merova::store
