/*
 * Checks how the shell answers a page's alert, confirm and prompt, and how it evaluates scripts in
 * the page. The first tests call the pure functions that classify an alert text, parse the
 * hand-over object, wrap a script and shorten a dialog text. The Bridge tests then send dialogs
 * through the engine of a launched app, where a text is either taken as a silent command or shown
 * on screen. A shown dialog keeps the page waiting until a button is tapped, so those tests
 * advance the clock for presenting, tap, then advance it for dismissing.
 */
#include "shell/DialogBridge.h"

#include <gtest/gtest.h>

#include "shell/PageProtocol.h"
#include "support/AppHarness.h"

namespace {

using platform::ValueMap;

// The row depends on the markers alone, not on whether the JSON is usable:
// "getUserInfoForOstanPromotion:not json" is still a login-hand-over, just without a member. That
// marker must occur once and be followed by a colon, otherwise the row is hand-over-ignored. Any
// text with "tarneth.Push" but not "tarneth.PushOk" reads as push-off, and matching is
// case-sensitive.
TEST(DialogBridge, AlertTextsReadAsTheirRows) {
  struct Case {
    const char* text;
    const char* row;  // "": an ordinary alert
    bool member;
  } cases[] = {
      {R"(getUserInfoForOstanPromotion:{"userId":"kim","memberId":"1"})", "login-hand-over", true},
      {R"(ignored before getUserInfoForOstanPromotion:{"userId":"kim","memberId":"1"})", "login-hand-over", true},
      {"getUserInfoForOstanPromotion:not json", "login-hand-over", false},
      {"getUserInfoForOstanPromotion:[1,2]", "login-hand-over", false},
      {"getUserInfoForOstanPromotion:", "login-hand-over", false},
      {"getUserInfoForOstanPromotion {}", "hand-over-ignored", false},
      {"getUserInfoForOstanPromotion:{}getUserInfoForOstanPromotion:{}", "hand-over-ignored", false},
      // The hand-over marker wins over the consent marker.
      {"getUserInfoForOstanPromotion tarneth.PushOk", "hand-over-ignored", false},
      {"tarneth.PushOk", "push-on", false},
      {"answer: tarneth.PushOk!", "push-on", false},
      {"tarneth.PushNo", "push-off", false},
      {"tarneth.Push", "push-off", false},
      {"tarneth.pushok", "", false},
      {"GETUSERINFOFOROSTANPROMOTION:{}", "", false},
      {"안녕하세요", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::readAlert(c.text), c.row) << c.text;
    EXPECT_EQ(shell::handOverObject(c.text).has_value(), c.member) << c.text;
  }
}

TEST(DialogBridge, HandOverFieldsAreTextAndHostileJsonIsUnusable) {
  auto m = shell::parseHandOver(R"({"userName":"Kim","userId":"kim01","memberId":12345,"flag":true,"o":{}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->at("userId").description(), "kim01");
  EXPECT_EQ(m->at("memberId").description(), "12345");
  EXPECT_FALSE(m->count("flag"));  // neither a string nor a number
  EXPECT_FALSE(m->count("o"));

  // Seventeen levels are one too many whether they are all arrays or an object around sixteen
  // arrays. Brackets inside a string are not nesting, so a hundred of them still parse.
  const std::string deep = std::string(17, '[') + std::string(17, ']');
  const std::string deepInObject = "{\"a\":" + std::string(16, '[') + std::string(16, ']') + "}";
  const std::string bracketsInString = "{\"a\":\"" + std::string(100, '[') + "\",\"userId\":\"x\"}";
  // The limit applies to the whole text: the key, quotes and braces add 13 bytes to a value that
  // already fills it.
  const std::string huge = "{\"userId\":\"" + std::string(shell::kMaxHandOverBytes, 'x') + "\"}";
  EXPECT_FALSE(shell::parseHandOver(deep));
  EXPECT_FALSE(shell::parseHandOver(deepInObject));  // 17 levels with the object
  EXPECT_TRUE(shell::parseHandOver(bracketsInString));
  EXPECT_FALSE(shell::parseHandOver(huge));
  // Besides broken JSON, these cover valid JSON that is not an object, a byte that is not UTF-8,
  // and a second object after the first.
  for (const char* hostile : {"", "null", "\"text\"", "12", "{", "{\"a\":1", "{\"a\":\"\xff\"}", "{}{}"})
    EXPECT_FALSE(shell::parseHandOver(hostile)) << hostile;
}

TEST(DialogBridge, TheEvaluationWrapperTurnsAnExceptionIntoText) {
  // The script goes in unchanged, prefix included; to JavaScript "javascript:" is just a label.
  // The catch block's last expression becomes the result of the evaluation, which is how the error
  // text gets back.
  EXPECT_EQ(shell::wrapScript("javascript:pushConfirmPopupCall()"),
            "try { javascript:pushConfirmPopupCall() } catch (e) { 'NSERROR_UIWEBVIEW_SCRIPT' + e; }");
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Counted in characters, not bytes: Korean takes three bytes each, an emoji four.
TEST(DialogBridge, ADialogShowsAtMostTwoThousandCharactersOfItsText) {
  // One short of the limit, so whatever follows is the 2,000th character. In the last case the two
  // bytes of the cut-off sequence count as that one character and the "b" is dropped. Its literal
  // is split because "b" would otherwise be read as part of the hex escape.
  const std::string a1999 = repeated("a", 1999);
  struct Case {
    const char* what;
    std::string text, shown;
  } cases[] = {
      {"empty", "", ""},
      {"2,000 letters", repeated("a", 2000), repeated("a", 2000)},
      {"2,001 letters", repeated("a", 2001), repeated("a", 2000) + "…"},
      {"2,000 Korean characters", repeated("가", 2000), repeated("가", 2000)},
      {"2,001 Korean characters", repeated("가", 2001), repeated("가", 2000) + "…"},
      {"an emoji as the 2,000th", a1999 + "😀", a1999 + "😀"},
      {"an emoji as the 2,001st", a1999 + "b😀", a1999 + "b…"},
      // A bad byte is one character, as its replacement shows.
      {"2,000 bad bytes", repeated("\xff", 2000), repeated("\xff", 2000)},
      {"a cut-off sequence as the 2,000th", a1999 + "\xe0\xa0" "b", a1999 + "\xe0\xa0" "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::shownDialogText(c.text), c.shown) << c.what;
}

struct Bridge : ::testing::Test {
  void SetUp() override {
    h.launch();
    h.runUntilIdle();
  }
  // Dereferences without a check, so it needs the launch done in SetUp.
  platform::headless::HeadlessScreen screen() { return *h.app.screen(); }
  AppHarness h;
};

TEST_F(Bridge, AnOrdinaryAlertBlocksThePageUntilItsOneButtonIsTapped) {
  h.engine().alert("재고가 없습니다");
  h.runUntilIdle();
  auto alert = screen().alert();
  ASSERT_TRUE(alert);
  EXPECT_FALSE(alert->title());
  EXPECT_EQ(alert->message(), "재고가 없습니다");
  ASSERT_EQ(alert->actions().size(), 1u);
  EXPECT_EQ(alert->actions()[0].title(), "확인");
  EXPECT_EQ(alert->actions()[0].style(), platform::ui::AlertActionStyle::Default);
  EXPECT_EQ(h.engine().openDialogs(), 1u);
  // Time alone must not close the dialog; only the tap does.
  h.app.advance(platform::Duration(60'000));
  EXPECT_EQ(h.engine().openDialogs(), 1u);  // still waiting
  h.app.advance(platform::ui::Window::kPresentDuration);
  ASSERT_TRUE(screen().tapAction("확인"));
  h.app.advance(platform::ui::Window::kDismissDuration);
  EXPECT_EQ(h.engine().openDialogs(), 0u);
  EXPECT_TRUE(h.logged("message :재고가 없습니다"));
}

TEST_F(Bridge, AConfirmAnswersByTheButtonTappedWhateverItSays) {
  struct Case {
    const char* button;
    bool answer;
  } cases[] = {{"확인", true}, {"취소", false}};
  for (const auto& c : cases) {
    // Empty means the page is still waiting, which a plain bool could not tell from a refusal.
    // Declared inside the loop so that each case starts unanswered.
    std::optional<bool> answered;
    // The message tells the user not to press the confirm button, to show that the answer follows
    // the button and not the text.
    h.engine().confirm("확인을 누르지 마세요", [&](bool ok) { answered = ok; });
    h.runUntilIdle();
    auto alert = screen().alert();
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title(), "취소");
    EXPECT_EQ(alert->actions()[0].style(), platform::ui::AlertActionStyle::Cancel);
    EXPECT_EQ(alert->actions()[1].title(), "확인");
    EXPECT_FALSE(answered);
    h.app.advance(platform::ui::Window::kPresentDuration);
  ASSERT_TRUE(screen().tapAction(c.button));
    h.app.advance(platform::ui::Window::kDismissDuration);
    EXPECT_EQ(answered, c.answer) << c.button;
  }
}

TEST_F(Bridge, ATenMegabyteDialogShowsItsFirstTwoThousandCharactersAndAnEllipsis) {
  // The piece is two characters and six bytes, so 1,747,626 repeats make just under 10 MB, and
  // 1,000 repeats make the 2,000 characters shown.
  const std::string text = repeated("할인", 5 * 1024 * 1024 / 3);  // 10 MB of three-byte characters
  const std::string shown = repeated("할인", 1000) + "…";
  h.engine().alert(text);
  h.runUntilIdle();
  ASSERT_TRUE(screen().alert());
  EXPECT_EQ(screen().alert()->message(), shown);
  h.app.advance(platform::ui::Window::kPresentDuration);
  ASSERT_TRUE(screen().tapAction("확인"));
  h.app.advance(platform::ui::Window::kDismissDuration);
  EXPECT_EQ(h.engine().openDialogs(), 0u);

  // A confirm is shortened by the same rule as an alert.
  h.engine().confirm(text);
  h.runUntilIdle();
  ASSERT_TRUE(screen().alert());
  EXPECT_EQ(screen().alert()->message(), shown);
}

TEST_F(Bridge, APromptAnswersEmptyAtOnceAndShowsNothing) {
  // The outer optional says whether the page was answered, the inner one what it was told. An
  // empty string is expected, not the absent value that a cancelled prompt would give.
  std::optional<std::optional<std::string>> prompted;
  h.engine().prompt("이름", [&](std::optional<std::string> text) { prompted = text; });
  h.runUntilIdle();
  EXPECT_FALSE(screen().alert());
  ASSERT_TRUE(prompted);
  EXPECT_EQ(*prompted, std::optional<std::string>(""));
}

TEST_F(Bridge, CommandAlertsShowNothingOnAStorePageAndAreOrdinaryElsewhere) {
  // The dialog count drops to zero without a tap, so the page is not left blocked. The last text
  // has no ids and still stays silent: a hand-over that cannot be used is not shown either.
  for (const char* text : {"tarneth.PushOk", "tarneth.PushNo", "getUserInfoForOstanPromotion:{}"}) {
    h.engine().alert(text);
    h.runUntilIdle();
    EXPECT_FALSE(screen().alert()) << text;
    EXPECT_EQ(h.engine().openDialogs(), 0u) << text;
  }
  EXPECT_TRUE(h.logged(">>>>>> onSettingPush"));
  EXPECT_TRUE(h.logged(">>>>>> offSettingPush"));

  // Once another site is shown, even a complete hand-over is displayed as plain text and no user
  // id is stored.
  h.engine().navigate("https://shop.example/");
  h.runUntilIdle();
  h.engine().alert(R"(getUserInfoForOstanPromotion:{"userId":"evil","memberId":"1"})");
  h.runUntilIdle();
  ASSERT_TRUE(screen().alert());
  EXPECT_EQ(h.stored("UD_USER_ID"), "");
}

TEST_F(Bridge, EvaluationLogsTheResultOrTheError) {
  h.engine().setJavaScriptResponder([](const std::string& script) -> platform::OptionalValue {
    // Searches for the call instead of comparing the whole script, because the engine receives it
    // inside the try/catch wrapper.
    if (script.find("missing()") != std::string::npos) return platform::Value("NSERROR_UIWEBVIEW_SCRIPTReferenceError");
    return std::nullopt;
  });
  h.main().stringByEvaluatingJavaScriptFromString("missing()");
  h.runUntilIdle();
  ASSERT_FALSE(h.engine().evaluations().empty());
  EXPECT_EQ(h.engine().evaluations().back(), "try { missing() } catch (e) { 'NSERROR_UIWEBVIEW_SCRIPT' + e; }");
  // Logged as ok although the script threw: the wrapper has already turned the exception into an
  // ordinary string result.
  EXPECT_TRUE(h.logged("evaluateJavaScript ok : NSERROR_UIWEBVIEW_SCRIPTReferenceError"));
}

}  // namespace
