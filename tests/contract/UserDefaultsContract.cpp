// User defaults, as the application reaches them through the platform.
#include "ContractBackend.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/composition/Container.h"

namespace contract {
namespace {

using platform::OptionalValue;
using platform::Value;
using platform::ValueArray;
using platform::ValueMap;

// Fetched anew on each use, so no test holds a reference across a relaunch.
platform::UserDefaults& defaults() { return platform::standardUserDefaults(); }

struct Stored {
  const char* key;
  Value value;
};

// Values at the edges of their types: an empty string, UTF-8 with characters XML must escape, both
// booleans beside zero, 2^53 (too large for 32 bits), an empty array inside a list and an empty
// key in a map. 3.25 is exact in binary, so it can be compared for equality.
std::vector<Stored> everyType() {
  return {
      {"empty", Value("")},
      {"text", Value("h\xC3\xA9llo <&> \"quoted\"")},
      {"yes", Value(true)},
      {"no", Value(false)},
      {"zero", Value(0)},
      {"negative", Value(-42)},
      {"large", Value(static_cast<long long>(1) << 53)},
      {"real", Value(3.25)},
      {"list", Value(ValueArray{Value(1), Value("a"), Value(ValueArray{})})},
      {"map", Value(ValueMap{{"k", Value(ValueArray{Value(true)})}, {"", Value("x")}})},
  };
}

// The same comparison runs before the flush and after the relaunch, so a failure shows whether the
// running store or the written file changed the value.
TEST_P(UserDefaultsContract, EveryTypeSurvivesTheNextLaunchAsItWasStored) {
  for (const auto& s : everyType()) defaults().set(s.key, s.value);
  // Before the flush the process reads what it wrote.
  for (const auto& s : everyType()) EXPECT_EQ(defaults().object(s.key), OptionalValue(s.value)) << s.key;
  ASSERT_TRUE(defaults().synchronize());

  relaunch();
  for (const auto& s : everyType()) EXPECT_EQ(defaults().object(s.key), OptionalValue(s.value)) << s.key;
}

// The typed getters do not convert: the number 1 reads neither as "1" nor as true.
TEST_P(UserDefaultsContract, AbsentIsNotEmpty) {
  defaults().set("empty", Value(""));
  EXPECT_EQ(defaults().object("missing"), std::nullopt);
  EXPECT_EQ(defaults().string("missing"), std::nullopt);
  EXPECT_EQ(defaults().string("empty"), std::optional<std::string>(""));
  // A value of another type is no string and no boolean.
  defaults().set("number", Value(1));
  EXPECT_EQ(defaults().string("number"), std::nullopt);
  EXPECT_FALSE(defaults().boolean("number"));
  EXPECT_FALSE(defaults().boolean("missing"));
}

// The first flush puts all three keys in the file, so the removals must take out entries that were
// already written. The key c shows that its neighbours are left alone.
TEST_P(UserDefaultsContract, RemovedKeysStayRemovedAfterTheNextLaunch) {
  defaults().set("a", Value("1"));
  defaults().set("b", Value("2"));
  defaults().set("c", Value("3"));
  ASSERT_TRUE(defaults().synchronize());
  defaults().remove("a");
  defaults().set("b", std::nullopt);  // setting nothing removes too
  ASSERT_TRUE(defaults().synchronize());

  relaunch();
  EXPECT_EQ(defaults().object("a"), std::nullopt);
  EXPECT_EQ(defaults().object("b"), std::nullopt);
  EXPECT_EQ(defaults().string("c"), std::optional<std::string>("3"));
}

TEST_P(UserDefaultsContract, ADamagedFileIsSetAsideReadsEmptyAndTheNextFlushWritesASoundOne) {
  defaults().set("old", Value("kept?"));
  ASSERT_TRUE(defaults().synchronize());
  const std::string file = platform::layoutOf(backend().options()).defaultsFile();
  const std::string sound = platform::files::read(file).value_or("");
  // An empty file here would make the cut-off case below the same as the empty one.
  ASSERT_FALSE(sound.empty());

  // No bytes, no XML, a file cut off halfway, and a well-formed property list whose root is an
  // array instead of a dictionary.
  const std::string broken[] = {
      "",
      "not a property list",
      sound.substr(0, sound.size() / 2),
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
  };
  for (const auto& content : broken) {
    // The backend is down while the file is replaced, so the damaged text is what the next start
    // finds.
    backend().stop();
    ASSERT_TRUE(platform::files::writeAtomically(file, content).ok());
    ASSERT_TRUE(backend().start());
    EXPECT_EQ(defaults().object("old"), std::nullopt) << content;
    // Kept for a look before anything replaces it.
    EXPECT_EQ(platform::files::readRegular(file + ".corrupt", 1 << 20).value(), std::optional<std::string>(content));
    defaults().set("new", Value("after"));
    ASSERT_TRUE(defaults().synchronize());

    relaunch();
    EXPECT_EQ(defaults().string("new"), std::optional<std::string>("after")) << content;
  }
}

}  // namespace
}  // namespace contract
