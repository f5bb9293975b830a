// A forced update in the real app against the demo store: the overlay that
// blocks the window, and its button handing the store's address to the
// desktop (recorded, not launched) before the app ends with status 0.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AppProcess.h"
#include "DesktopInput.h"
#include "StoreEndToEnd.h"
#include "platform/Image.h"

namespace {

using nlohmann::json;

struct Rgb {
  int r, g, b;
};

Rgb at(const platform::Image& image, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * image.width() + x) * 4;
  return {image.rgba()[i], image.rgba()[i + 1], image.rgba()[i + 2]};
}
bool whiteish(Rgb p) { return p.r >= 200 && p.g >= 200 && p.b >= 200; }
// 40% black over anything leaves at most 60% of each channel.
bool dimmed(Rgb p) { return p.r <= 156 && p.g <= 156 && p.b <= 156; }

// Where the overlay's white card lies in a picture of the window.
struct Card {
  int top = -1, bottom = -1, left = -1, right = -1;
};

Card findCard(const platform::Image& shot) {
  Card c;
  // A column inside the card but left of its texts (inset 16 of 270).
  const int x = shot.width() / 2 - 125;
  for (int y = 0; y < shot.height(); ++y)
    if (whiteish(at(shot, x, y))) {
      if (c.top < 0) c.top = y;
      c.bottom = y;
    }
  if (c.top < 0) return c;
  const int y = (c.top + c.bottom) / 2;  // clear of the rounded corners; the texts keep their inset
  for (int px = 0; px < shot.width(); ++px)
    if (whiteish(at(shot, px, y))) {
      if (c.left < 0) c.left = px;
      c.right = px;
    }
  return c;
}

class ForcedUpdateEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    StoreEndToEnd::SetUp();
    recordOpensIn(dir.path() + "/opens.txt");
  }

  void force(const json& storeUrl) {
    const json body = {{"version", "9.0.0"}, {"updateStartDate", "2024-01-01"}, {"storeUrl", storeUrl}};
    auto reply = client->send("POST", "/admin/version", body.dump());
    ASSERT_EQ(reply.status, 200u) << reply.body;
  }
  std::vector<std::string> args(const std::vector<std::string>& extra = {}) const {
    auto all = appArgs("app");
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }
  static bool reachedMain(const AppRun& r) { return !r.first("screen", {{"root", "TabBarController"}}).is_null(); }
};

TEST_F(ForcedUpdateEndToEnd, TheOverlayBlocksTheWindowAndItsButtonHandsTheStoreAddressToTheDesktop) {
  // A space and Hangul, which the button percent-encodes before it opens.
  const std::string storeUrl = "https://apps.apple.com/kr/app/메로바 면세점/id1?mt=8";
  force(storeUrl);

  // The first start shows the overlay; its picture is taken as a signal ends the run.
  const std::string shot = dir.path() + "/forced-update.png";
  AppProcess first(args({"--screenshot", shot}), dir.path() + "/first.trace.jsonl");
  const json shown = first.waitFor("forceUpdate", {{"phase", "shown"}});
  AppRun a = first.finish(SIGTERM);
  ASSERT_FALSE(shown.is_null()) << a.stderrText;
  EXPECT_EQ(shown["storeUrl"], storeUrl);
  EXPECT_EQ(a.exitCode, 0) << a.stderrText;
  EXPECT_FALSE(reachedMain(a)) << "nothing is built behind a forced update";
  EXPECT_NE(a.stderrText.find(", remote: 9.0.0, updateStartDate: 2024-01-01\n"), std::string::npos) << a.stderrText;

  auto picture = platform::Image::load(shot);
  ASSERT_TRUE(picture) << a.stderrText;
  const Card card = findCard(*picture);
  ASSERT_GE(card.top, 0) << "no white card in the picture";
  // 270 points wide, centred both ways, as tall as a title, a message and a button.
  EXPECT_NEAR(card.right - card.left + 1, 270, 2);
  EXPECT_NEAR((card.left + card.right) / 2.0, picture->width() / 2.0, 2);
  EXPECT_NEAR((card.top + card.bottom) / 2.0, picture->height() / 2.0, 2);
  EXPECT_GT(card.bottom - card.top, 24 + 14 + 20 + 44);
  EXPECT_LT(card.bottom - card.top, 250);
  // Everything around it lies under the dimming.
  for (auto [x, y] : {std::pair{4, 4}, {picture->width() - 5, picture->height() - 5}, {card.left - 10, picture->height() / 2},
                      {picture->width() / 2, card.top - 10}, {picture->width() / 2, card.bottom + 10}})
    EXPECT_TRUE(dimmed(at(*picture, x, y))) << x << "," << y;

  // The second start: a real click on the button, in the middle of its 44 points.
  // A desktop that opens it, whatever browser this machine has.
  AppProcess second(args(), dir.path() + "/second.trace.jsonl", {{"MEROVA_RECORD_OPENS_ANSWER", "true"}});
  const bool up = !second.waitFor("forceUpdate", {{"phase", "shown"}}).is_null();
  const bool clicked = up && clickInWindowOf(second.pid(), picture->width() / 2, card.bottom - 22);
  AppRun b = second.finish(0, 30);
  ASSERT_TRUE(up) << b.stderrText;
  ASSERT_TRUE(clicked) << "xdotool could not click";
  EXPECT_TRUE(b.finished) << "the app did not end after the button";
  EXPECT_EQ(b.exitCode, 0) << b.stderrText;
  const std::string encoded = "https://apps.apple.com/kr/app/%EB%A9%94%EB%A1%9C%EB%B0%94%20%EB%A9%B4%EC%84%B8%EC%A0%90/id1?mt=8";
  EXPECT_EQ(recordedOpens(), std::vector<std::string>{encoded});
  EXPECT_FALSE(b.first("open", {{"url", encoded}, {"decision", "handed"}}).is_null()) << b.stderrText;
  EXPECT_FALSE(reachedMain(b));
}

