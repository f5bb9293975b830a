// merova-push-agent: shows the installation's pushes while the app is not
// running (see PushAgent.h). It reads the app's settings as the app does
// (flags, environment, config file), so the same flags name the same
// container, broker and keychain.
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "PushAgent.h"
#include "app/Configuration.h"
#include "platform/Files.h"

namespace {

// The app's binary next to ours.
std::string appBinary() {
  // The kernel's link names the running binary whatever argv[0] or the working directory says: for
  // /opt/m/bin/merova-push-agent the result is /opt/m/bin/merova-shop. If the link cannot be read,
  // the bare name is returned, without a folder.
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  if (!self) return "merova-shop";
  gchar* folder = g_path_get_dirname(self);
  std::string path = platform::files::join(folder, "merova-shop");
  g_free(folder);
  g_free(self);
  return path;
}

// GLib calls this from the main loop, not inside the signal handler itself, so quit() may do work
// that is not async-signal-safe.
gboolean onSignal(gpointer data) {
  static_cast<agent::PushAgent*>(data)->quit();
  // Keeps the source installed, so a second signal reaches quit() too and main can still remove
  // the source by its id.
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  ConfigurationSources sources;
  for (int i = 1; i < argc; ++i) sources.args.emplace_back(argv[i]);
  ConfigurationOutcome outcome = parseConfiguration(sources);
  switch (outcome.kind) {
    case ConfigurationOutcome::Kind::Help:
      std::fputs(
          "merova-push-agent: while the Merova shop app is not running, holds its push connection and shows\n"
          "each push as a notification; a click opens the app with it. It steps back while the app runs.\n"
          "It reads the app's own settings, so the same flags, environment and config file name the same\n"
          "container, store, broker and keychain; settings of the window and the pages have no effect here.\n\n",
          stdout);
      std::fputs(outcome.message.c_str(), stdout);
      return 0;
    case ConfigurationOutcome::Kind::Version: std::printf("merova-push-agent %s\n", MEROVA_VERSION); return 0;
    case ConfigurationOutcome::Kind::Error:
      std::fprintf(stderr, "merova-push-agent: %s\n", outcome.message.c_str());
      return 2;
    case ConfigurationOutcome::Kind::Run: break;
  }
  const platform::PlatformOptions& options = outcome.configuration.platform;
  // Pushes switched off are a setting, not a failure: the status is 0, and neither loop nor agent
  // is made.
  if (!options.backgroundPushes) {
    std::fputs("merova-push-agent: background pushes are off for this installation\n", stderr);
    return 0;
  }
  std::vector<std::string> appCommand{appBinary()};
  appCommand.insert(appCommand.end(), options.installationArguments.begin(), options.installationArguments.end());

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = 0;
  {
    // The block ends the agent's life before the loop is released, since the agent keeps the bare
    // loop pointer.
    agent::PushAgent agent(options, std::move(appCommand), loop);
    const guint term = g_unix_signal_add(SIGTERM, onSignal, &agent);
    const guint interrupt = g_unix_signal_add(SIGINT, onSignal, &agent);
    // A failed start never enters the loop but still passes through the removals below, then exits
    // with 1.
    if (agent.start()) g_main_loop_run(loop);
    else status = 1;
    // Both sources hold the agent's address, so they go before the block's end destroys it.
    g_source_remove(term);
    g_source_remove(interrupt);
  }
  g_main_loop_unref(loop);
  return status;
}
