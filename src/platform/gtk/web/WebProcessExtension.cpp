/*
 * Finds the module that WebKit's web processes load, reports why it cannot be used, and points a
 * web context at its folder.
 */
#include "platform/gtk/web/WebProcessExtension.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/Files.h"

namespace platform::gtk {

std::string webProcessExtensionPath(const std::string& dir) { return files::join(dir, MEROVA_WEB_EXTENSION_FILE); }

Status checkWebProcessExtension(const std::string& dir) {
  if (dir.empty()) return Error{ErrorDomain::Settings, ENOENT, "no folder is set for the web process extension"};
  const std::string path = webProcessExtensionPath(dir);
  struct stat st {};
  // stat() follows symbolic links, so a link to a regular file passes, while a dangling one fails
  // here with ENOENT.
  if (::stat(path.c_str(), &st) != 0)
    return Error::posix(errno, "cannot start the web view without its web process extension " + path + ": " +
                                   std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    return Error::posix(EINVAL, "cannot start the web view without its web process extension " + path +
                                    ": not a regular file");
  return Status::success();
}

void useWebProcessExtension(WebKitWebContext* context, const std::string& dir) {
  // Read-only: a compromised web process must not replace the module.
  webkit_web_context_add_path_to_sandbox(context, dir.c_str(), TRUE);
  // WebKit takes the folder here, not the module's path, so both calls must be given the same
  // `dir`.
  webkit_web_context_set_web_process_extensions_directory(context, dir.c_str());
}

}  // namespace platform::gtk
