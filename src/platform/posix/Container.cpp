#include "platform/posix/Container.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/posix/FileKeychainItemStore.h"
#include "platform/posix/PlistUserDefaults.h"

namespace platform {

std::string ContainerLayout::defaultsFile() const { return files::join(preferences, std::string(kApplicationIdentifier) + ".plist"); }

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
std::string vendorIdentifier(const ContainerLayout& layout) {
  const std::string path = files::join(layout.root, "Library/vendor-id");
  if (auto stored = files::read(path)) {
    std::string id = stored->substr(0, stored->find('\n'));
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
  for (const auto& dir : {layout.root, layout.documents, layout.preferences, layout.webkit, layout.cookies}) {
    Status s = files::ensurePrivateDirectory(dir);
    if (!s) return Error{s.error().domain, s.error().code, "the container folder is not usable: " + s.error().message};
  }
  Status k = files::ensurePrivateDirectory(options.keychainDir);
  if (!k) return Error{k.error().domain, k.error().code, "the keychain folder is not usable: " + k.error().message};
  for (const auto& dir : {layout.documents, layout.preferences, files::join(layout.root, "Library"), options.keychainDir})
    files::sweepTemporaryFiles(dir);

  // Probe the folders now: a read-only container must stop the start, not the first flush.
  for (const auto& dir : {layout.preferences, options.keychainDir}) {
    const std::string probe = files::join(dir, ".write-probe");
    Status p = files::writeAtomically(probe, "");
    if (!p) return Error{p.error().domain, p.error().code, "cannot write in " + dir + ": " + p.error().message};
    ::remove(probe.c_str());
  }

  services.userDefaults = std::make_unique<PlistUserDefaults>(layout.defaultsFile());
  services.keychain = std::make_unique<FileKeychainItemStore>(options.keychainDir);
  services.bundle = std::make_unique<Bundle>(options.resourcesDir);
  services.device = std::make_unique<Device>(options.profile, vendorIdentifier(layout));
  services.documentsDirectory = layout.documents;
  return {};
}

}  // namespace platform
