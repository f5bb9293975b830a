#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/Image.h"
#include "platform/PixelAllocator.h"
#include "platform/PropertyList.h"
#include "platform/headless/app/HeadlessApp.h"
#include "platform/posix/PlistUserDefaults.h"

namespace {

using platform::Value;

TEST(PropertyList, RoundTripsTheStoredTypesAndRejectsOthers) {
  const Value v(platform::ValueMap{{"s", Value("텍스트 <&>")},
                                   {"b", Value(true)},
                                   {"i", Value(42)},
                                   {"r", Value(2.5)},
                                   {"a", Value(platform::ValueArray{Value("x"), Value(false)})}});
  auto back = platform::plist::parse(platform::plist::toXml(v));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), v);
  // A text with a NUL byte once aborted inside the parser; it ends at the NUL.
  const std::string withNul("<plist version=\"1.0\"><dict><key>k</key><string>ab\0cd</string></dict></plist>", 76);
  auto nul = platform::plist::parse(withNul);
  ASSERT_TRUE(nul.ok());
  EXPECT_EQ(nul.value(), Value(platform::ValueMap{{"k", Value("ab")}}));
  for (const std::string& bad : {std::string(""), std::string("{"), std::string("<plist><dict><key>a</key>")})
    EXPECT_FALSE(platform::plist::parse(bad).ok()) << bad;
}

