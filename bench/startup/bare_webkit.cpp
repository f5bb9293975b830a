// bare-webkit: the smallest WebKitGTK program that does what merova-shop
// does at start-up, as the yardstick for the start-up benchmark.
//
// One GtkApplication (non-unique), one window of the phone's size, one web
// view on a persistent network session in --data-dir, the store's
// certificate pinned for the start URL's host. It starts the load before it
// presents the window, prints "loaded" on stdout once the main frame has
// finished loading, and quits.
//
//   bare-webkit --url URL --data-dir DIR [--trust-cert FILE] [--screen WxH]
//
// Exit status: 0 after "loaded", 1 when the load fails, 2 for bad options.
#include "Flags.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

struct Options {
  std::string url;
  std::string dataDir;
  std::string trustCert;
  int width = 375;
  int height = 667;
};

struct State {
  Options options;
  WebKitNetworkSession* session = nullptr;
  int exitCode = 1;
};

void declareOptions(CLI::App& app, Options& o) {
  app.add_option("--url", o.url, "the page to load")->required();
  app.add_option("--data-dir", o.dataDir, "the persistent website data folder")->type_name("DIR")->required();
  app.add_option("--trust-cert", o.trustCert, "PEM certificate trusted for the page's host")->type_name("FILE");
  addScreenOption(app, o.width, o.height);
}

// Software rendering when there is no GPU render node, unless the caller
// chose a renderer. merova-shop makes the same choice, so both are measured
// on the same renderer.
void chooseRenderer() {
  if (std::getenv("GSK_RENDERER")) return;
  bool renderNode = false;
  if (DIR* dri = opendir("/dev/dri")) {
    while (const dirent* entry = readdir(dri))
      if (std::strncmp(entry->d_name, "renderD", 7) == 0) renderNode = true;
    closedir(dri);
  }
  if (!renderNode) setenv("GSK_RENDERER", "cairo", 0);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* state = static_cast<State*>(data);
  if (state->exitCode == 0) return;
  state->exitCode = 0;
  std::fputs("loaded\n", stdout);
  std::fflush(stdout);
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  if (root) gtk_window_destroy(GTK_WINDOW(root));
}

gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* state = static_cast<State*>(data);
  std::fprintf(stderr, "bare-webkit: loading %s failed: %s\n", uri, error ? error->message : "unknown error");
  state->exitCode = 1;
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  if (root) gtk_window_destroy(GTK_WINDOW(root));
  return TRUE;
}

gboolean onTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
  std::fprintf(stderr, "bare-webkit: the certificate of %s is not trusted (see --trust-cert)\n", uri);
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  if (root) gtk_window_destroy(GTK_WINDOW(root));
  return TRUE;
}

bool pinCertificate(State& state) {
  if (state.options.trustCert.empty()) return true;
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(state.options.trustCert.c_str(), &error);
  if (!cert) {
    std::fprintf(stderr, "bare-webkit: cannot read %s: %s\n", state.options.trustCert.c_str(), error->message);
    g_error_free(error);
    return false;
  }
  GUri* uri = g_uri_parse(state.options.url.c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "127.0.0.1";
  webkit_network_session_allow_tls_certificate_for_host(state.session, cert, host);
  if (uri) g_uri_unref(uri);
  g_object_unref(cert);
  return true;
}

void onActivate(GtkApplication* app, gpointer data) {
  auto* state = static_cast<State*>(data);
  const std::string cacheDir = state->options.dataDir + "/cache";
  state->session = webkit_network_session_new(state->options.dataDir.c_str(), cacheDir.c_str());
  if (!pinCertificate(*state)) {
    state->exitCode = 1;
    return;  // no window: the application ends on its own
  }

  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), state->options.width, state->options.height);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", state->session, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), state);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), state);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), state);
  gtk_window_set_child(GTK_WINDOW(window), view);

  // Load first, then show: the network work overlaps the first frame.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), state->options.url.c_str());
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  State state;
  CLI::App flags("bare-webkit: one GTK window with one WebKitGTK view loading one page", "bare-webkit");
  declareOptions(flags, state.options);
  if (const auto status = parseFlags(flags, argc, argv)) return *status;
  chooseRenderer();

  GtkApplication* app = gtk_application_new("org.merova.BareWebkit", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), &state);
  // Our options are already read; GApplication sees only the program name.
  const int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  if (state.session) g_object_unref(state.session);
  return status != 0 ? status : state.exitCode;
}
