#include "platform/gtk/app/GtkApplicationPeer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {
namespace {

struct Launch {
  std::weak_ptr<bool> alive;
  std::string address;
  std::function<void(bool)> completion;
};

void answer(std::function<void(bool)> completion, bool ok) {
  mainQueue().post([completion = std::move(completion), ok] {
    if (completion) completion(ok);
  });
}

}  // namespace

std::optional<std::string> GtkApplicationPeer::refusalReason(const URL& url) const {
  // GIO maps more than file: onto local paths (handlers and GVfs decide),
  // so its own answer is the one that counts.
  GObjectPtr<GFile> file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(url.absoluteString().c_str()));
  if (file && g_file_is_native(file.get())) return "local file";
  return std::nullopt;
}

void GtkApplicationPeer::openURL(const URL& url, std::function<void(bool)> completion) {
  if (auto why = refusalReason(url)) {
    log("open: refused " + url.absoluteString() + ": " + *why);
    answer(std::move(completion), false);
    return;
  }
  // Tests name a file: the address is recorded there instead of launched,
  // and the answer is whether the desktop has a handler for its scheme, or
  // what MEROVA_RECORD_OPENS_ANSWER says ("true" or "false": a desktop that
  // opens it, or one whose opener fails).
  if (const char* record = std::getenv("MEROVA_RECORD_OPENS"); record && *record) {
    const std::string line = url.absoluteString() + "\n";
    const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!written) log("open: could not record " + url.absoluteString());
    const char* told = std::getenv("MEROVA_RECORD_OPENS_ANSWER");
    if (told && (std::string_view(told) == "true" || std::string_view(told) == "false")) {
      answer(std::move(completion), std::string_view(told) == "true");
      return;
    }
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(url.scheme().c_str());
    const bool ok = handler != nullptr;
    if (handler) g_object_unref(handler);
    answer(std::move(completion), ok);
    return;
  }
  GObjectPtr<GAppLaunchContext> context;
  if (GdkDisplay* display = gdk_display_get_default())
    context = GObjectPtr<GAppLaunchContext>::adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  auto* launch = new Launch{alive_, url.absoluteString(), std::move(completion)};
  g_app_info_launch_default_for_uri_async(
      launch->address.c_str(), context.get(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Launch> pending(static_cast<Launch*>(data));
        GError* raw = nullptr;
        const bool ok = g_app_info_launch_default_for_uri_finish(result, &raw);
        GErrorPtr error(raw);
        if (pending->alive.expired()) return;
        if (!ok)
          log("open: the desktop could not open " + pending->address + ": " + (error ? error->message : "unknown error"));
        answer(std::move(pending->completion), ok);
      },
      launch);
}

}  // namespace platform::gtk
