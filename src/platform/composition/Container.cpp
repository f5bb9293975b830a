#include "platform/composition/Container.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/posix/FileKeychainItemStore.h"
#include "platform/posix/PlistUserDefaults.h"

namespace platform {

std::string ContainerLayout::defaultsFile() const { return files::join(preferences, std::string(kApplicationIdentifier) + ".plist"); }

std::string ContainerLayout::cookieFile() const { return files::join(cookies, "cookies.json"); }

ContainerLayout layoutOf(const PlatformOptions& o) {
  ContainerLayout l;
  l.root = o.containerDir;
  l.documents = files::join(o.containerDir, "Documents");
  l.preferences = files::join(o.containerDir, "Library/Preferences");
  l.webkit = files::join(o.containerDir, "Library/WebKit");
  l.cookies = files::join(o.containerDir, "Library/Cookies");
  return l;
}

namespace {

// The vendor identifier belongs to the installation, as on the phone,
// where it changes when the app is installed anew.
std::string vendorIdentifierFile(const ContainerLayout& layout) { return files::join(layout.root, "Library/vendor-id"); }

// A file there that cannot be read stops the start: replacing the
// identifier would make this installation another device.
Result<std::string> vendorIdentifier(const ContainerLayout& layout) {
  const std::string path = vendorIdentifierFile(layout);
  auto stored = files::readRegular(path, files::kSmallFileCap);
  if (!stored && !files::isTooLarge(stored.error())) return stored.error();
  if (stored && stored.value()) {
    const std::string& text = *stored.value();
    std::string id = text.substr(0, text.find('\n'));
    if (isUuidText(id)) return id;
  }
  std::string id = makeUuid();
  if (auto written = files::writeAtomically(path, id + "\n"); !written)
    platform::log("cannot keep the vendor identifier: " + written.error().message);
  return id;
}

}  // namespace

Status prepareSharedServices(const PlatformOptions& options, Services& services) {
  const ContainerLayout layout = layoutOf(options);
  const std::string library = files::join(layout.root, "Library");
  for (const auto& dir : {layout.root, library, layout.documents, layout.preferences, layout.webkit, layout.cookies}) {
    Status s = files::ensurePrivateDirectory(dir);
    if (!s) return Error{s.error().domain, s.error().code, "the container folder is not usable: " + s.error().message};
  }
  Status k = files::ensurePrivateDirectory(options.keychainDir);
  if (!k) return Error{k.error().domain, k.error().code, "the keychain folder is not usable: " + k.error().message};
  // Only what we write ourselves: the Documents folder is the user's too. The
  // keychain store sweeps its own folder under its lock, as other
  // installations may be writing there right now.
  for (const auto& file : {layout.defaultsFile(), vendorIdentifierFile(layout), files::join(layout.documents, "new_splash.png"),
                           layout.cookieFile(), files::join(library, kPushPermissionFile)})
    files::sweepTemporaryFiles(file);

  // Check the folders now: a read-only container must stop the start, not the first flush.
  // Asked of the kernel (permissions and read-only mounts alike), so a start writes nothing.
  for (const auto& dir : {layout.preferences, options.keychainDir}) {
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      return Error::posix(errno, "cannot write in " + dir + ": " + std::strerror(errno));
  }

  // A file that is there but cannot be read stops the start, before anything could write over it.
  auto defaults = std::make_unique<PlistUserDefaults>(layout.defaultsFile());
  if (const auto& e = defaults->loadError()) return *e;
  auto keychain = std::make_unique<FileKeychainItemStore>(options.keychainDir);
  if (const auto& e = keychain->loadError()) return *e;
  auto vendor = vendorIdentifier(layout);
  if (!vendor)
    return Error{vendor.error().domain, vendor.error().code, "cannot read the vendor identifier: " + vendor.error().message};
  // Its owner starts later, with the application; too large is damage it sets aside itself.
  auto pushState = files::readRegular(files::join(library, kPushClientStateFile), files::kSmallFileCap);
  if (!pushState && !files::isTooLarge(pushState.error()))
    return Error{pushState.error().domain, pushState.error().code,
                 "cannot read the push-messaging client's state: " + pushState.error().message};

  services.userDefaults = std::move(defaults);
  services.keychain = std::move(keychain);
  services.bundle = std::make_unique<Bundle>(options.resourcesDir);
  services.device = std::make_unique<Device>(options.profile, vendor.value());
  services.documentsDirectory = layout.documents;
  services.libraryDirectory = library;
  services.outsideOpen = OutsideOpenPolicy(options.outsideOpenSchemes);
  return {};
}

}  // namespace platform
