// The keychain suite on the desktop's two stores, and what only the desktop
// keychain does: the move from the file, the locked keyring. Run with a
// GNOME Keyring of the test's own (run-with-keyring.sh), one per case.
#include <libsecret/secret.h>

#include "GtkContractBackend.h"
#include "platform/Files.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/keychain/DesktopKeychain.h"
#include "platform/gtk/keychain/SecretServiceKeychainItemStore.h"

namespace contract {
namespace {

using platform::KeychainChoice;
using platform::gtk::GObjectPtr;

class StoreChoiceBackend : public GtkContractBackend {
 public:
  explicit StoreChoiceBackend(KeychainChoice choice) { options().keychain = choice; }
  std::unique_ptr<platform::KeychainItemStore> openKeychain(const std::string& dir) override {
    if (options().keychain == KeychainChoice::File) return GtkContractBackend::openKeychain(dir);
    auto keyring = platform::gtk::SecretServiceKeychainItemStore::open(platform::gtk::desktopKeychainLockFile());
    EXPECT_TRUE(keyring.ok()) << keyring.error().message;
    return keyring ? std::move(keyring.value()) : nullptr;
  }
};

MEROVA_CONTRACT_SUITE(gtk_file, KeychainContract,
                      [] { return std::unique_ptr<ContractBackend>(new StoreChoiceBackend(KeychainChoice::File)); });
MEROVA_CONTRACT_SUITE(gtk_secret_service, KeychainContract, [] {
  return std::unique_ptr<ContractBackend>(new StoreChoiceBackend(KeychainChoice::SecretService));
});

// The keyring's default collection, as another client of the Secret Service sees it.
GObjectPtr<SecretCollection> defaultCollection(SecretService* service) {
  return GObjectPtr<SecretCollection>::adopt(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_LOAD_ITEMS, nullptr, nullptr));
}

class DesktopKeychain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::files::ensurePrivateDirectory(folder.keychain()).ok());
    file = std::make_shared<platform::FileKeychainItemStore>(folder.keychain());
    service = GObjectPtr<SecretService>::adopt(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr));
    ASSERT_TRUE(service) << "no Secret Service: run under tests/run-with-keyring.sh";
  }
  // The keyring's store, opened as the app opens it (auto: the keyring runs).
  std::shared_ptr<platform::KeychainItemStore> keyring() {
    auto opened = platform::gtk::openDesktopKeychain(KeychainChoice::Auto, file);
    EXPECT_TRUE(opened.ok()) << opened.error().message;
    return opened ? opened.value() : nullptr;
  }
  unsigned itemsInKeyring() {
    auto collection = defaultCollection(service.get());
    GList* items = collection ? secret_collection_get_items(collection.get()) : nullptr;
    const unsigned n = g_list_length(items);
    g_list_free_full(items, g_object_unref);
    return n;
  }

  TemporaryFolder folder;
  std::shared_ptr<platform::FileKeychainItemStore> file;
  GObjectPtr<SecretService> service;
};

TEST_F(DesktopKeychain, FileItemsMoveIntoTheKeyringAndTheFileGoes) {
  const platform::KeychainItemName broker{"com.merova.shop.push-broker", "device"};
  ASSERT_TRUE(file->save("MerovaDfs", "<plist>the device item</plist>").ok());
  ASSERT_TRUE(file->save(broker, "s3cret").ok());
  auto store = keyring();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->find("MerovaDfs"), std::optional<std::string>("<plist>the device item</plist>"));
  EXPECT_EQ(store->find(broker), std::optional<std::string>("s3cret"));
  EXPECT_EQ(itemsInKeyring(), 2u);
  // Read back, so removed: nothing of them is left in the clear.
  EXPECT_FALSE(platform::files::exists(file->path())) << platform::files::read(file->path()).value_or("");
  // Once: a second opening has nothing to move and reads the same.
  auto again = keyring();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->find("MerovaDfs"), std::optional<std::string>("<plist>the device item</plist>"));
  EXPECT_EQ(itemsInKeyring(), 2u);
}

TEST_F(DesktopKeychain, TheKeyringsOwnItemCountsAndADifferentFileItemIsKept) {
  {
    auto first = keyring();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->save("MerovaDfs", "the keyring's").ok());
  }
  ASSERT_TRUE(file->save("MerovaDfs", "the file's").ok());
  ASSERT_TRUE(file->save("Same", "both").ok());
  {
    auto first = keyring();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->save("Same", "both").ok());
  }
  ASSERT_TRUE(file->save("Same", "both").ok());
  auto store = keyring();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->find("MerovaDfs"), std::optional<std::string>("the keyring's"));
  // The differing one stays in the file for a look; the agreeing one goes.
  EXPECT_EQ(file->find("MerovaDfs"), std::optional<std::string>("the file's"));
  EXPECT_EQ(file->find("Same"), std::nullopt);
}

// The keyring is locked and its unlock prompt ends dismissed (this bus has
// no prompter, as if the user cancelled): the keychain does not open, the
// error names the keyring, and nothing is written anywhere.
TEST_F(DesktopKeychain, ALockedKeyringWhosePromptIsCancelledDoesNotOpen) {
  {
    auto store = keyring();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->save("MerovaDfs", "the device item").ok());
  }
  auto collection = defaultCollection(service.get());
  ASSERT_TRUE(collection);
  GList objects{collection.get(), nullptr, nullptr};
  ASSERT_EQ(secret_service_lock_sync(service.get(), &objects, nullptr, nullptr, nullptr), 1);
  ASSERT_TRUE(secret_collection_get_locked(collection.get()));

  for (KeychainChoice choice : {KeychainChoice::Auto, KeychainChoice::SecretService}) {
    auto opened = platform::gtk::openDesktopKeychain(choice, file);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().message.find("the keyring \"Login\""), std::string::npos) << opened.error().message;
    EXPECT_NE(opened.error().message.find("locked"), std::string::npos) << opened.error().message;
  }
  EXPECT_FALSE(platform::files::exists(file->path()));
  EXPECT_EQ(itemsInKeyring(), 1u);
}

// The choice of the file leaves a running keyring alone.
TEST_F(DesktopKeychain, TheFileChoiceUsesTheFileBesideARunningKeyring) {
  auto opened = platform::gtk::openDesktopKeychain(KeychainChoice::File, file);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(opened.value()->save("MerovaDfs", "in the file").ok());
  EXPECT_EQ(file->find("MerovaDfs"), std::optional<std::string>("in the file"));
  EXPECT_EQ(itemsInKeyring(), 0u);
}

}  // namespace
}  // namespace contract
