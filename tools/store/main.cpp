// merova-store: the demo duty-free store the app and the end-to-end tests run against.

#include "Broker.h"
#include "BrokerAccounts.h"
#include "Certificate.h"
#include "DataDir.h"
#include "Options.h"
#include "PushPublisher.h"
#include "StoreServer.h"

#include <glib-unix.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

using namespace merova::store;

namespace {

// The signal source stays in place because main removes it by its id after the loop; dropping it
// here would leave that id stale.
gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

int fail(const std::string& message) {
  std::cerr << "merova-store: " << message << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::cerr << "merova-store: " << parsed.error << "\nTry 'merova-store --help' for more information." << std::endl;
    return 2;
  }
  const Options& options = *parsed.options;
  if (options.help) {
    std::cout << usageText() << std::flush;
    return 0;
  }

  const std::string dataDir = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
  CertificateFiles files;
  platform::gtk::GObjectPtr<GTlsCertificate> certificate;
  try {
    // The directory must exist before the certificate files are kept in it, and they must exist
    // before they are loaded.
    ensureDataDir(dataDir);
    files = ensureCertificate(dataDir);
    certificate = loadCertificate(files);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  if (files.generated) std::cerr << "merova-store: generated a new self-signed certificate" << std::endl;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = 0;
  try {
    // The server is declared before the broker and the publisher, so it is destroyed after them.
    // Its callbacks hold a bare pointer to the publisher and must not run once the loop has
    // stopped.
    StoreServer server(certificate.get(), options.logLimit, dataDir);
    // Listening comes first, so a port that cannot be bound ends the start before any broker is
    // launched.
    const std::uint16_t port = server.listen(options.port);
    std::unique_ptr<Broker> broker;
    std::unique_ptr<PushPublisher> publisher;
    if (options.brokerPort) {
      // A password given as an option wins. Broker and publisher must get the same one, or the
      // publisher could not log in.
      const std::string password =
          options.brokerPassword.empty() ? ensureServicePassword(dataDir) : options.brokerPassword;
      broker = startBroker(dataDir + "/broker", *options.brokerPort, files.certPath, files.keyPath, password);
      // The publisher uses the port the broker reports rather than the one in the options.
      const std::uint16_t brokerPort = broker->port();
      publisher = std::make_unique<PushPublisher>(brokerPort, files.certPath, password);
      server.pushService().setPublisher([p = publisher.get()](const std::string& topic, const std::string& payload) {
        return p->publish(topic, payload);
      });
      server.pushService().setAccounts([p = publisher.get()](const std::string& pushId, const std::string& secret) {
        std::string error;
        const auto answer = p->control(deviceAccountCommands(pushId, secret), error);
        // A text comes back either way: the outcome read from the broker's answer, or the error
        // when there was none.
        return answer ? deviceAccountOutcome(*answer) : error;
      });
    }

    const guint sigint = g_unix_signal_add(SIGINT, quitLoop, loop);
    const guint sigterm = g_unix_signal_add(SIGTERM, quitLoop, loop);
    // Scripts and tests wait for exactly these two lines.
    std::cout << "merova-store: listening on https://127.0.0.1:" << port << '\n'
              << "merova-store: certificate " << files.certPath << std::endl;
    if (broker) std::cout << "merova-store: broker on mqtts://127.0.0.1:" << broker->port() << std::endl;

    g_main_loop_run(loop);
    // Both sources carry the loop pointer, so they go before the loop is released.
    g_source_remove(sigint);
    g_source_remove(sigterm);
    std::cerr << "merova-store: stopping" << std::endl;
  } catch (const std::exception& error) {
    status = fail(error.what());
  }
  // By now the server, broker and publisher are gone, also after an exception, since they live
  // inside the try block.
  g_main_loop_unref(loop);
  return status;
}
