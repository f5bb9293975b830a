/*
 * Builds the services of the GTK backend in dependency order, hands them out through the installed
 * platform and takes them down again in an order of its own. Creation needs no display: what
 * depends on one waits in a separate step, which runs at the end of creation if GTK is already
 * initialized and otherwise when the caller reports the display open. The keychain opens apart
 * from the rest, and callers queue behind it. The services object is shared by pointer with the
 * whole process while it is installed.
 */
#include "platform/gtk/app/GtkPlatform.h"

#include "platform/gtk/app/GioNetworkMonitor.h"
#include "platform/gtk/app/StructuredLog.h"
#include "platform/gtk/push/MqttPushRegistrar.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <cstring>

#include "platform/Files.h"
#include "platform/composition/Container.h"
#include "platform/gtk/app/GtkQueues.h"
#include "platform/gtk/app/ProcessClock.h"
#include "platform/gtk/auth/GtkAppleIDAuthorizer.h"
#include "platform/gtk/http/GioExtensions.h"
#include "platform/gtk/http/SoupHttpClient.h"
#include "platform/gtk/http/SystemTrust.h"
#include "platform/gtk/keychain/DesktopKeychain.h"
#include "platform/gtk/keychain/OpeningKeychainItemStore.h"
#include "platform/gtk/push/PushAgentHandOver.h"
#include "platform/gtk/ui/GtkUiBackend.h"
#include "platform/gtk/ui/JpegDecoder.h"
#include "platform/gtk/web/WebProcessExtension.h"
#include "platform/http/PrefetchingHttpClient.h"

namespace platform::gtk {
namespace {

// Pixels per point of the display the window will open on; 0 while no display is open.
double displayScale() {
  GdkDisplay* display = gdk_display_get_default();
  // The first monitor in the list stands for the window's display. The list hands out a new
  // reference to its item, so the pointer adopts it instead of adding another.
  GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
  auto monitor = monitors && g_list_model_get_n_items(monitors) > 0
                     ? GObjectPtr<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(monitors, 0)))
                     : GObjectPtr<GdkMonitor>();
  return monitor ? gdk_monitor_get_scale_factor(monitor.get()) : 0;
}

}  // namespace

