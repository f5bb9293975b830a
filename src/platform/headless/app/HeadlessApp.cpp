/*
 * Builds the platform's services in memory on one virtual clock and drives an app through them as
 * a desktop would. The constructor fills services_ and keeps plain pointers to parts that tests
 * steer. After that, install() makes the services current and prepares the shared ones, start()
 * builds the host, and launch() passes it the launch options. Later events such as open() or
 * signal() go to the host, if there is one, and then the tasks already due run.
 */
#include "platform/headless/app/HeadlessApp.h"

#include "platform/Files.h"

#include <cstdlib>

#include "platform/Log.h"
#include "platform/composition/Container.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiBackend.h"

#ifndef MEROVA_RESOURCES_DIR
#error "MEROVA_RESOURCES_DIR must name the bundle folder"
#endif

namespace platform::headless {

// The address is recorded even when canOpen refuses it. canOpen is asked at once, so changing it
// later does not alter an answer already posted.
void HeadlessApplicationPeer::openURL(const URL& url, std::function<void(bool)> completion) {
  opened_.push_back(url.absoluteString());
  const bool ok = canOpen(url);
  mainQueue().post([completion = std::move(completion), ok] {
    if (completion) completion(ok);
  });
}

// No peers for plain views: the model is the record of what is on screen.
class HeadlessApp::UiBackend : public ui::UiBackend {
 public:
  UiBackend(std::shared_ptr<std::vector<ScriptedWebEngine*>> engines, std::shared_ptr<bool> holdLoads)
      : engines_(std::move(engines)), holdLoads_(std::move(holdLoads)) {}
  web::HTTPCookieStore& httpCookieStore(web::WebsiteDataStore store) override {
    return store == web::WebsiteDataStore::DefaultPersistent ? persistent : ephemeral;
  }
  MemoryCookieStore persistent, ephemeral;
  std::unique_ptr<ui::ViewPeer> makeViewPeer(ui::ViewKind) override { return nullptr; }
  std::unique_ptr<ui::WindowPeer> makeWindowPeer(ui::Window&) override { return nullptr; }
  std::unique_ptr<web::WebEngine> makeWebEngine(const web::WebViewConfiguration& configuration,
                                                web::WebEngineClient& client) override {
    // A dropped engine leaves a null in its place: the list's indices stay as they were.
    const size_t index = engines_->size();
    // Held weakly, so an engine destroyed after the list is gone has nothing to write to.
    std::weak_ptr<std::vector<ScriptedWebEngine*>> list = engines_;
    auto engine = std::make_unique<ScriptedWebEngine>(client, [list, index] {
      if (auto engines = list.lock()) (*engines)[index] = nullptr;
    });
    engine->setCommandSchemes(configuration.commandSchemes);
    engines_->push_back(engine.get());
    // Read once, as the engine is made: changing the flag later neither holds nor releases this
    // engine.
    if (*holdLoads_) engine->hold();
    return engine;
  }

