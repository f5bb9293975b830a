// The keychain item store: one value per generic attribute, durable, shared
// by every store over the same folder, outliving the container.
#include "ContractBackend.h"
#include "platform/Platform.h"

namespace contract {
namespace {

platform::KeychainItemStore& keychain() { return platform::keychain(); }

TEST_P(KeychainContract, SaveFindAndReplace) {
  EXPECT_EQ(keychain().find("udid"), std::nullopt);
  ASSERT_TRUE(keychain().save("udid", "first").ok());
  EXPECT_EQ(keychain().find("udid"), std::optional<std::string>("first"));
  ASSERT_TRUE(keychain().save("udid", "second").ok());
  EXPECT_EQ(keychain().find("udid"), std::optional<std::string>("second"));
  // Empty data is an item with empty data, not a missing one.
  ASSERT_TRUE(keychain().save("blank", "").ok());
  EXPECT_EQ(keychain().find("blank"), std::optional<std::string>(""));
  EXPECT_EQ(keychain().find("other"), std::nullopt);
}

TEST_P(KeychainContract, ItemsOutliveTheProcessAndTheContainer) {
  ASSERT_TRUE(keychain().save("udid", "A1B2").ok());
  relaunch();
  EXPECT_EQ(keychain().find("udid"), std::optional<std::string>("A1B2"));

  // A fresh installation (new container) over the same keychain folder.
  backend().stop();
  backend().options().containerDir += "-reinstalled";
  ASSERT_TRUE(backend().start());
  EXPECT_EQ(keychain().find("udid"), std::optional<std::string>("A1B2"));
}

TEST_P(KeychainContract, StoresOverOneFolderSeeEachOthersWrites) {
  auto other = backend().openKeychain(backend().options().keychainDir);
  ASSERT_TRUE(keychain().save("a", "from the app").ok());
  EXPECT_EQ(other->find("a"), std::optional<std::string>("from the app"));
  ASSERT_TRUE(other->save("b", "from another").ok());
  EXPECT_EQ(keychain().find("b"), std::optional<std::string>("from another"));
  // Neither write lost the other's item.
  EXPECT_EQ(keychain().find("a"), std::optional<std::string>("from the app"));
  ASSERT_TRUE(other->save("a", "replaced").ok());
  EXPECT_EQ(keychain().find("a"), std::optional<std::string>("replaced"));
}

}  // namespace
}  // namespace contract