// Checks that can fail on the options come first, while nothing is installed. Any early return
// destroys the half-built object, so the destructor must cope with services that were never made.
Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(const PlatformOptions& options, bool hardwareAcceleration,
                                                         ProcessTuning tuning) {
  std::unique_ptr<GtkPlatform> p(new GtkPlatform(options, std::move(tuning)));
  Image::setJpegDecoder(decodeJpeg);
  Services& s = p->services_;
  s.clock = std::make_unique<ProcessClock>();
  s.mainQueue = std::make_unique<GLibMainQueue>();
  s.backgroundQueue = std::make_unique<WorkerBackgroundQueue>();
  s.trace = std::make_unique<Trace>();
  useStructuredLog(options.verbose);
  s.systemLog = writeStructuredLog;
  if (!options.traceFile.empty()) {
    // The trace stamps its events through this plain pointer, so the clock has to stay alive as
    // long as events are emitted.
    const Clock* clock = s.clock.get();
    if (!s.trace->open(options.traceFile, [clock] { return clock->sinceStartMs(); }))
      return Error::posix(errno, "cannot open the trace file " + options.traceFile + ": " + std::strerror(errno));
  }

  WebKitSessionOptions web;
  web.hardwareAcceleration = hardwareAcceleration;
  if (Status extension = checkWebProcessExtension(options.webExtensionsDir); !extension) return extension.error();
  web.webExtensionsDir = options.webExtensionsDir;
  if (!options.trustedCertificate.empty()) {
    if (options.trustedHost.empty())
      return Error{ErrorDomain::Settings, EINVAL, "the trusted certificate " + options.trustedCertificate + " needs a trusted host"};
    // Read as any file of ours: regular, capped, without blocking on a FIFO.
    auto pem = files::readRegular(options.trustedCertificate, files::kSmallFileCap);
    // Two different failures: an error means the file could not be read, while a success without a
    // value means there is none, reported as ENOENT.
    if (!pem) return Error{pem.error().domain, pem.error().code, "cannot read the trusted certificate: " + pem.error().message};
    if (!pem.value())
      return Error::posix(ENOENT, "cannot read the trusted certificate " + options.trustedCertificate + ": no such file");
    GError* raw = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_pem(pem.value()->data(), static_cast<gssize>(pem.value()->size()), &raw);
    GErrorPtr error(raw);
    if (!certificate)
      return Error{ErrorDomain::Settings, EINVAL, "cannot read the trusted certificate " + options.trustedCertificate +
                                                      ": " + (error ? error->message : "unknown error")};
    web.trustedCertificate = GObjectPtr<GTlsCertificate>::adopt(certificate);
    web.trustedHost = options.trustedHost;
  }

  platform::install(&s);
  // Tells the destructor to uninstall. The failure branch below uninstalls by itself and clears
  // the flag, so the destructor does not do it a second time.
  p->installed_ = true;
  if (Status prepared = prepareSharedServices(options, s); !prepared) {
    platform::install(nullptr);
    p->installed_ = false;
    return prepared.error();
  }
  // The keychain opens while GTK and the window start: the launch waits for
  // it (whenKeychainOpen), the window's thread never does.
  loadGioExtensions();
  // prepareSharedServices made the file store.
  std::shared_ptr<FileKeychainItemStore> file(static_cast<FileKeychainItemStore*>(s.keychain.release()));
  // The file store moves into shared ownership because the opening step keeps its own copy of the
  // pointer. The services have no keychain between the release above and the assignment below.
  auto keychain = std::make_unique<OpeningKeychainItemStore>(
      [choice = options.keychain, file] { return openDesktopKeychain(choice, file); });
  // Kept with its concrete type, since whenKeychainOpen() needs more than the general store
  // interface; the services own it.
  p->keychain_ = keychain.get();
  s.keychain = std::move(keychain);
  // Has to come before the web options are moved into the ui backend, which takes the certificate
  // and host along. With no certificate configured it gets null.
  installSystemTrust(web.trustedCertificate.get(), web.trustedHost);
  web.dataDirectory = layoutOf(options).webkit;
  auto http = std::make_unique<http::PrefetchingHttpClient>(
      std::make_unique<SoupHttpClient>(
          SoupHttpClientOptions{layoutOf(options).cookieFile(), options.httpBodyLimit},
          *s.mainQueue, *s.backgroundQueue),
      *s.mainQueue, *s.backgroundQueue, *s.clock);
  // The store's answers travel while GTK, the window and the web processes start.
  for (const auto& request : options.earlyRequests) http->prefetch(request);
  s.httpClient = std::move(http);
  MqttPushRegistrarOptions pushOptions;
  pushOptions.host = options.pushGatewayHost;
  pushOptions.port = options.pushGatewayPort;
  pushOptions.caFile = options.trustedCertificate;
  pushOptions.libraryDirectory = s.libraryDirectory;
  pushOptions.registrationTimeoutSeconds = options.pushRegistrationTimeout;
  pushOptions.presetPermission = options.pushPermissionAllowed;
  pushOptions.credentialUrl = options.pushCredentialUrl;
  // Goes with the port's options, after the port's connection is closed.
  auto handOver = std::make_shared<PushAgentHandOver>(
      PushAgentOptions{options.applicationId, options.backgroundPushes, pushAgentCommand(options.installationArguments),
                       files::join(g_get_user_config_dir(), "autostart"), options.resourcesDir,
                       files::join(g_get_user_data_dir(), "dbus-1/services")});
  // Both callbacks share one hand-over object, which lives as long as either of them does.
  pushOptions.beforeConnecting = [handOver](std::function<void()> connect) {
    handOver->beforeConnecting(std::move(connect));
  };
  pushOptions.permissionAnswered = [handOver](const push::NotificationSettings& granted) {
    // Only the alert bit counts: a grant of other types without it is passed on as false.
    handOver->permissionAnswered((granted.types & push::Alert) != 0);
  };
  s.push = std::make_unique<MqttPushRegistrar>(std::move(pushOptions), *s.mainQueue);
  GtkAppleIDOptions appleID{options.appleIDProvider, options.appleIDClientId, options.appleIDTimeout};
  auto ui = std::make_unique<GtkUiBackend>(std::move(web));
  ui->setFrameClockHandler(p->tuning_.frameClockStarted);
  // Needs the client and the web kit to exist already. Moving the backend into the services
  // afterwards changes its owner, not its address.
  s.appleID = std::make_unique<GtkAppleIDAuthorizer>(std::move(appleID), *s.httpClient, ui->webKit());
  s.ui = std::move(ui);
  s.network = std::make_unique<GioNetworkMonitor>();
  if (gtk_is_initialized()) p->useDisplay();
  return p;
}

void GtkPlatform::useDisplay() {
  // Creation and the display hook can both get here; the second call does nothing.
  if (displayUsed_) return;
  displayUsed_ = true;
  Services& s = services_;
  // The scale goes in first, because the pixel values and the launch image's size below are read
  // back from the device. With no monitor it is set to 0.
  s.device->setScreenScale(displayScale());
  if (tuning_.displayOpened) tuning_.displayOpened(s.device->screenPixels());
  // The first frame waits for the launch image: decoded at the size it is shown.
  s.bundle->preloadImage(s.bundle->launchImageName(s.device->screenBounds().size), *s.backgroundQueue,
                         s.device->screenPixels());
}

// The order is spelled out so that users go before what they use; resetting a service that was
// never made does nothing.
GtkPlatform::~GtkPlatform() {
  sceneDelegate_.reset();
  services_.application.reset();
  // Its window and web view go before the ui backend, its exchanges before the client.
  services_.appleID.reset();
  services_.ui.reset();
  services_.httpClient.reset();
  services_.push.reset();
  // Its opening thread may still post to the main queue.
  services_.keychain.reset();
  // Pointed into the store just destroyed.
  keychain_ = nullptr;
  services_.network.reset();
  // The worker may hand work to the main queue until it stops.
  services_.backgroundQueue.reset();
  services_.mainQueue.reset();
  // Comes last, so the platform is still installed while the services above shut down. An object
  // that never installed itself leaves the global pointer alone.
  if (installed_) platform::install(nullptr);
}

// Valid only after a successful create(), which sets the pointer used here.
void GtkPlatform::whenKeychainOpen(std::function<void(const Status&)> done) {
  keychain_->whenOpen(*services_.mainQueue, std::move(done));
}

// The cast holds because create() puts no other kind of backend there.
GtkUiBackend& GtkPlatform::ui() { return static_cast<GtkUiBackend&>(*services_.ui); }

}  // namespace platform::gtk
