// The keychain's item file lives outside the container and may be shared by
// several installations: any bytes there read as items or as none, and a
// change afterwards leaves a file that reads back with it.
#include <cstdint>
#include <string>

#include "ScratchFile.h"
#include "platform/posix/FileKeychainItemStore.h"

namespace {
bool same(const platform::KeychainItemName& a, const platform::KeychainItemName& b) {
  return a.service == b.service && a.account == b.account;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string& dir = fuzz::scratchFolder();
  fuzz::writeScratch("items.plist", data, size);
  platform::FileKeychainItemStore store(dir);
  if (store.loadError()) __builtin_trap();
  const auto before = store.names();
  for (const auto& name : before)
    if (!store.find(name)) __builtin_trap();  // every name listed is found

  const std::string secret("\0secret\n", 8);
  const platform::KeychainItemName mine("fuzz-item"), theirs("other.service", "fuzz-account");
  for (const auto& name : {mine, theirs}) {
    if (!store.save(name, secret)) __builtin_trap();
    if (store.find(name) != secret) __builtin_trap();
  }
  // The items that were readable before a change are still there after it.
  for (const auto& name : before)
    if (!same(name, mine) && !same(name, theirs) && !store.find(name)) __builtin_trap();
  for (const auto& name : {mine, theirs}) {
    if (!store.remove(name) || store.find(name)) __builtin_trap();
  }
  return 0;
}