TEST_F(ForcedUpdateEndToEnd, WhenTheDesktopCannotOpenTheStoreTheOverlayStaysAndSaysWhereToGo) {
  const std::string storeUrl = "https://apps.apple.com/kr/app/id1?mt=8";
  force(storeUrl);
  const std::string shot = (std::filesystem::current_path() / "forced-update-open-failed.png").string();
  AppProcess app(args({"--screenshot", shot}), dir.path() + "/failing.trace.jsonl",
                 {{"MEROVA_RECORD_OPENS_ANSWER", "false"}});
  const bool up = !app.waitFor("forceUpdate", {{"phase", "shown"}}).is_null();
  const bool clicked = up && clickInWindowOf(app.pid(), 375 / 2, 667 / 2 + 58);
  const json failed = clicked ? app.waitFor("forceUpdate", {{"phase", "openFailed"}}) : json();
  // It is still up a moment later: nothing ends it but a successful open.
  const bool stayed = !failed.is_null() && app.waitFor("never", {}, 2).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(up && clicked) << r.stderrText;
  ASSERT_FALSE(failed.is_null()) << r.stderrText;
  EXPECT_TRUE(stayed);
  EXPECT_EQ(failed["storeUrl"], storeUrl);
  EXPECT_EQ(recordedOpens(), std::vector<std::string>{storeUrl});
  EXPECT_EQ(r.exitCode, 0) << "ended by the signal, as any start is";

  // The card grew by the note and the address, and stays centred over the dimming.
  auto picture = platform::Image::load(shot);
  ASSERT_TRUE(picture) << r.stderrText;
  const Card card = findCard(*picture);
  ASSERT_GE(card.top, 0);
  EXPECT_NEAR((card.top + card.bottom) / 2.0, picture->height() / 2.0, 2);
  EXPECT_GT(card.bottom - card.top, 24 + 14 + 20 + 44 + 2 * 16 + 12);
  EXPECT_TRUE(dimmed(at(*picture, 4, 4)));
}

TEST_F(ForcedUpdateEndToEnd, AStoreAddressThatIsNotAWebAddressEndsTheAppWithoutOpeningAnything) {
  force("itms-apps://apps.apple.com/kr/app/id1");
  AppProcess app(args(), dir.path() + "/scheme.trace.jsonl");
  const bool up = !app.waitFor("forceUpdate", {{"phase", "shown"}}).is_null();
  // The card is centred; its button is its last 44 points, below the middle.
  const bool clicked = up && clickInWindowOf(app.pid(), 375 / 2, 667 / 2 + 58);
  AppRun r = app.finish(0, 30);
  ASSERT_TRUE(up) << r.stderrText;
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(recordedOpens().empty());
}

}  // namespace
