#include "platform/gtk/ExternalURLPolicy.h"

#include <gio/gio.h>

#include <array>
#include <string_view>

#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {
namespace {

// Schemes that reach files (local or shared) or run code. GIO's own file
// schemes (trash, recent, network shares…) are here too: they open a file manager.
constexpr std::array<std::string_view, 27> kRefusedSchemes = {
    "file",   "smb",      "nfs",     "sftp",  "ftp",   "ftps",     "data",    "javascript", "blob",
    "about",  "view-source", "resource", "trash", "recent", "computer", "network", "burn",       "archive",
    "afp",    "afc",      "dav",     "davs",  "mtp",   "gphoto2",  "admin",   "dns-sd",     "google-drive"};

}  // namespace

std::optional<std::string> refusalReason(const URL& url) {
  const std::string& text = url.absoluteString();
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return "a control character";
    if (c == '\\') return "a backslash";
  }
  if (url.hasUserInfo()) return "user-info";
  for (std::string_view refused : kRefusedSchemes)
    if (url.scheme() == refused) return "the scheme " + url.scheme();
  GObjectPtr<GFile> file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(text.c_str()));
  if (file && g_file_is_native(file.get())) return "a local file";
  return std::nullopt;
}

}  // namespace platform::gtk
