#include "platform/gtk/web/WebKitSession.h"

#include <utility>

#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/gtk/web/WebProcessExtension.h"

namespace platform::gtk {

void WebKitSession::configure(WebKitNetworkSession* session) const {
  // TLS is always verified; a store with its own certificate is trusted for its host only.
  webkit_network_session_set_tls_errors_policy(session, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  if (options_.trustedCertificate && !options_.trustedHost.empty())
    webkit_network_session_allow_tls_certificate_for_host(session, options_.trustedCertificate.get(),
                                                          options_.trustedHost.c_str());
}

GObjectPtr<WebKitNetworkSession> WebKitSession::newEphemeralSession() const {
  auto session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  configure(session.get());
  return session;
}

WebKitNetworkSession* WebKitSession::networkSession(web::WebsiteDataStore store) {
  if (store == web::WebsiteDataStore::NonPersistent) {
    if (!ephemeral_) ephemeral_ = newEphemeralSession();
    return ephemeral_.get();
  }
  if (!persistent_) {
    const std::string& dir = options_.dataDirectory;
    persistent_ = GObjectPtr<WebKitNetworkSession>::adopt(
        webkit_network_session_new(dir.c_str(), files::join(dir, "Caches").c_str()));
    // Cookies survive a restart, as the phone's website data store keeps them.
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(persistent_.get()),
                                                 files::join(dir, "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    configure(persistent_.get());
  }
  return persistent_.get();
}

GObjectPtr<WebKitWebContext> WebKitSession::newContext() const {
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  useWebProcessExtension(context.get(), options_.webExtensionsDir);
  return context;
}

WebKitWebContext* WebKitSession::context(const web::ProcessPool& pool) {
  auto& slot = contexts_[pool.id()];
  // A pool of its own: its web views share no web process with other pools.
  if (!slot)
    slot = spareContext_ ? std::exchange(spareContext_, {}) : newContext();
  return slot.get();
}

GObjectPtr<WebKitSettings> WebKitSession::newSettings() const {
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* s = settings.get();
  // Pages from file URLs reach no other file and no other origin.
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  // Without a GPU WebKit composites in software anyway; not asking for it saves ~33 MB.
  if (!options_.hardwareAcceleration)
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

void WebKitSession::prewarm() {
  // Too late once a web view exists: it has started its processes itself.
  if (prewarmed_ || prewarmTaken_ || !contexts_.empty()) return;
  spareContext_ = newContext();
  auto settings = newSettings();
  prewarmed_ = GObjectPtr<GtkWidget>::ref(GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", spareContext_.get(), "network-session",
                   networkSession(web::WebsiteDataStore::DefaultPersistent), "settings", settings.get(), nullptr)));
  trace().emit("webProcesses", {{"phase", "starting"}});
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(prewarmed_.get()), "about:blank");
}

WebKitWebView* WebKitSession::takePrewarmed(const web::ProcessPool& pool, web::WebsiteDataStore store) {
  if (!prewarmed_ || prewarmTaken_ || store != web::WebsiteDataStore::DefaultPersistent) return nullptr;
  WebKitWebView* view = WEBKIT_WEB_VIEW(prewarmed_.get());
  if (webkit_web_view_get_context(view) != context(pool)) return nullptr;  // another pool took its context
  prewarmTaken_ = true;
  return view;
}

}  // namespace platform::gtk