TEST(Files, AtomicWriteIsPrivateAndLeavesNoTemporaryFile) {
  platform::TemporaryFolder t;
  const std::string path = t.path() + "/f";
  ASSERT_TRUE(platform::files::writeAtomically(path, "one").ok());
  ASSERT_TRUE(platform::files::writeAtomically(path, "two").ok());
  EXPECT_EQ(platform::files::read(path), "two");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(platform::files::writeAtomically(t.path() + "/missing/f", "x").ok());
  ASSERT_TRUE(platform::files::ensurePrivateDirectory(t.path() + "/a/b").ok());
  ASSERT_EQ(::stat((t.path() + "/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Files, SweepRemovesOnlyLeftoverTemporaryFilesOfTheFileNamed) {
  platform::TemporaryFolder t;
  const std::string file = t.path() + "/keep.plist";
  ASSERT_TRUE(platform::files::writeAtomically(file, "k").ok());
  const std::string stray = file + ".tmp-1-2";
  ASSERT_TRUE(platform::files::writeAtomically(stray, "stray").ok());
  const std::string others[] = {t.path() + "/other.plist.tmp-1-2", file + ".tmp-photo", file + ".tmp-1-",
                                file + ".tmp-1-2.png", t.path() + "/holiday.tmp-photo.png"};
  for (const auto& o : others) ASSERT_TRUE(platform::files::writeAtomically(o, "theirs").ok());
  platform::files::sweepTemporaryFiles(file);
  EXPECT_TRUE(platform::files::exists(file));
  EXPECT_FALSE(platform::files::exists(stray));
  for (const auto& o : others) EXPECT_TRUE(platform::files::exists(o)) << o;
}

// A writer killed at any moment leaves the old or the new defaults file,
// never a broken one.
TEST(PlistUserDefaults, KilledWriterLeavesASoundFile) {
  platform::TemporaryFolder t;
  const std::string path = t.path() + "/prefs.plist";
  std::mt19937 rng(7);
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::PlistUserDefaults d(path);
      for (int i = 0;; ++i) {
        // Values of changing size, so a torn write would show.
        d.set("counter", Value(std::string(static_cast<size_t>(i % 5000), 'x') + std::to_string(i)));
        d.synchronize();
      }
    }
    ::usleep(1000 + rng() % 20000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    auto bytes = platform::files::read(path);
    if (!bytes) continue;  // killed before the first rename
    auto parsed = platform::plist::parse(*bytes);
    ASSERT_TRUE(parsed.ok()) << "round " << round << ": " << parsed.error().message;
    ASSERT_TRUE(parsed.value().asMap() && parsed.value().asMap()->count("counter")) << "round " << round;
    platform::files::sweepTemporaryFiles(path);
  }
}

}  // namespace

namespace {

// Runs what it was given only when told to.
struct HeldQueue : platform::BackgroundQueue {
  std::vector<platform::Task> tasks;
  void post(platform::Task task) override { tasks.push_back(std::move(task)); }
  void runAll() {
    for (auto& t : std::exchange(tasks, {})) t();
  }
};

TEST(Bundle, APreloadedImageIsTakenOnceAndLaterLoadsReadTheFileAgain) {
  platform::TemporaryFolder t;
  const std::string images = platform::files::join(t.path(), "images");
  ASSERT_EQ(::mkdir(images.c_str(), 0700), 0);
  const std::string file = platform::files::join(images, "launch.png");
  auto png = [](std::uint8_t red) { return platform::Image(1, 1, {red, 0, 0, 255}).pngData().value(); };
  ASSERT_TRUE(platform::files::writeAtomically(file, png(10)).ok());
  platform::Bundle bundle(t.path());

  HeldQueue queue;
  bundle.preloadImage("launch", queue);
  bundle.preloadImage("launch", queue);     // one decode for one name
  bundle.preloadImage("../launch", queue);  // resource names only
  ASSERT_EQ(queue.tasks.size(), 1u);
  queue.runAll();
  // Changed after the decode: the first look-up gets what was decoded, the next one the file.
  ASSERT_TRUE(platform::files::writeAtomically(file, png(20)).ok());
  EXPECT_EQ(bundle.imageNamed("launch")->rgba()[0], 10);
  EXPECT_EQ(bundle.imageNamed("launch")->rgba()[0], 20);
  bundle.preloadImage("missing", queue);
  queue.runAll();
  EXPECT_FALSE(bundle.imageNamed("missing"));
}

TEST(Bundle, APreloadIsDecodedAtTheSizeItWillBeShown) {
  platform::TemporaryFolder t;
  const std::string images = platform::files::join(t.path(), "images");
  ASSERT_EQ(::mkdir(images.c_str(), 0700), 0);
  const platform::Image big(8, 16, std::vector<std::uint8_t>(8 * 16 * 4, 200));
  ASSERT_TRUE(platform::files::writeAtomically(platform::files::join(images, "launch.png"), big.pngData().value()).ok());
  platform::Bundle bundle(t.path());
  HeldQueue queue;
  bundle.preloadImage("launch", queue, {4, 8});
  queue.runAll();
  auto shown = bundle.imageNamed("launch");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width(), 4);
  EXPECT_EQ(shown->height(), 8);
  EXPECT_EQ(bundle.imageNamed("launch")->width(), 8);  // a plain look-up keeps every pixel
}

TEST(Image, FittingKeepsTheAspectAndNeverEnlarges) {
  const struct {
    int width, height;
    platform::Image::Fit fit;
    std::pair<int, int> expected;
  } cases[] = {
      {750, 1334, {375, 667}, {375, 667}},    // the splash artwork at half its pixels
      {750, 1334, {0, 0}, {750, 1334}},       // no limit
      {750, 1334, {375, 0}, {750, 1334}},     // half a limit is none
      {300, 500, {375, 667}, {300, 500}},     // smaller: as it is
      {1000, 1000, {375, 667}, {375, 375}},   // the width limits
      {100, 1000, {375, 667}, {67, 667}},     // the height limits, rounded
      {4000, 1, {375, 667}, {375, 1}},        // never below one pixel
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::Image::fitted(c.width, c.height, c.fit), c.expected) << c.width << "x" << c.height;
}

TEST(Image, AFittedDecodeHoldsTheMeanOfThePixelsItReplaces) {
  // 4 x 2: two 2 x 2 blocks, one of grey levels 0, 100, 200, 100 and one of pure red.
  std::vector<std::uint8_t> rgba;
  const std::uint8_t grey[2][2] = {{0, 100}, {200, 100}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const std::uint8_t g = x < 2 ? grey[y][x] : 0;
      rgba.insert(rgba.end(), {x < 2 ? g : std::uint8_t(255), g, g, 255});
    }
  const std::string png = platform::Image(4, 2, rgba).pngData().value();
  auto halved = platform::Image::decode(png, {2, 1});
  ASSERT_TRUE(halved);
  ASSERT_EQ(halved->width(), 2);
  ASSERT_EQ(halved->height(), 1);
  const auto& px = halved->rgba();
  ASSERT_EQ(px.size(), 8u);
  EXPECT_NEAR(px[0], 100, 2);
  EXPECT_NEAR(px[1], 100, 2);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(px[4], 255);
  EXPECT_EQ(px[5], 0);
  // Without a fit, every pixel as it was.
  EXPECT_EQ(platform::Image::decode(png)->rgba(), rgba);
}

// An opaque picture is kept as the display's native words, anything else as
// straight RGBA; either way its pixels come back exactly, and encode so.
TEST(Image, KeepsAnOpaquePictureInTheDisplaysLayoutAndEveryPictureExactly) {
  const struct {
    std::vector<std::uint8_t> rgba;
    bool opaque;
    std::uint32_t firstWord;  // pixels() as kept: native word, or the RGBA bytes read as one
  } cases[] = {
      {{1, 2, 3, 255, 250, 128, 0, 255}, true, 0xff010203u},
      {{1, 2, 3, 4, 250, 128, 0, 255}, false, 0},  // one translucent pixel: no premultiplied loss
      {{0, 0, 0, 0, 9, 9, 9, 0}, false, 0},
  };
  for (const auto& c : cases) {
    const platform::Image image(2, 1, c.rgba);
    EXPECT_EQ(image.opaque(), c.opaque);
    EXPECT_EQ(image.rgba(), c.rgba);
    std::uint32_t word;
    std::memcpy(&word, image.pixels().data(), 4);
    if (c.opaque) EXPECT_EQ(word, c.firstWord);
    else EXPECT_TRUE(std::equal(c.rgba.begin(), c.rgba.end(), image.pixels().begin()));
    const auto decoded = platform::Image::decode(image.pngData().value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->opaque(), c.opaque);
    EXPECT_EQ(decoded->rgba(), c.rgba);
  }
}

// A picture-sized buffer is a mapping of its own and goes back to the
// system when freed; a small one comes from the heap.
TEST(PixelAllocator, APictureSizedBufferIsGivenBackTheMomentItIsFreed) {
  const long page = sysconf(_SC_PAGESIZE);
  unsigned char resident = 0;
  void* at = nullptr;
  {
    platform::PixelBytes picture(1 << 20, 7);
    at = picture.data();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % page, 0u);
    EXPECT_EQ(mincore(at, page, &resident), 0);
  }
  // mincore fails on an address that nothing maps any more.
  errno = 0;
  EXPECT_EQ(mincore(at, page, &resident), -1);
  EXPECT_EQ(errno, ENOMEM);
  platform::PixelBytes icon(64, 1);
  EXPECT_EQ(icon.size(), 64u);
}

TEST(Device, ScreenPixelsAreThePointsTimesTheDisplayScaleOnceKnown) {
  platform::Device device(platform::DeviceProfile{{375, 667}}, "id");
  EXPECT_EQ(device.screenPixels().width, 0);  // no display yet: no limit
  device.setScreenScale(2);
  EXPECT_EQ(device.screenPixels().width, 750);
  EXPECT_EQ(device.screenPixels().height, 1334);
  device.setScreenScale(-1);
  EXPECT_EQ(device.screenPixels().height, 0);
}

}  // namespace
