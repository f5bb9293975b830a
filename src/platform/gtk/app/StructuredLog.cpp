/*
 * Routes GLib's log through one writer function that treats the app's own debug lines apart from
 * the rest. writeStructuredLog hands a line to GLib, which calls the writer once useStructuredLog
 * has installed it.
 */
#include "platform/gtk/app/StructuredLog.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform::gtk {
namespace {

std::atomic<bool> verboseLog{false};

const char* fieldText(const GLogField* fields, gsize count, const char* key) {
  for (gsize i = 0; i < count; ++i)
    if (std::strcmp(fields[i].key, key) == 0 && fields[i].length < 0) return static_cast<const char*>(fields[i].value);
  return nullptr;
}

GLogWriterOutput writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const char* domain = fieldText(fields, count, "GLIB_DOMAIN");
  if (!(level & G_LOG_LEVEL_DEBUG) || !domain || std::strcmp(domain, kLogDomain) != 0)
    return g_log_writer_default(level, fields, count, nullptr);
  // The journal keeps every line when the desktop started the app; stderr, as
  // the line was, only when asked for (the terminal is no system log).
  if (g_log_writer_is_journald(fileno(stderr))) (void)g_log_writer_journald(level, fields, count, nullptr);
  if (verboseLog.load() || !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, kLogDomain)) {
    if (const char* message = fieldText(fields, count, "MESSAGE")) {
      std::fputs(message, stderr);
      std::fputc('\n', stderr);
    }
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void useStructuredLog(bool verbose) {
  verboseLog.store(verbose);
  static std::once_flag installed;
  // GLib accepts a writer only once per process, so later calls change just the verbose flag.
  std::call_once(installed, [] { g_log_set_writer_func(writer, nullptr, nullptr); });
}

void writeStructuredLog(const std::string& line) {
  // The line goes in as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  g_log_structured(kLogDomain, G_LOG_LEVEL_DEBUG, "MESSAGE", "%s", line.c_str());
}

}  // namespace platform::gtk
