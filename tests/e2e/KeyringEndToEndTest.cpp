// The real app with the desktop's keyring: a GNOME Keyring daemon of the
// test's own on a private bus (run-with-keyring.sh), the demo store on loopback.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <filesystem>

#include "AppProcess.h"
#include "StoreEndToEnd.h"
#include "platform/Files.h"
#include "platform/gtk/GObjectPtr.h"

namespace {

using platform::gtk::GObjectPtr;

class KeyringEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    StoreEndToEnd::SetUp();
    service = GObjectPtr<SecretService>::adopt(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr));
    ASSERT_TRUE(service) << "no Secret Service: run under tests/run-with-keyring.sh";
  }
  // Installation `install` with the keychain folder `keychain`, to its first page and out.
  AppRun run(const std::string& install, const std::string& keychain, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = appArgs(install, keychain);
    args.push_back("--quit-after-load");
    args.insert(args.end(), extra.begin(), extra.end());
    return runApp(args, dir.path() + "/" + install + ".trace.jsonl");
  }
  std::string itemsFile(const std::string& keychain) const { return dir.path() + "/" + keychain + "/items.plist"; }
  GObjectPtr<SecretCollection> defaultCollection() {
    return GObjectPtr<SecretCollection>::adopt(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_LOAD_ITEMS, nullptr, nullptr));
  }
  // The items of one service (the app's own by default: the device item).
  unsigned itemsInKeyring(const std::string& ofService = "com.merova.shop") {
    auto collection = defaultCollection();
    GList* items = collection ? secret_collection_get_items(collection.get()) : nullptr;
    unsigned n = 0;
    for (GList* i = items; i; i = i->next) {
      GHashTable* attributes = secret_item_get_attributes(SECRET_ITEM(i->data));
      const auto* itemService = static_cast<const char*>(g_hash_table_lookup(attributes, "service"));
      n += itemService && ofService == itemService;
      g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return n;
  }
  // The container's files (the web engine's too) that hold `text`.
  std::vector<std::string> containerFilesHolding(const std::string& install, const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() + "/" + install)) {
      if (!entry.is_regular_file()) continue;
      auto bytes = platform::files::read(entry.path().string());
      if (bytes && bytes->find(text) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  }

  GObjectPtr<SecretService> service;
};

// Two installations with keychain folders of their own meet in the keyring;
// the identifier is in no file of either container, and no keychain file is made.
TEST_F(KeyringEndToEnd, TwoInstallationsShareOneDeviceIdentifierThroughTheKeyring) {
  AppRun a = run("a", "keychain-a");
  AppRun b = run("b", "keychain-b");
  ASSERT_EQ(a.exitCode, 0) << a.stderrText;
  ASSERT_EQ(b.exitCode, 0) << b.stderrText;
  EXPECT_TRUE(a.logged("keychain: the Secret Service's default keyring"));
  ASSERT_EQ(a.deviceIdentifier().size(), 36u) << a.stderrText;
  EXPECT_EQ(b.deviceIdentifier(), a.deviceIdentifier());
  EXPECT_EQ(itemsInKeyring(), 1u);
  // Each installation's broker secret is in the keyring too, none in a container.
  EXPECT_EQ(itemsInKeyring("com.merova.shop.push-broker"), 2u);
  for (const char* install : {"a", "b"})
    EXPECT_FALSE(platform::files::exists(dir.path() + "/" + install + "/Library/push-credential"));
  for (const char* keychain : {"keychain-a", "keychain-b"}) EXPECT_FALSE(platform::files::exists(itemsFile(keychain)));
  // The first installation's vendor identifier became the device's: that file is its own, as on the phone.
  EXPECT_EQ(containerFilesHolding("a", a.deviceIdentifier()),
            std::vector<std::string>{dir.path() + "/a/Library/vendor-id"});
  EXPECT_EQ(containerFilesHolding("b", a.deviceIdentifier()), std::vector<std::string>{});
  for (const char* install : {"a", "b"})
    EXPECT_EQ(containerFilesHolding(install, "MerovaDfs"), std::vector<std::string>{});
}

// An installation that kept its identifier in the file keeps it when the
// keyring arrives; the file goes once the keyring holds it.
TEST_F(KeyringEndToEnd, TheMoveFromAnExistingKeychainFileKeepsTheIdentifier) {
  AppRun before = run("a", "keychain", {"--keychain", "file"});
  ASSERT_EQ(before.exitCode, 0) << before.stderrText;
  EXPECT_TRUE(before.logged("keychain: the file " + itemsFile("keychain")));
  ASSERT_TRUE(platform::files::exists(itemsFile("keychain")));
  EXPECT_EQ(itemsInKeyring(), 0u);

  AppRun moved = run("a", "keychain");
  ASSERT_EQ(moved.exitCode, 0) << moved.stderrText;
  ASSERT_EQ(before.deviceIdentifier().size(), 36u);
  EXPECT_EQ(moved.deviceIdentifier(), before.deviceIdentifier());
  EXPECT_TRUE(moved.logged("keychain: moved com.merova.shop/MerovaDfs from the file into the keyring"));
  EXPECT_FALSE(platform::files::exists(itemsFile("keychain")));
  // Read from the keyring from now on: another installation, with no file at all, has it too.
  AppRun other = run("b", "other-keychain", {"--keychain", "secret-service"});
  ASSERT_EQ(other.exitCode, 0) << other.stderrText;
  EXPECT_EQ(other.deviceIdentifier(), before.deviceIdentifier());
  EXPECT_EQ(itemsInKeyring(), 1u);
}

// The keyring is locked and its unlock prompt ends dismissed (no prompter on
// this bus, as when the user cancels): the start ends with a message that
// names the keyring, and no identifier is made or stored anywhere.
TEST_F(KeyringEndToEnd, ALockedKeyringWhosePromptIsCancelledEndsTheStartWithoutANewIdentifier) {
  AppRun first = run("a", "keychain");
  ASSERT_EQ(first.exitCode, 0) << first.stderrText;
  auto collection = defaultCollection();
  ASSERT_TRUE(collection);
  GList objects{collection.get(), nullptr, nullptr};
  ASSERT_EQ(secret_service_lock_sync(service.get(), &objects, nullptr, nullptr, nullptr), 1);

  for (const char* install : {"a", "b"}) {
    AppRun locked = run(install, "keychain");
    EXPECT_TRUE(locked.finished);
    EXPECT_EQ(locked.exitCode, 1) << locked.stderrText;
    EXPECT_NE(locked.stderrText.find("the keyring \"Login\""), std::string::npos) << locked.stderrText;
    EXPECT_NE(locked.stderrText.find("unlock it and start again"), std::string::npos) << locked.stderrText;
    EXPECT_EQ(locked.deviceIdentifier(), "") << install;
    EXPECT_TRUE(locked.first("app", {{"phase", "didFinishLaunching"}}).is_null()) << install;
  }
  EXPECT_FALSE(platform::files::exists(itemsFile("keychain")));
  EXPECT_EQ(itemsInKeyring(), 1u);
}

}  // namespace
