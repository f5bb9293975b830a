// The process entry: read the settings, then run the platform's
// application loop with AppDelegate as the application delegate.
#include <cstdio>
#include <string>

#if MEROVA_STARTUP_TUNING
#include "Heap.h"
#endif

#include "BundleLocation.h"
#include "app/AppDelegate.h"
#include "app/Configuration.h"
#include "app/SceneDelegate.h"
#include "app/StartupRequests.h"
#include "platform/gtk/app/GtkApp.h"

int main(int argc, char** argv) {
  // Stays default-made when startup tuning is compiled out, and is passed on all the same.
  platform::gtk::ProcessTuning tuning;
#if MEROVA_STARTUP_TUNING
  // Before any thread starts.
  startup::shareHeapsAmongThreads();
  // Only collects the hooks; the heap is neither sized nor trimmed at this point.
  tuning = startup::heapTuning();
#endif
  ConfigurationSources sources;
  for (int i = 1; i < argc; ++i) sources.args.emplace_back(argv[i]);
  sources.resourcesDir = bundleResourcesDir();

  ConfigurationOutcome outcome = parseConfiguration(sources);
  // Only Run goes on: help and version print to stdout and exit with 0, an error goes to stderr
  // and exits with 2, all before the application loop starts.
  switch (outcome.kind) {
    case ConfigurationOutcome::Kind::Help: std::fputs(outcome.message.c_str(), stdout); return 0;
    case ConfigurationOutcome::Kind::Version: std::printf("merova-shop %s\n", MEROVA_VERSION); return 0;
    case ConfigurationOutcome::Kind::Error:
      std::fprintf(stderr, "merova-shop: %s\n", outcome.message.c_str());
      return 2;
    case ConfigurationOutcome::Kind::Run: break;
  }
  // Stored before the loop starts, because the factories below take no arguments and so cannot
  // pass these settings to the delegates.
  setSiteSettings(outcome.configuration.site);
  setPushServiceUrl(outcome.configuration.pushServiceUrl);
  outcome.configuration.platform.earlyRequests = startupRequests();
  outcome.configuration.platform.webExtensionsDir = webExtensionsDir();
  // Functions rather than objects: no delegate exists until one of these is called.
  platform::ui::ApplicationClasses classes{
      [] { return std::make_unique<AppDelegate>(); },
      [] { return std::make_unique<SceneDelegate>(); },
  };
  return platform::gtk::applicationMain(outcome.configuration.platform, classes, outcome.configuration.addresses,
                                        std::move(tuning));
}
