/*
 * Keeps one table of the app's files and answers from it where a file lies, whether its bytes are
 * whole, and which temporary files were left behind. A path is built from the entry's root, its
 * folder and its name, with the application id put in front for the push agent's files. The damage
 * check picks its test by the entry's plain name, so a new entry in the table needs a branch there
 * as well. Where the app's own decoders exist they are the test; the other formats are checked
 * here by length, prefix or required keys. An empty string means no damage throughout.
 */
#include "OwnedFiles.h"

#include <glib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/Image.h"
#include "platform/PropertyList.h"
#include "platform/composition/PlatformOptions.h"
#include "platform/gtk/http/CookieFile.h"
#include "pushclient/PushClient.h"

namespace crash {
namespace {

// Capital digits do not pass, and neither does an empty string.
bool allHex(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos; }

// Bytes that parse are not enough: the top level must be a map.
std::string propertyListDamage(const std::string& bytes) {
  auto parsed = platform::plist::parse(bytes);
  if (!parsed) return "not a property list: " + parsed.error().message;
  return parsed.value().asMap() ? "" : "not a map";
}

// One line of 2 * bytes lower-case hex digits.
std::string hexLineDamage(const std::string& bytes, std::size_t count) {
  // For 32 bytes this asks for 65 characters, 64 digits and the newline. The size is compared
  // first, so back() is not reached on an empty string.
  if (bytes.size() != 2 * count + 1 || bytes.back() != '\n' || !allHex(bytes.substr(0, 2 * count)))
    return "not " + std::to_string(count) + " bytes in hex on one line";
  return "";
}

// A key file as GLib (and so the desktop and the bus) reads it, with the group's keys set.
std::string keyFileDamage(const std::string& bytes, const char* group, std::initializer_list<const char*> keys) {
  // The key file, the error and each value belong to this function, so every path runs down to the
  // frees at the end.
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  std::string damage;
  if (!g_key_file_load_from_data(file, bytes.data(), bytes.size(), G_KEY_FILE_NONE, &error)) {
    damage = std::string("not a key file: ") + (error ? error->message : "");
  } else {
    for (const char* key : keys) {
      gchar* value = g_key_file_get_string(file, group, key, nullptr);
      // GLib gives null for a missing group or key. A key that is there with an empty value counts
      // as damage too.
      if (!value || !*value) damage = std::string("no ") + key + " in [" + group + "]";
      g_free(value);
      // Stops at the first missing key, but only after its value was freed.
      if (!damage.empty()) break;
    }
  }
  if (error) g_error_free(error);
  g_key_file_free(file);
  return damage;
}

}  // namespace

// Built on the first call and never changed, so references to it and pointers to its entries stay
// valid.
const std::vector<OwnedFile>& ownedFiles() {
  static const std::vector<OwnedFile> all{
      {"user defaults", "com.merova.shop.plist", Root::Container, "Library/Preferences"},
      {"keychain items", "items.plist", Root::Keychain, ""},
      {"cookie file", "cookies.json", Root::Container, "Library/Cookies"},
      {"push state", "push-client.json", Root::Container, "Library"},
      {"handled pushes", "push-handled", Root::Container, "Library"},
      {"push token", "push-token", Root::Container, "Library"},
      {"permission answer", "push-permission", Root::Container, "Library"},
      {"vendor id", "vendor-id", Root::Container, "Library"},
      {"splash", "new_splash.png", Root::Container, "Documents"},
      {"push agent's autostart entry", ".PushAgent.desktop", Root::Config, "autostart", true},
      {"push agent's D-Bus service file", ".PushAgent.service", Root::Data, "dbus-1/services", true},
  };
  return all;
}

// Looks for the name as the table has it, without an application id; null when no entry matches.
const OwnedFile* ownedFile(const std::string& name) {
  for (const auto& f : ownedFiles())
    if (f.name == name) return &f;
  return nullptr;
}

// The id is derived from the container's path, so installations with other containers can have
// other names for the agent's files.
std::string nameOf(const OwnedFile& file, const Roots& roots) {
  return file.namedByAppId ? platform::applicationIdFor(roots.container, false) + file.name : file.name;
}

// An entry with an empty folder, such as the keychain items, lies directly in its root.
std::string pathOf(const OwnedFile& file, const Roots& roots) {
  const std::string& root = file.root == Root::Container  ? roots.container
                            : file.root == Root::Keychain ? roots.keychain
                            : file.root == Root::Config   ? roots.config
                                                          : roots.data;
  return platform::files::join(file.folder.empty() ? root : platform::files::join(root, file.folder),
                               nameOf(file, roots));
}

std::string damageOf(const OwnedFile& file, const std::string& bytes) {
  // Comes first because the checks below call back(), which needs at least one byte.
  if (bytes.empty()) return "empty";
  const std::string& n = file.name;
  if (n == "com.merova.shop.plist" || n == "items.plist") return propertyListDamage(bytes);
  if (n == "cookies.json") return platform::gtk::cookie_file::decode(bytes) ? "" : "not a cookie file";
  if (n == "push-client.json") return pushclient::decodeState(bytes) ? "" : "not the push client's state";
  if (n == "push-token") return hexLineDamage(bytes, 32);
  if (n == "push-permission") {
    // "types=" takes six bytes, so a size of 8 or 9 leaves one or two characters before the
    // newline.
    const bool whole = bytes.rfind("types=", 0) == 0 && bytes.back() == '\n' && bytes.size() >= 8 && bytes.size() <= 9;
    return whole ? "" : "not a permission answer";
  }
  if (n == "push-handled") {
    // Whole lines of "i:<id>:<digest>" or "p:<packet>:<digest>".
    if (bytes.back() != '\n') return "a line cut short";
    // The last byte is known to be a newline, so find() always succeeds and the loop ends exactly
    // at the end of the bytes.
    std::size_t start = 0;
    while (start < bytes.size()) {
      const std::size_t end = bytes.find('\n', start);
      const std::string line = bytes.substr(start, end - start);
      // Five characters is the shortest whole line, as in "i:a:b". The size is tested first, so
      // the first two characters can be read; an empty line fails here.
      if (line.size() < 5 || (line[0] != 'i' && line[0] != 'p') || line[1] != ':') return "a line that is no id: " + line;
      start = end + 1;
    }
    return "";
  }
  // 36 characters and the newline; only the length is checked.
  if (n == "vendor-id") return bytes.size() == 37 && bytes.back() == '\n' ? "" : "not one identifier";
  if (n == "new_splash.png") return platform::Image::decode(bytes) ? "" : "not a picture";
  if (n == ".PushAgent.desktop") return keyFileDamage(bytes, "Desktop Entry", {"Type", "Name", "Exec"});
  if (n == ".PushAgent.service") return keyFileDamage(bytes, "D-BUS Service", {"Name", "Exec"});
  // A file without a check is reported as damaged, so an entry added to the table alone fails the
  // trials instead of passing unseen.
  return "no check for " + n;
}

// Errors go into ec instead of being thrown. A folder that does not exist gives an empty list, and
// an error on the way ends the search with what was found so far.
std::vector<std::string> temporaryFilesUnder(const std::string& dir, const Roots& roots) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    // The name must begin with a full file name and ".tmp-", so "cookies.json.tmp-1" is reported
    // and "cookies.json" is not.
    const std::string name = it->path().filename().string();
    for (const auto& f : ownedFiles())
      if (name.rfind(nameOf(f, roots) + ".tmp-", 0) == 0) found.push_back(it->path().string());
  }
  return found;
}

}  // namespace crash
