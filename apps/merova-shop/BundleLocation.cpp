/*
 * Chooses each folder by where the running binary lies and whether a marker file is there, so an
 * installed copy finds its own files and an uninstalled build uses the paths compiled in.
 */
#include "BundleLocation.h"

#include <climits>
#include <unistd.h>

#include "platform/Files.h"

namespace {

// <prefix>/<installed> when this binary runs as <prefix>/bin/merova-shop and
// <prefix>/<installed>/<marker> exists; else `fallback`.
std::string installedOr(const std::string& installed, const std::string& marker, const std::string& fallback) {
  char exe[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return fallback;
  const std::string path(exe, static_cast<size_t>(n));
  // Two cuts: /opt/m/bin/merova-shop gives /opt/m/bin, then /opt/m.
  const std::string bin = path.substr(0, path.rfind('/'));
  const std::string dir = bin.substr(0, bin.rfind('/')) + "/" + installed;
  return platform::files::exists(dir + "/" + marker) ? dir : fallback;
}

}  // namespace

std::string bundleResourcesDir() { return installedOr("share/merova-shop/resources", "Info.plist", MEROVA_RESOURCES_DIR); }

std::string webExtensionsDir() {
  return installedOr(MEROVA_WEB_EXTENSIONS_INSTALL_DIR, MEROVA_WEB_EXTENSION_FILE, MEROVA_WEB_EXTENSIONS_DIR);
}
