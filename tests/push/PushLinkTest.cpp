// The pure steps of a received push: link preparation, state lines, the
// fallback alert's text, and reading a push's message id.
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "push/PushLink.h"
#include "pushclient/PushClient.h"

namespace {

using platform::Value;
using platform::ValueMap;
using platform::ui::ApplicationState;

TEST(PushLink, PreparationAddsIsAppConnectAndKeepsTheRestAsWritten) {
  struct Case {
    const char* what;
    std::optional<std::string> link;
    // Empty both for an absent link and for one that does not parse, so a caller cannot tell the
    // two apart from the result.
    std::optional<std::string> prepared;
  } cases[] = {
      {"query", "https://127.0.0.1:8443/estore/kr/ko/product/7?id=7", "https://127.0.0.1:8443/estore/kr/ko/product/7?id=7&isAppConnect=Y"},
      {"no query", "https://127.0.0.1:8443/estore/kr/ko", "https://127.0.0.1:8443/estore/kr/ko?isAppConnect=Y"},
      {"no path", "https://shop.example", "https://shop.example?isAppConnect=Y"},
      {"already has isAppConnect=Y", "https://h/p?isAppConnect=Y", "https://h/p?isAppConnect=Y&isAppConnect=Y"},
      {"encoded ampersand stays encoded", "https://h/s?q=a%26b&n=1", "https://h/s?q=a%26b&n=1&isAppConnect=Y"},
      {"encoded space and plus stay", "https://h/s?q=a%20b+c", "https://h/s?q=a%20b+c&isAppConnect=Y"},
      {"bare question mark is an empty query", "https://h/p?", "https://h/p?&isAppConnect=Y"},
      {"fragment stays last", "https://h/p?a=1#top", "https://h/p?a=1&isAppConnect=Y#top"},
      {"fragment without query", "https://h/p#top", "https://h/p?isAppConnect=Y#top"},
      {"question mark inside the fragment is no query", "https://h/p#x?y", "https://h/p?isAppConnect=Y#x?y"},
      {"does not parse: spaces", "https://h/a b", std::nullopt},
      {"does not parse: relative", "/estore/kr/ko", std::nullopt},
      {"does not parse: empty", "", std::nullopt},
      {"does not parse: backslash", "https://h\\evil/", std::nullopt},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT, so the row's name in the trace is what tells a failing row from
    // the others.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(push::prepareLink(c.link), c.prepared);
  }
}

TEST(PushLink, StateLinesNameEachStateAndAnythingElseIsUnknown) {
  EXPECT_EQ(push::applicationStateLine("didReceiveRemoteNotification", ApplicationState::Active),
            ">>>>>> didReceiveRemoteNotification - applicationState = UIApplicationStateActive");
  EXPECT_EQ(push::applicationStateLine("op", ApplicationState::Inactive),
            ">>>>>> op - applicationState = UIApplicationStateInactive");
  EXPECT_EQ(push::applicationStateLine("op", ApplicationState::Background),
            ">>>>>> op - applicationState = UIApplicationStateBackground");
  // The cast makes a state that matches none of the three above. The line is still written with
  // its usual prefix, and the word used is UIApplicationUnknown, without the "State" the other
  // names contain.
  EXPECT_EQ(push::applicationStateLine("op", static_cast<ApplicationState>(7)),
            ">>>>>> op - applicationState = UIApplicationUnknown");
}

// Title and text fall back separately. A dictionary with only a body keeps "b" under the default
// title "[Push Message]", while a text that is missing or of another type has no default and stays
// empty. Wrong types anywhere on the way from payload to aps to alert count as missing and are no
// error.
TEST(PushLink, TheFallbackAlertShowsThePushsOwnText) {
  const ValueMap alertDictionary{{"title", Value("제목")}, {"body", Value("본문")}};
  struct Case {
    const char* what;
    std::optional<ValueMap> payload;
    push::AlertText text;
  } cases[] = {
      {"text alert", ValueMap{{"aps", Value(ValueMap{{"alert", Value("세일 시작")}})}}, {"[Push Message]", "세일 시작"}},
      {"dictionary alert", ValueMap{{"aps", Value(ValueMap{{"alert", Value(alertDictionary)}})}}, {"제목", "본문"}},
      {"dictionary without title",
       ValueMap{{"aps", Value(ValueMap{{"alert", Value(ValueMap{{"body", Value("b")}})}})}}, {"[Push Message]", "b"}},
      {"no alert", ValueMap{{"aps", Value(ValueMap{{"badge", Value(1)}})}}, {"[Push Message]", std::nullopt}},
      {"alert of another type", ValueMap{{"aps", Value(ValueMap{{"alert", Value(3)}})}}, {"[Push Message]", std::nullopt}},
      {"aps not a dictionary", ValueMap{{"aps", Value("x")}}, {"[Push Message]", std::nullopt}},
      {"no aps", ValueMap{{"i", Value(1)}}, {"[Push Message]", std::nullopt}},
      {"no payload", std::nullopt, {"[Push Message]", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(push::fallbackAlert(c.payload), c.text);
  }
}

// Text counts as an id only if it is decimal digits throughout, so a blank, a sign or an exponent
// turns it away. The 18 digits of 900000000000000000 fit a 64-bit signed integer; the 20 nines
// exceed its largest value, 9223372036854775807, and must be refused and not wrapped. A boolean is
// refused too, although it would convert to 1.
TEST(PushLink, AMessageIdIsAPositiveIntegerAsNumberOrDecimalText) {
  struct Case {
    const char* what;
    std::optional<Value> i;
    std::optional<std::int64_t> id;
  } cases[] = {
      {"number", Value(7), 7},
      {"text", Value("42"), 42},
      {"large text", Value("900000000000000000"), 900000000000000000},
      {"zero", Value(0), std::nullopt},
      {"negative", Value(-3), std::nullopt},
      {"zero text", Value("0"), std::nullopt},
      {"negative text", Value("-3"), std::nullopt},
      {"text with blanks", Value(" 7"), std::nullopt},
      {"text with letters", Value("7a"), std::nullopt},
      {"exponent", Value("1e3"), std::nullopt},
      {"too many digits", Value("99999999999999999999"), std::nullopt},
      {"empty text", Value(""), std::nullopt},
      {"real", Value(3.5), std::nullopt},
      {"boolean", Value(true), std::nullopt},
      {"dictionary", Value(ValueMap{{"i", Value(1)}}), std::nullopt},
      {"missing", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueMap payload{{"aps", Value(ValueMap{})}};
    // For the "missing" row the key is left out altogether, which differs from the rows that store
    // an unusable value under it.
    if (c.i) payload["i"] = *c.i;
    EXPECT_EQ(pushclient::messageIdOf(payload), c.id);
  }
}

TEST(PushLink, ThePayloadIsTakenFromTheLaunchOptionsWhenTheyCarryOne) {
  const ValueMap payload{{"i", Value(5)}};
  // The URL entry next to the push must not show up in the result: the nested dictionary comes
  // back alone.
  EXPECT_EQ(pushclient::pushPayloadOf(ValueMap{{platform::ui::kLaunchOptionsRemoteNotificationKey, Value(payload)},
                                               {platform::ui::kLaunchOptionsURLKey, Value("x")}}),
            payload);
  // Without the remote notification key the dictionary is taken to be the payload itself, so a
  // caller may pass either launch options or a bare payload.
  EXPECT_EQ(pushclient::pushPayloadOf(payload), payload);
  EXPECT_EQ(pushclient::pushPayloadOf(std::nullopt), std::nullopt);
  // An entry that is not a dictionary is no payload: the dictionary itself is used.
  const ValueMap odd{{platform::ui::kLaunchOptionsRemoteNotificationKey, Value("x")}};
  EXPECT_EQ(pushclient::pushPayloadOf(odd), odd);
}

// The HTTP status outranks the body. The same code E406 comes out as "HTTP 404" when the status is
// 404, and as "E406" only when the status is 200.
TEST(PushLink, TheServicesMessageAnswerIsReadOnlyWhenWhole) {
  const auto ok = pushclient::readMessageAnswer(
      200, R"({"success":true,"code":"0000","message":"found","data":{"id":3,"title":"t","body":"b","link":"https://h/"}})");
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.messageId, 3);
  EXPECT_EQ(ok.title, "t");
  EXPECT_EQ(ok.link, "https://h/");
  // A null title is a whole answer with no title, not a broken one. This body also lacks "message"
  // and the data's "body", so neither is required for success.
  const auto noTitle =
      pushclient::readMessageAnswer(200, R"({"success":true,"code":"0000","data":{"id":3,"title":null,"link":"x"}})");
  EXPECT_TRUE(noTitle.success);
  EXPECT_EQ(noTitle.title, std::nullopt);

  struct Case {
    const char* what;
    int status;
    std::string body;
    // BAD_ANSWER covers every row that claims success, or is no JSON object, but gives no usable
    // id. The largest id, 18446744073709551615, is 2^64 - 1: converted carelessly to a signed
    // 64-bit integer it would turn into -1.
    std::string code;
  } cases[] = {
      {"refused", 404, R"({"success":false,"code":"E406","message":"no such message"})", "HTTP 404"},
      {"failure", 200, R"({"success":false,"code":"E406"})", "E406"},
      {"no data", 200, R"({"success":true,"code":"0000"})", "BAD_ANSWER"},
      {"data not an object", 200, R"({"success":true,"data":[1]})", "BAD_ANSWER"},
      {"id as text", 200, R"({"success":true,"data":{"id":"3"}})", "BAD_ANSWER"},
      {"id zero", 200, R"({"success":true,"data":{"id":0}})", "BAD_ANSWER"},
      {"id too large", 200, R"({"success":true,"data":{"id":18446744073709551615}})", "BAD_ANSWER"},
      {"not JSON", 200, "<html>", "BAD_ANSWER"},
      {"too deep", 200, std::string(100, '[') + std::string(100, ']'), "BAD_ANSWER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = pushclient::readMessageAnswer(c.status, c.body);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.code, c.code);
    // No failure may carry an id, not even where the body held one.
    EXPECT_EQ(r.messageId, std::nullopt);
  }
}

}  // namespace
