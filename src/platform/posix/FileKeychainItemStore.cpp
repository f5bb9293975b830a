#include "platform/posix/FileKeychainItemStore.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace platform {

FileKeychainItemStore::FileKeychainItemStore(std::string directory) : dir_(std::move(directory)) {}

std::string FileKeychainItemStore::path() const { return files::join(dir_, "items.plist"); }

// Read on every call: another installation (container) may share the folder.
ValueMap FileKeychainItemStore::readAll() const {
  auto bytes = files::read(path());
  if (!bytes) return {};
  auto parsed = plist::parse(*bytes);
  if (parsed && parsed.value().asMap()) return *parsed.value().asMap();
  log("keychain: " + path() + " is unreadable; treating it as empty");
  return {};
}

std::optional<std::string> FileKeychainItemStore::find(const std::string& generic) const {
  auto all = readAll();
  auto it = all.find(generic);
  if (it == all.end() || !it->second.asString()) return std::nullopt;
  return *it->second.asString();
}

Status FileKeychainItemStore::save(const std::string& generic, const std::string& data) {
  auto all = readAll();
  all[generic] = data;
  return files::writeAtomically(path(), plist::toXml(Value(all)));
}

}  // namespace platform
