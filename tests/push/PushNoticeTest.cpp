// What the desktop makes of a push it shows itself: the route, and the
// notification's texts, including from payloads that try to break them.
#include <gtest/gtest.h>

#include "platform/push/PushNotice.h"
#include "platform/push/PushRegistrar.h"

namespace {

using platform::push::noticeFor;
using platform::push::PushNotice;
using platform::push::PushOrigin;
using platform::push::PushRoute;
using platform::push::routeFor;

// Checks the two decisions behind a push on the desktop: routeFor chooses between the application
// and a notification, and noticeFor builds the title, body, id and badge. Routing is tested for
// all four combinations of origin and window state. The text cases run from JSON through
// parsePayload into noticeFor, so a malformed field must cost no more than its own part of the
// notice.
TEST(PushRoute, OnlyALivePushWhileTheWindowIsActiveGoesToTheApplication) {
  EXPECT_EQ(routeFor(PushOrigin::Live, true), PushRoute::Application);
  EXPECT_EQ(routeFor(PushOrigin::Live, false), PushRoute::Notification);
  EXPECT_EQ(routeFor(PushOrigin::Waited, true), PushRoute::Notification);
  EXPECT_EQ(routeFor(PushOrigin::Waited, false), PushRoute::Notification);
}

TEST(PushNotice, TextsComeFromTheAlertAndHostileOnesAreTamed) {
  // Longer than the 1000 bytes of body that the notice keeps.
  const std::string longBody(1500, 'b');
  // 67 three-byte characters are 201 bytes: the cut falls before the last one, never inside it.
  std::string longTitle;
  // 66 whole characters make 198 bytes, which is the prefix that the "long title" row expects.
  for (int i = 0; i < 67; ++i) longTitle += "가";
  struct Case {
    const char* what;
    std::string json;
    // In the order title, body, id, badge. A missing or unusable title falls back to the app's
    // name, a body to empty text, and the other two to nullopt. In the control character row, BEL
    // and ESC vanish and a tab turns into a space; a line break becomes a space in the title but
    // stays in the body.
    PushNotice expected;
  } cases[] = {
      {"text alert", R"({"i":7,"aps":{"alert":"향수 20% 할인"}})", {"Merova", "향수 20% 할인", "push-7", std::nullopt}},
      {"dictionary alert", R"({"i":"12","aps":{"alert":{"title":"오늘의 특가","body":"지금 확인하세요"},"badge":3}})",
       {"오늘의 특가", "지금 확인하세요", "push-12", 3}},
      {"dictionary without title", R"({"aps":{"alert":{"body":"본문"}}})", {"Merova", "본문", std::nullopt, std::nullopt}},
      {"no aps", R"({"i":3})", {"Merova", "", "push-3", std::nullopt}},
      {"aps not an object", R"({"aps":"x"})", {"Merova", "", std::nullopt, std::nullopt}},
      {"alert of another type", R"({"aps":{"alert":5}})", {"Merova", "", std::nullopt, std::nullopt}},
      {"title of another type", R"({"aps":{"alert":{"title":[1],"body":true}}})", {"Merova", "", std::nullopt, std::nullopt}},
      {"control characters", "{\"aps\":{\"alert\":{\"title\":\"a\\u0007b\\nc\",\"body\":\"x\\u001by\\nz\\tw\"}}}",
       {"ab c", "xy\nz w", std::nullopt, std::nullopt}},
      {"long body", "{\"aps\":{\"alert\":\"" + longBody + "\"}}", {"Merova", std::string(1000, 'b'), std::nullopt, std::nullopt}},
      {"long title", "{\"aps\":{\"alert\":{\"title\":\"" + longTitle + "\"}}}",
       {longTitle.substr(0, 198), "", std::nullopt, std::nullopt}},
      {"id zero and a negative badge", R"({"i":0,"aps":{"badge":-1}})", {"Merova", "", std::nullopt, std::nullopt}},
      {"negative id", R"({"i":-4})", {"Merova", "", std::nullopt, std::nullopt}},
      {"id text with a sign", R"({"i":"+4"})", {"Merova", "", std::nullopt, std::nullopt}},
      {"id text too long", R"({"i":"1234567890123456789012"})", {"Merova", "", std::nullopt, std::nullopt}},
      {"badge too large", R"({"aps":{"badge":100000}})", {"Merova", "", std::nullopt, std::nullopt}},
      {"fractional badge", R"({"aps":{"badge":2.5}})", {"Merova", "", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto payload = platform::push::parsePayload(c.json);
    // Every case is well-formed JSON, so parsing has to succeed even where "aps" or "alert" has
    // the wrong type.
    ASSERT_TRUE(payload) << c.what;
    const PushNotice got = noticeFor(*payload, "Merova");
    EXPECT_EQ(got.title, c.expected.title) << c.what;
    EXPECT_EQ(got.body, c.expected.body) << c.what;
    // A positive "i" becomes "push-" and its number, whether sent as 7 or as "12". Zero, -4, "+4"
    // and the 22-digit text give no id.
    EXPECT_EQ(got.id, c.expected.id) << c.what;
    // 3 is taken as it is, while -1, 2.5 and 100000 leave the badge unset.
    EXPECT_EQ(got.badge, c.expected.badge) << c.what;
  }
}

// The empty payload has no alert, so the name itself becomes the title. The byte FF never occurs
// in valid UTF-8 and is replaced by U+FFFD, which is the three bytes EF BF BD; the letters around
// it stay.
TEST(PushNotice, InvalidUtf8InTheAppsNameIsReplacedNotPassedOn) {
  // Payload texts are valid UTF-8 by the time they are read; the name is the bundle's.
  const PushNotice got = noticeFor({}, "Mer\xff" "ova");
  EXPECT_EQ(got.title, "Mer\xEF\xBF\xBDova");
}

}  // namespace
