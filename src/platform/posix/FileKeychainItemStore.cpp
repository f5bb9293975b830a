#include "platform/posix/FileKeychainItemStore.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/posix/FileLock.h"

namespace platform {
namespace {

// Where an item's data sits in the file: the app's items by their generic
// attribute at the top, another service's in a map of its own under its name.
ValueMap serviceItems(const ValueMap& all, const std::string& service) {
  auto it = all.find(service);
  if (it == all.end() || !it->second.asMap()) return {};
  return *it->second.asMap();
}

// An item's data is text, or bytes when it holds a NUL: a property-list
// string ends there, so such data is kept as <data> to come back whole.
const std::string* bytesOf(const Value& v) {
  if (const Data* d = v.asData()) return &d->bytes;
  return v.asString();
}

Value itemValue(const std::string& data) {
  if (data.find('\0') != std::string::npos) return Value(Data{data});
  return Value(data);
}

std::optional<std::string> dataOf(const ValueMap& all, const KeychainItemName& name) {
  const ValueMap items = name.isAppItem() ? ValueMap{} : serviceItems(all, name.service);
  const ValueMap& in = name.isAppItem() ? all : items;
  auto it = in.find(name.account);
  if (it == in.end() || !bytesOf(it->second)) return std::nullopt;
  return *bytesOf(it->second);
}

void put(ValueMap& all, const KeychainItemName& name, const std::string& data) {
  if (name.isAppItem()) {
    all[name.account] = itemValue(data);
    return;
  }
  ValueMap items = serviceItems(all, name.service);
  items[name.account] = itemValue(data);
  all[name.service] = Value(std::move(items));
}

// Whether there was such an item.
bool erase(ValueMap& all, const KeychainItemName& name) {
  if (name.isAppItem()) return all.erase(name.account) > 0;
  ValueMap items = serviceItems(all, name.service);
  if (items.erase(name.account) == 0) return false;
  if (items.empty()) all.erase(name.service);
  else all[name.service] = Value(std::move(items));
  return true;
}

}  // namespace

FileKeychainItemStore::FileKeychainItemStore(std::string directory) : dir_(std::move(directory)) {
  {
    // Under the lock: a temporary file of a writer that holds it is not a leftover.
    FileLock lock(path() + ".lock");
    if (!lock.error()) files::sweepTemporaryFiles(path());
  }
  auto loaded = load();
  if (!loaded) {
    loadError_ =
        Error{loaded.error().domain, loaded.error().code, "cannot read the keychain: " + loaded.error().message};
    log("keychain: " + loaded.error().message);
  }
}

std::string FileKeychainItemStore::path() const { return files::join(dir_, "items.plist"); }

// Read on every call: another installation (container) may share the folder.
Result<FileKeychainItemStore::Loaded> FileKeychainItemStore::load() const {
  auto bytes = files::readRegular(path(), plist::kMaxBytes);
  if (!bytes) {
    // Too large is damage, which a later change may replace; any other read error must not lead to
    // a write.
    if (files::isTooLarge(bytes.error())) return Loaded{{}, bytes.error().message};
    return bytes.error();
  }
  // No file yet: an empty store, with no damage noted.
  if (!bytes.value()) return Loaded{};
  auto parsed = plist::parse(*bytes.value());
  if (!parsed) return Loaded{{}, parsed.error().message};
  if (!parsed.value().asMap()) return Loaded{{}, std::string("not a map")};
  return Loaded{*parsed.value().asMap(), std::nullopt};
}

std::optional<std::string> FileKeychainItemStore::find(const KeychainItemName& name) const {
  auto loaded = load();
  if (!loaded) {
    log("keychain: " + loaded.error().message);
    return std::nullopt;
  }
  return dataOf(loaded.value().items, name);
}

std::vector<KeychainItemName> FileKeychainItemStore::names() const {
  std::vector<KeychainItemName> all;
  auto loaded = load();
  if (!loaded) return all;
  for (const auto& [key, value] : loaded.value().items) {
    if (bytesOf(value)) all.emplace_back(key);
    if (const ValueMap* service = value.asMap())
      for (const auto& [account, data] : *service)
        if (bytesOf(data)) all.emplace_back(key, account);
  }
  return all;
}

Status FileKeychainItemStore::save(const KeychainItemName& name, const std::string& data) {
  auto updated = update(name, [&](const std::optional<std::string>&) { return std::optional<std::string>(data); });
  if (!updated) return updated.error();
  return {};
}

Result<std::optional<std::string>> FileKeychainItemStore::update(const KeychainItemName& name, const Change& change) {
  std::optional<std::string> next;
  Status changed = rewrite([&](ValueMap& all) {
    std::optional<std::string> current = dataOf(all, name);
    next = change(current);
    if (!next) {
      next = current;
      return false;
    }
    put(all, name, *next);
    return true;
  });
  if (!changed) return changed.error();
  return next;
}

Status FileKeychainItemStore::remove(const KeychainItemName& name) {
  return rewrite([&](ValueMap& all) { return erase(all, name); });
}

Status FileKeychainItemStore::rewrite(const std::function<bool(ValueMap&)>& edit) {
  if (loadError_) return *loadError_;
  FileLock lock(path() + ".lock");
  if (lock.error()) return *lock.error();
  auto loaded = load();
  if (!loaded) return loaded.error();
  ValueMap& all = loaded.value().items;
  if (!edit(all)) return {};
  if (loaded.value().damage) {
    // Kept for a look, not lost: the other items may still be read out of it.
    if (Status moved = files::moveAside(path()); !moved) return moved.error();
    log("keychain: " + path() + " is damaged (" + *loaded.value().damage + "); kept as " + path() +
        ".corrupt, writing a new one");
  }
  if (all.empty()) {
    // The last item went: no file is left that says there were any.
    if (::unlink(path().c_str()) != 0 && errno != ENOENT)
      return Error::posix(errno, "cannot remove " + path() + ": " + std::strerror(errno));
    return {};
  }
  return files::writeAtomically(path(), plist::toXml(Value(all)));
}

}  // namespace platform
