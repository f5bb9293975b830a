// Texts from outside (a page's alert, an incoming address, a server's
// answer, a push) reach the log and the trace cut to a bounded size,
// however large they come, and the app still acts on the whole text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/LogText.h"
#include "platform/ui/AlertController.h"
#include "support/AppHarness.h"

namespace {

using platform::kLoggedTextLimit;
using platform::Value;
using platform::ValueMap;

const std::string kSplashInfo = "https://127.0.0.1:8443/estore/kr/ko/getSplashVersion";
const std::string kMark = "\xE2\x80\xA6(";

// The longest string anywhere in the event.
size_t longestString(const nlohmann::json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().size();
  size_t longest = 0;
  if (value.is_structured())
    for (const auto& element : value) longest = std::max(longest, longestString(element));
  return longest;
}

// Every string of every event within the cap, and the whole trace of the
// run far smaller than the text that came in.
void expectBounded(const AppHarness& h, size_t incoming) {
  size_t total = 0;
  for (const auto& event : h.app.traceEvents()) {
    EXPECT_LE(longestString(event), kLoggedTextLimit) << event.dump().substr(0, 200);
    total += event.dump().size();
  }
  EXPECT_LT(total, 40 * kLoggedTextLimit) << "a text of " << incoming << " bytes";
}

// The text "…(N bytes)" ends a cut text of N bytes.
std::string markOf(size_t length) { return kMark + std::to_string(length) + " bytes)"; }
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string korean(size_t bytes) {
  std::string text;
  while (text.size() + 3 <= bytes) text += "\xEC\x83\x81";  // 상
  return text;
}

TEST(OutsideTextInTheLog, AHugeAlertTextIsLoggedOnceAndCut) {
  AppHarness h;
  h.launch();
  h.runUntilIdle();
  const std::string text = korean(8 * 1024 * 1024);
  h.engine().alert(text);
  h.runUntilIdle();
  auto alert = h.app.screen()->alert();
  ASSERT_TRUE(alert);
  // The alert shows its own cut (2,000 characters), independent of the log's.
  EXPECT_EQ(alert->message(), text.substr(0, 3 * 2000) + "\xE2\x80\xA6");

  const std::string line = "message :" + text;
  std::vector<std::string> carrying;
  for (const auto& l : h.logLines())
    if (l.rfind("message :\xEC\x83\x81", 0) == 0) carrying.push_back(l);
  ASSERT_EQ(carrying.size(), 1u) << "logged once";
  EXPECT_TRUE(endsWith(carrying[0], markOf(line.size())));
  const auto alerts = h.app.traceEvents("alert");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(endsWith(alerts[0]["message"], markOf(text.size())));
  expectBounded(h, text.size());
}

TEST(OutsideTextInTheLog, AnIncomingAddressWithAHundredThousandQueryItemsEndsBounded) {
  AppHarness h;
  h.launch();
  h.runUntilIdle();
  std::string query;
  for (int i = 0; i < 100000; ++i) query += (i ? "&q" : "q") + std::to_string(i) + "=" + std::to_string(i);
  const std::string path = "/estore/kr/ko/search";
  h.app.open("merovaostan://127.0.0.1:8443" + path + "?" + query);
  h.runUntilIdle();
  ASSERT_EQ(h.engine().requests().size(), 2u);
  EXPECT_EQ(h.engine().requests().back().url.absoluteString(), "https://127.0.0.1:8443" + path + "?" + query)
      << "the page gets the whole address";

  const std::string fixed[] = {">>>>>> openURL - url:merovaostan://", ">>>>>> openURL - url recieved: merovaostan://",
                               ">>>>>> openURL - query string: q0=0&q1=1"};
  for (const auto& start : fixed) {
    bool found = false;
    for (const auto& l : h.logLines())
      if (l.rfind(start, 0) == 0) found = endsWith(l, " bytes)") && l.size() <= kLoggedTextLimit;
    EXPECT_TRUE(found) << start;
  }
  expectBounded(h, query.size());
}

TEST(OutsideTextInTheLog, AHugeServerAnswerIsLoggedCut) {
  AppHarness h;
  h.install();
  // Within the answer's size limit, far over the log's.
  const std::string huge(200 * 1024, 'v');
  platform::http::Response answer;
  answer.status = 200;
  answer.body = nlohmann::json{{"code", 200}, {"result", {{"splashVersion", huge}}}}.dump();
  h.app.httpRoutes().route("POST", kSplashInfo, answer);
  h.launch();
  h.runUntilIdle();
  std::optional<std::string> logged;
  for (const auto& l : h.logLines())
    if (l.rfind("dicResult : ", 0) == 0) logged = l;
  ASSERT_TRUE(logged);
  EXPECT_LE(logged->size(), kLoggedTextLimit);
  EXPECT_NE(logged->find(kMark), std::string::npos);
  EXPECT_TRUE(endsWith(*logged, " bytes)"));
  expectBounded(h, answer.body.size());
}

TEST(OutsideTextInTheLog, AHugePushTextIsTracedCut) {
  AppHarness h;
  h.install();
  h.app.push().token = std::string(32, '\x11');
  h.launch();
  h.runUntilIdle();
  const std::string text = korean(1024 * 1024);
  h.app.push().deliver({{"aps", Value(ValueMap{{"alert", Value(text)}})}}, platform::ui::ApplicationState::Active);
  h.runUntilIdle();
  auto alert = h.app.screen()->alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), text);
  bool traced = false;
  for (const auto& e : h.app.traceEvents("push"))
    if (e.contains("fallback")) traced = endsWith(e["fallback"], markOf(text.size()));
  EXPECT_TRUE(traced);
  expectBounded(h, text.size());
}

}  // namespace