 private:
  std::shared_ptr<std::vector<ScriptedWebEngine*>> engines_;
  std::shared_ptr<bool> holdLoads_;
};

HeadlessApp::HeadlessApp(PlatformOptions options) : options_(std::move(options)), clock_(new VirtualClock), scheduler_(*clock_) {
  // Only an empty folder is replaced: with containerDir set and keychainDir empty, the container
  // stays and the keychain alone goes to the temporary folder.
  if (options_.containerDir.empty() || options_.keychainDir.empty()) {
    folders_ = std::make_unique<TemporaryFolder>("merova-headless");
    if (options_.containerDir.empty()) options_.containerDir = folders_->container();
    if (options_.keychainDir.empty()) options_.keychainDir = folders_->keychain();
  }
  if (options_.resourcesDir.empty()) options_.resourcesDir = MEROVA_RESOURCES_DIR;
  // From here services_ owns the clock; clock_ and the reference in scheduler_ point to that same
  // object and must not be used after it is gone.
  services_.clock.reset(clock_);
  services_.mainQueue = std::make_unique<HeadlessMainQueue>(scheduler_);
  services_.backgroundQueue = std::make_unique<HeadlessBackgroundQueue>(scheduler_);
  services_.trace = std::make_unique<Trace>();
  services_.trace->keepInMemory([c = clock_] { return c->sinceStartMs(); });
  services_.ui = std::make_unique<UiBackend>(engines_, holdNewWebLoads_);
  services_.httpClient = std::make_unique<RouteHttpClient>(*services_.mainQueue, *services_.backgroundQueue, *clock_,
                                                           options_.httpBodyLimit);
  auto push = std::make_unique<HeadlessPush>(*services_.mainQueue);
  // The plain pointer is taken before the move, which leaves `push` null. It keeps the concrete
  // type within reach of tests, as do appleID_ and network_ below.
  push_ = push.get();
  services_.push = std::move(push);
  auto appleID = std::make_unique<HeadlessAppleID>(*services_.mainQueue);
  appleID_ = appleID.get();
  services_.appleID = std::move(appleID);
  auto network = std::make_unique<ScriptedNetworkMonitor>();
  network_ = network.get();
  services_.network = std::move(network);
  // The variable's presence decides, so even an empty value turns the echo on.
  services_.echoLogToStderr = std::getenv("MEROVA_HEADLESS_LOG") != nullptr;
}

// The cast holds only while services_.ui is the backend that the constructor made.
MemoryCookieStore& HeadlessApp::webCookies() { return static_cast<UiBackend&>(*services_.ui).persistent; }

// Pending tasks are dropped before anything else, since those posted by web engines carry a plain
// pointer to their engine and must not run once it is gone. The installed services are withdrawn
// last, so teardown code can still reach them.
HeadlessApp::~HeadlessApp() {
  // Views go first: they reach the backend while they are torn down.
  scheduler_.clear();
  if (host_) host_->sceneDelegate().reset();
  services_.application.reset();
  host_.reset();
  platform::install(nullptr);
}

// A repeated call succeeds and changes nothing. The services are made current before they are
// prepared; if that fails they are withdrawn and installed_ stays false, so the call can be
// repeated.
Status HeadlessApp::install() {
  if (installed_) return {};
  platform::install(&services_);
  Status s = prepareSharedServices(options_, services_);
  if (!s) {
    platform::install(nullptr);
    return s;
  }
  push_->setPermissionFile(files::join(services_.libraryDirectory, kPushPermissionFile));
  installed_ = true;
  return {};
}

void HeadlessApp::start(const ui::ApplicationClasses& classes) {
  // A second start() keeps the first host and its classes. If install() fails no host is made, and
  // launch() then returns without running a task.
  if (host_ || !install()) return;
  auto peer = std::make_unique<HeadlessApplicationPeer>();
  peer_ = peer.get();
  host_ = std::make_unique<ui::ApplicationHost>(services_, classes, std::move(peer));
}

void HeadlessApp::launch(const ui::ApplicationClasses& classes, const ui::LaunchOptions& launchOptions) {
  start(classes);
  if (!host_) return;
  host_->launch(launchOptions);
  // The clock stands still here: a timer set for later waits for advance().
  runUntilIdle();
}

void HeadlessApp::activate() {
  if (host_) host_->activate();
  runUntilIdle();
}

void HeadlessApp::open(const std::string& address) {
  if (host_) host_->open(address);
  runUntilIdle();
}

void HeadlessApp::activateNotification(const ValueMap& payload) {
  if (host_) host_->activateNotification(payload);
  runUntilIdle();
}

void HeadlessApp::signal(int signalNumber) {
  if (host_) host_->signal(signalNumber);
  runUntilIdle();
}

void HeadlessApp::terminate() {
  if (host_) host_->terminate(0);
  runUntilIdle();
}

std::optional<HeadlessScreen> HeadlessApp::screen() const {
  if (!services_.application) return std::nullopt;
  auto window = services_.application->firstWindow();
  if (!window) return std::nullopt;
  return HeadlessScreen(*window);
}

// The events are copied, so the result does not change as the trace grows; an unknown kind gives
// an empty list.
std::vector<nlohmann::json> HeadlessApp::traceEvents(const std::string& kind) const {
  std::vector<nlohmann::json> out;
  for (const auto& e : services_.trace->events())
    if (e["event"] == kind) out.push_back(e);
  return out;
}

}  // namespace platform::headless
