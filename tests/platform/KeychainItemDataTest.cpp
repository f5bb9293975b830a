// The file keychain keeps an item's data byte for byte, whatever bytes it
// holds: a property-list string cannot carry every one of them.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/FileKeychainItemStore.h"
#include "platform/posix/TemporaryFolder.h"

namespace {

using platform::FileKeychainItemStore;
using platform::KeychainItemName;

TEST(FileKeychain, ItemDataOfAnyBytesReadsBackWhole) {
  const std::string cases[] = {
      "plain text",
      std::string("\0", 1),
      std::string("\0secret\n", 8),
      std::string("ab\0\0cd\0", 7),
      "\x01\x1f<&>\x7f",
  };
  for (const std::string& data : cases) {
    SCOPED_TRACE(testing::PrintToString(data));
    platform::TemporaryFolder dir;
    const KeychainItemName mine("item"), theirs("other.service", "account");
    {
      FileKeychainItemStore store(dir.path());
      ASSERT_TRUE(store.save(mine, data).ok());
      ASSERT_TRUE(store.save(theirs, data).ok());
    }
    // Read from the file by a store that never saw the writes.
    FileKeychainItemStore again(dir.path());
    EXPECT_EQ(again.find(mine), data);
    EXPECT_EQ(again.find(theirs), data);
    EXPECT_EQ(again.names().size(), 2u);
    ASSERT_TRUE(again.remove(mine).ok());
    EXPECT_EQ(again.find(mine), std::nullopt);
    EXPECT_EQ(again.find(theirs), data);
  }
}

}  // namespace
