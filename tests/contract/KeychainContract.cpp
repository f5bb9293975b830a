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

// A platform secret under a service of its own never meets an app item of
// the same account, and goes when removed.
TEST_P(KeychainContract, ItemsOfOtherServicesAreApartAndCanBeRemoved) {
  const platform::KeychainItemName broker{"com.merova.shop.push-broker", "device"};
  const platform::KeychainItemName other{"com.merova.shop.sign-in", "device"};
  ASSERT_TRUE(keychain().save("device", "the app's").ok());
  ASSERT_TRUE(keychain().save(broker, "s3cret").ok());
  ASSERT_TRUE(keychain().save(other, "another").ok());
  EXPECT_EQ(keychain().find("device"), std::optional<std::string>("the app's"));
  EXPECT_EQ(keychain().find(broker), std::optional<std::string>("s3cret"));
  relaunch();
  EXPECT_EQ(keychain().find(broker), std::optional<std::string>("s3cret"));

  ASSERT_TRUE(keychain().remove(broker).ok());
  EXPECT_EQ(keychain().find(broker), std::nullopt);
  EXPECT_EQ(keychain().find(other), std::optional<std::string>("another"));
  EXPECT_EQ(keychain().find("device"), std::optional<std::string>("the app's"));
  // Removing what is not there is no error.
  EXPECT_TRUE(keychain().remove(broker).ok());
  ASSERT_TRUE(keychain().remove("device").ok());
  EXPECT_EQ(keychain().find("device"), std::nullopt);
  EXPECT_EQ(keychain().find(other), std::optional<std::string>("another"));
}

// update sees the data and stores only what the change answers.
TEST_P(KeychainContract, UpdateStoresOnlyWhatTheChangeAnswers) {
  auto keepOrSet = [](const std::optional<std::string>& current) {
    return current ? std::optional<std::string>() : std::optional<std::string>("made");
  };
  auto first = keychain().update("udid", keepOrSet);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), std::optional<std::string>("made"));
  ASSERT_TRUE(keychain().save("udid", "kept").ok());
  auto second = keychain().update("udid", keepOrSet);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), std::optional<std::string>("kept"));
  EXPECT_EQ(keychain().find("udid"), std::optional<std::string>("kept"));
}

}  // namespace
}  // namespace contract
