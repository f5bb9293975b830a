#pragma once
// The WebKit state the app's web views share: one persistent network
// session (website data, cookies and caches in the container), an
// ephemeral one made on demand for non-persistent configurations, and
// one web context per process pool.
//
// WebKit has no prewarm call, and spawning the web and network processes
// is most of a first load (~200 ms of ~220 here). prewarm() starts them
// with a hidden blank view; the first persistent
// web view is made related to it, shares its web process, and its load
// starts at once.
#include <webkit/webkit.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/gtk/GObjectPtr.h"
#include "platform/web/WebViewConfiguration.h"

namespace platform::gtk {

struct WebKitSessionOptions {
  std::string dataDirectory;   // the container's Library/WebKit
  GObjectPtr<GTlsCertificate> trustedCertificate;  // pinned for trustedHost only
  std::string trustedHost;
  bool hardwareAcceleration = true;
  std::string webExtensionsDir;  // every context loads our web process extension from here
};

class WebKitSession {
 public:
  explicit WebKitSession(WebKitSessionOptions options) : options_(std::move(options)) {}

  // Made on first use, so that a run without a web view pays nothing.
  WebKitNetworkSession* networkSession(web::WebsiteDataStore store);
  WebKitWebContext* context(const web::ProcessPool& pool);
  // A new ephemeral network session of its own (a sign-in's window), with
  // the TLS rules of every session here.
  GObjectPtr<WebKitNetworkSession> newEphemeralSession() const;
  bool hardwareAcceleration() const { return options_.hardwareAcceleration; }
  const std::string& webExtensionsDir() const { return options_.webExtensionsDir; }
  // Settings as every web view starts with them.
  GObjectPtr<WebKitSettings> newSettings() const;

  // Starts the processes of the first persistent web view, unless a web
  // view exists already. It blocks the main loop while WebKit's context is
  // made (~80 ms) and the processes are spawned (~20 ms).
  void prewarm();
  // The prewarmed view to relate a new view of this pool and store to, once; else null.
  WebKitWebView* takePrewarmed(const web::ProcessPool& pool, web::WebsiteDataStore store);

 private:
  void configure(WebKitNetworkSession* session) const;
  GObjectPtr<WebKitWebContext> newContext() const;
  WebKitSessionOptions options_;
  GObjectPtr<WebKitNetworkSession> persistent_, ephemeral_;
  std::map<std::uint64_t, GObjectPtr<WebKitWebContext>> contexts_;
  // The prewarmed view's context goes to the first pool that asks.
  GObjectPtr<WebKitWebContext> spareContext_;
  // Kept for the app's life: its process serves the view related to it.
  GObjectPtr<GtkWidget> prewarmed_;
  bool prewarmTaken_ = false;
};

}  // namespace platform::gtk
