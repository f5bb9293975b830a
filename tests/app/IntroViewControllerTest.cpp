/*
 * Checks the splash screen's work: which image ends up stored on disk, which launch image is
 * shown, and how the screen gives way to the main one. Some cases run a whole launch through
 * AppHarness and look at what it left behind; others only install the platform and call the
 * controller directly, so the main screen plays no part. Many of the checks meet in the file at
 * storedSplashPath(), which the controller fills and the assertions load again.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/IntroViewController.h"
#include "platform/Files.h"
#include "support/AppHarness.h"

namespace {

platform::PlatformOptions screen(double w, double h) {
  platform::PlatformOptions o;
  o.profile.screen = {w, h};
  return o;
}

// Screens of 812 and 896 points have no fallback of their own here and get splash_sub_1334, the
// one for 667. Comparing size and pixels shows which fallback was copied.
TEST(IntroViewController, SeedsTheStoredSplashFromTheFallbackForTheScreenHeight) {
  struct Case {
    double w, h;
    const char* fallback;
  } cases[] = {{320, 480, "splash_sub_960"},  {320, 568, "splash_sub_1136"}, {375, 667, "splash_sub_1334"},
               {414, 736, "splash_sub_2208"}, {375, 812, "splash_sub_1334"}, {414, 896, "splash_sub_1334"}};
  for (const auto& c : cases) {
    AppHarness h(screen(c.w, c.h));
    h.launch();
    auto stored = platform::Image::load(storedSplashPath());
    auto expected = platform::mainBundle().imageNamed(c.fallback);
    ASSERT_TRUE(stored && expected) << c.fallback;
    EXPECT_EQ(stored->width(), expected->width());
    EXPECT_EQ(stored->height(), expected->height());
    EXPECT_EQ(stored->rgba(), expected->rgba()) << c.fallback;
  }
}

TEST(IntroViewController, KeepsALoadableStoredSplashAndReplacesABrokenOne) {
  AppHarness h;
  h.install();
  // A stored image unlike any fallback: 2x3 red pixels.
  platform::Image mine(2, 3, std::vector<std::uint8_t>(2 * 3 * 4, 0xFF));
  // The image must be on disk before setSubSplashImage() runs, which keeps a file that loads; a
  // width still at 2 shows it was left alone.
  ASSERT_TRUE(platform::files::writeAtomically(storedSplashPath(), mine.pngData().value()).ok());
  IntroViewController intro;
  intro.setSubSplashImage();
  EXPECT_EQ(platform::Image::load(storedSplashPath())->width(), 2);

  std::ofstream(storedSplashPath(), std::ios::trunc) << "not a png";
  intro.setSubSplashImage();
  auto replaced = platform::Image::load(storedSplashPath());
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->rgba(), platform::mainBundle().imageNamed(fallbackSplashName(667))->rgba());
}

TEST(IntroViewController, ShowsTheLaunchImageOfAMatchingPortraitEntry) {
  struct Case {
    double w, h;
    // The expected width is in pixels: 375 points at two per point give 750, 414 give 828. A
    // screen of 667 by 375 finds nothing although 375 by 667 does, since the entry must match in
    // portrait.
    int pixelWidth;  // 0: no entry, no image
  } cases[] = {{375, 667, 750}, {320, 480, 640}, {414, 896, 828}, {500, 900, 0}, {667, 375, 0}};
  for (const auto& c : cases) {
    AppHarness h(screen(c.w, c.h));
    h.install();
    IntroViewController intro;
    auto image = intro.loadingSplashImage();
    EXPECT_EQ(image ? image->width() : 0, c.pixelWidth) << c.w << "x" << c.h;
    EXPECT_TRUE(h.logged("loadingSplashImage"));
    EXPECT_TRUE(h.logged("setSubSplashImage"));
  }
}

TEST(IntroViewController, SaveSplashImageAnswersWhetherItWrote) {
  AppHarness h;
  h.install();
  IntroViewController intro;
  // No image means nothing to write, and the answer is false.
  EXPECT_FALSE(intro.saveSplashImage(std::nullopt));
  EXPECT_TRUE(intro.saveSplashImage(platform::Image(1, 1, {1, 2, 3, 4})));
  EXPECT_EQ(platform::Image::load(storedSplashPath())->rgba(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(IntroViewController, HandsOverToTheMainScreenAfterItsViewIsUp) {
  AppHarness h;
  h.launch();
  auto& d = h.delegate();
  ASSERT_TRUE(d.introViewController->isViewLoaded());
  ASSERT_TRUE(d.introViewController->launchImageView);
  EXPECT_EQ(d.introViewController->launchImageView->frame(), platform::Rect(0, 0, 375, 667));
  // Shown until the main screen took over, then let go: it is not shown again.
  EXPECT_FALSE(d.introViewController->launchImageView->image());
  EXPECT_EQ(d.window->rootViewController(), d.m_tabBarController);
  EXPECT_TRUE(h.logged(">>>>> IntroViewController"));
}

}  // namespace
