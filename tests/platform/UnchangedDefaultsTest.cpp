// A flush writes the defaults file only when something in it changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/posix/PlistUserDefaults.h"
#include "platform/posix/TemporaryFolder.h"

namespace {

using platform::Value;

// A file written again atomically is a new file: its inode tells.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(UnchangedDefaults, TheSameValueAgainWritesNothingAndAnotherValueWrites) {
  platform::TemporaryFolder t;
  const std::string path = t.path() + "/prefs.plist";
  {
    platform::PlistUserDefaults d(path);
    d.set("DF_IS_LOGOUT", Value(std::string("N")));
    d.set("SPLASH_VERSION", Value(3LL));
    ASSERT_TRUE(d.synchronize());
  }
  const ino_t first = inodeOf(path);
  ASSERT_NE(first, 0u);

  platform::PlistUserDefaults d(path);  // a later start
  struct Case {
    const char* what;
    const char* key;
    Value value;
    bool writes;
  } cases[] = {
      {"the same text", "DF_IS_LOGOUT", Value(std::string("N")), false},
      {"the same number", "SPLASH_VERSION", Value(3LL), false},
      {"a number as text", "SPLASH_VERSION", Value(std::string("3")), true},
      {"another text", "DF_IS_LOGOUT", Value(std::string("Y")), true},
      {"a new key", "hasShownPopup", Value(true), true},
  };
  ino_t before = first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d.set(c.key, c.value);
    ASSERT_TRUE(d.synchronize());
    const ino_t after = inodeOf(path);
    EXPECT_EQ(after != before, c.writes);
    EXPECT_EQ(d.object(c.key), std::optional<Value>(c.value));
    before = after;
  }
  // What was written is what a later start reads.
  platform::PlistUserDefaults reread(path);
  EXPECT_EQ(reread.object("DF_IS_LOGOUT"), std::optional<Value>(Value(std::string("Y"))));
  EXPECT_EQ(reread.object("SPLASH_VERSION"), std::optional<Value>(Value(std::string("3"))));
}

}  // namespace
