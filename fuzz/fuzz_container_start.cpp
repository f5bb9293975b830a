// The start reads what an installation left in its container and keychain
// folder: the vendor identifier, the user defaults, the keychain items and
// the push client's state. The input is those four files' bytes, split at
// NUL bytes. Readable files of any content never stop the start, and the
// vendor identifier is kept whenever the file held one.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFile.h"
#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/composition/Container.h"

namespace {

void put(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (std::size_t at = 0; parts.size() < 4;) {
    const auto end = input.find('\0', at);
    parts.push_back(input.substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  parts.resize(4);

  platform::PlatformOptions options;
  options.containerDir = fuzz::scratchFolder() + "/container";
  options.keychainDir = fuzz::scratchFolder() + "/keychain";
  std::filesystem::remove_all(options.containerDir);
  std::filesystem::remove_all(options.keychainDir);
  const platform::ContainerLayout layout = platform::layoutOf(options);
  const std::string vendorFile = platform::files::join(layout.root, "Library/vendor-id");
  put(vendorFile, parts[0]);
  put(layout.defaultsFile(), parts[1]);
  put(platform::files::join(options.keychainDir, "items.plist"), parts[2]);
  put(platform::files::join(layout.root, std::string("Library/") + platform::kPushClientStateFile), parts[3]);

  platform::Services services;
  if (!platform::prepareSharedServices(options, services)) __builtin_trap();
  if (!services.userDefaults || !services.keychain || !services.device) __builtin_trap();
  const std::string& id = services.device->identifierForVendor();
  if (!platform::isUuidText(id)) __builtin_trap();
  const std::string kept = parts[0].substr(0, parts[0].find('\n'));
  if (platform::isUuidText(kept) ? id != kept : platform::files::read(vendorFile) != id + "\n") __builtin_trap();
  return 0;
}
