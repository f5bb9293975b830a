/*
 * Keeps keychain items as one property list in a folder that several installations may share.
 * Lookups read the file afresh and take no lock; every change goes through update, which holds an
 * exclusive lock from its read to its write, so writers cannot lose each other's items. Content
 * that cannot be used counts as damage and reads as an empty store, while a file that cannot be
 * read is an error and blocks changes.
 */
#include "platform/posix/FileKeychainItemStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace platform {
namespace {

// Holds flock(LOCK_EX) on <items>.lock while it lives. A lock file apart
// from the items file, because the items file is replaced by rename.
class ItemsLock {
 public:
  explicit ItemsLock(const std::string& itemsPath) {
    const std::string path = itemsPath + ".lock";
    // O_CLOEXEC matters for the lock too: a child program inheriting the descriptor would keep it
    // held after we close ours.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = Error::posix(errno, "cannot open " + path + ": " + std::strerror(errno));
      return;
    }
    // Waits as long as another holder needs; a signal only interrupts the wait, so it is retried.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = Error::posix(errno, "cannot lock " + path + ": " + std::strerror(errno));
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~ItemsLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  ItemsLock(const ItemsLock&) = delete;
  ItemsLock& operator=(const ItemsLock&) = delete;
  const std::optional<Error>& error() const { return error_; }

 private:
  int fd_ = -1;
  std::optional<Error> error_;
};

}  // namespace

FileKeychainItemStore::FileKeychainItemStore(std::string directory) : dir_(std::move(directory)) {
  {
    // Under the lock: a temporary file of a writer that holds it is not a leftover.
    ItemsLock lock(path());
    // Without the lock the sweep is skipped and construction goes on; update takes the lock again
    // for itself.
    if (!lock.error()) files::sweepTemporaryFiles(path());
  }
  auto loaded = load();
  if (!loaded) {
    loadError_ = Error{loaded.error().domain, loaded.error().code, "cannot read the keychain: " + loaded.error().message};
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

std::optional<std::string> FileKeychainItemStore::find(const std::string& generic) const {
  auto loaded = load();
  if (!loaded) {
    log("keychain: " + loaded.error().message);
    return std::nullopt;
  }
  const auto& all = loaded.value().items;
  auto it = all.find(generic);
  if (it == all.end() || !it->second.asString()) return std::nullopt;
  return *it->second.asString();
}

Status FileKeychainItemStore::save(const std::string& generic, const std::string& data) {
  auto updated = update(generic, [&](const std::optional<std::string>&) { return std::optional<std::string>(data); });
  if (!updated) return updated.error();
  return {};
}

Result<std::optional<std::string>> FileKeychainItemStore::update(const std::string& generic, const Change& change) {
  // A failed first read refuses changes for this object's whole life, even if the file becomes
  // readable later.
  if (loadError_) return *loadError_;
  ItemsLock lock(path());
  if (lock.error()) return *lock.error();
  auto loaded = load();
  if (!loaded) return loaded.error();
  ValueMap& all = loaded.value().items;
  auto it = all.find(generic);
  std::optional<std::string> current;
  if (it != all.end() && it->second.asString()) current = *it->second.asString();
  // Runs with the lock held, so the change must not call save or update on the same folder: it
  // would wait for itself forever.
  std::optional<std::string> next = change(current);
  // No new value means nothing is written, and a damaged file stays where it is.
  if (!next) return current;
  if (loaded.value().damage) {
    // Kept for a look, not lost: the other items may still be read out of it.
    if (Status moved = files::moveAside(path()); !moved) return moved.error();
    log("keychain: " + path() + " is damaged (" + *loaded.value().damage + "); kept as " + path() +
        ".corrupt, writing a new one");
  }
  // After damage the map was empty, so the new file holds just this item.
  all[generic] = *next;
  if (Status written = files::writeAtomically(path(), plist::toXml(Value(all))); !written) return written.error();
  return next;
}

}  // namespace platform
