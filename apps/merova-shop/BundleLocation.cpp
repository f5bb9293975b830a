/*
 * Takes the resources folder from the running executable's own path, or the compiled-in one when
 * no installed Info.plist is found.
 */
#include "BundleLocation.h"

#include <climits>
#include <unistd.h>

#include "platform/Files.h"

std::string bundleResourcesDir() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    const std::string path(exe, static_cast<size_t>(n));
    // Two path levels are cut off: /opt/m/bin/merova-shop leads to
    // /opt/m/share/merova-shop/resources.
    const std::string bin = path.substr(0, path.rfind('/'));
    const std::string installed = bin.substr(0, bin.rfind('/')) + "/share/merova-shop/resources";
    if (platform::files::exists(installed + "/Info.plist")) return installed;
  }
  return MEROVA_RESOURCES_DIR;
}
