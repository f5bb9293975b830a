#include "OwnedFiles.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/Image.h"
#include "platform/PropertyList.h"
#include "platform/gtk/http/CookieFile.h"
#include "pushclient/PushClient.h"

namespace crash {
namespace {

bool allHex(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos; }

std::string propertyListDamage(const std::string& bytes) {
  auto parsed = platform::plist::parse(bytes);
  if (!parsed) return "not a property list: " + parsed.error().message;
  return parsed.value().asMap() ? "" : "not a map";
}

// One line of 2 * bytes lower-case hex digits.
std::string hexLineDamage(const std::string& bytes, std::size_t count) {
  if (bytes.size() != 2 * count + 1 || bytes.back() != '\n' || !allHex(bytes.substr(0, 2 * count)))
    return "not " + std::to_string(count) + " bytes in hex on one line";
  return "";
}

}  // namespace

const std::vector<OwnedFile>& ownedFiles() {
  static const std::vector<OwnedFile> all{
      {"user defaults", "com.merova.shop.plist", false, "Library/Preferences"},
      {"keychain items", "items.plist", true, ""},
      {"cookie file", "cookies.json", false, "Library/Cookies"},
      {"push state", "push-client.json", false, "Library"},
      {"handled pushes", "push-handled", false, "Library"},
      {"push token", "push-token", false, "Library"},
      {"permission answer", "push-permission", false, "Library"},
      {"vendor id", "vendor-id", false, "Library"},
      {"splash", "new_splash.png", false, "Documents"},
  };
  return all;
}

const OwnedFile* ownedFile(const std::string& name) {
  for (const auto& f : ownedFiles())
    if (f.name == name) return &f;
  return nullptr;
}

std::string pathOf(const OwnedFile& file, const std::string& container, const std::string& keychainDir) {
  const std::string root = file.inKeychain ? keychainDir : container;
  return platform::files::join(file.folder.empty() ? root : platform::files::join(root, file.folder), file.name);
}

std::string damageOf(const OwnedFile& file, const std::string& bytes) {
  if (bytes.empty()) return "empty";
  const std::string& n = file.name;
  if (n == "com.merova.shop.plist" || n == "items.plist") return propertyListDamage(bytes);
  if (n == "cookies.json") return platform::gtk::cookie_file::decode(bytes) ? "" : "not a cookie file";
  if (n == "push-client.json") return pushclient::decodeState(bytes) ? "" : "not the push client's state";
  if (n == "push-token") return hexLineDamage(bytes, 32);
  if (n == "push-permission") {
    const bool whole = bytes.rfind("types=", 0) == 0 && bytes.back() == '\n' && bytes.size() >= 8 && bytes.size() <= 9;
    return whole ? "" : "not a permission answer";
  }
  if (n == "push-handled") {
    // Whole lines of "i:<id>:<digest>" or "p:<packet>:<digest>".
    if (bytes.back() != '\n') return "a line cut short";
    std::size_t start = 0;
    while (start < bytes.size()) {
      const std::size_t end = bytes.find('\n', start);
      const std::string line = bytes.substr(start, end - start);
      if (line.size() < 5 || (line[0] != 'i' && line[0] != 'p') || line[1] != ':') return "a line that is no id: " + line;
      start = end + 1;
    }
    return "";
  }
  if (n == "vendor-id") return bytes.size() == 37 && bytes.back() == '\n' ? "" : "not one identifier";
  if (n == "new_splash.png") return platform::Image::decode(bytes) ? "" : "not a picture";
  return "no check for " + n;
}

std::vector<std::string> temporaryFilesUnder(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (const auto& f : ownedFiles())
      if (name.rfind(f.name + ".tmp-", 0) == 0) found.push_back(it->path().string());
  }
  return found;
}

}  // namespace crash
