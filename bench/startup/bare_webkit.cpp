// bare-webkit: the smallest WebKitGTK program that does what merova-shop
// does at start-up, as the yardstick for the start-up benchmark.
//
// One GtkApplication (non-unique), one window of the phone's size, one web
// view on a persistent network session in --data-dir, the store's
// certificate pinned for the start URL's host. It starts the load before it
// presents the window, prints "frame" on stdout once its first frame is
// painted and "loaded" once the main frame has finished loading, and quits
// --quit-after seconds later (or on SIGTERM).
//
//   bare-webkit --url URL --data-dir DIR [--trust-cert FILE] [--screen WxH] [--quit-after S]
//
// --help lists the exit statuses.
#include "Flags.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <EGL/egl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

struct Options {
  std::string url;
  std::string dataDir;
  std::string trustCert;
  int width = 375;
  int height = 667;
  double quitAfter = 0;
  // "loaded" waits for a finished load whose address contains this text.
  std::string until;
  // The back and forward swipe, as merova-shop has it.
  bool gestures = false;
};

struct State {
  Options options;
  WebKitNetworkSession* session = nullptr;
  GtkWidget* window = nullptr;
  gulong painted = 0;
  bool gpu = false;
  int exitCode = 1;
};

platform::settings::Registry settingsOf(Options& o) {
  using platform::settings::into;
  platform::settings::Registry r;
  r.add({.flag = "--url", .type = "TEXT", .help = "the page to load", .fill = into(o.url), .required = true});
  r.add({.flag = "--data-dir",
         .type = "DIR",
         .help = "the persistent website data folder",
         .fill = into(o.dataDir),
         .required = true});
  r.add({.flag = "--trust-cert",
         .type = "FILE",
         .help = "PEM certificate trusted for the page's host",
         .fill = into(o.trustCert)});
  r.add(screenSetting(o.width, o.height));
  r.add({.flag = "--until",
         .type = "TEXT",
         .help = "say \"loaded\" at the first finished load whose address contains TEXT (default: the first)",
         .fill = into(o.until)});
  r.add({.flag = "--gestures",
         .help = "turn WebKit's back and forward swipe on",
         .fill = platform::settings::intoSwitch(o.gestures),
         .takes = platform::settings::Takes::NoValue});
  r.add({.flag = "--quit-after",
         .type = "FLOAT",
         .help = "seconds to stay after the finished load",
         .check = platform::settings::numberFrom(0.0, 3600.0),
         .fill = platform::settings::intoNumber(o.quitAfter)});
  return r;
}

const platform::settings::Program kProgram{
    .name = "bare-webkit",
    .summary = "bare-webkit: one GTK window with one WebKitGTK view loading one page",
    .exitStatuses = {{0, "after \"loaded\""}, {1, "when the load fails"}, {2, "for bad options"}},
    .errorHint = " (see --help)",
};

void say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void closeWindow(State& state) {
  if (state.window) gtk_window_destroy(GTK_WINDOW(state.window));
  state.window = nullptr;
}

void onFirstPaint(GdkFrameClock* clock, gpointer data) {
  auto* state = static_cast<State*>(data);
  g_signal_handler_disconnect(clock, state->painted);
  say("frame");
}

void onRealize(GtkWidget* window, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(window))
    state->painted = g_signal_connect(clock, "after-paint", G_CALLBACK(onFirstPaint), state);
}

// Software rendering when there is no GPU render node, unless the caller
// chose a renderer. merova-shop makes the same choice, so both are measured
// on the same renderer. True when there is a GPU.
bool chooseRenderer() {
  bool renderNode = false;
  if (DIR* dri = opendir("/dev/dri")) {
    while (const dirent* entry = readdir(dri))
      if (std::strncmp(entry->d_name, "renderD", 7) == 0) renderNode = true;
    closedir(dri);
  }
  if (!renderNode && !std::getenv("GSK_RENDERER")) setenv("GSK_RENDERER", "cairo", 0);
  if (!renderNode && !std::getenv("GDK_DEBUG")) setenv("GDK_DEBUG", "gl-disable", 0);
  // No EGL in this process (libglvnd reads its vendor list at the first
  // call): WebKit would load Mesa only to ask it; the web process keeps it.
  if (!renderNode && !std::getenv("__EGL_VENDOR_LIBRARY_DIRS") && !std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES")) {
    setenv("__EGL_VENDOR_LIBRARY_DIRS", "", 1);
    (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    unsetenv("__EGL_VENDOR_LIBRARY_DIRS");
  }
  return renderNode;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* state = static_cast<State*>(data);
  if (state->exitCode == 0) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!state->options.until.empty() && (!uri || !std::strstr(uri, state->options.until.c_str()))) return;
  state->exitCode = 0;
  say("loaded");
  g_timeout_add(static_cast<guint>(state->options.quitAfter * 1000), +[](gpointer self) -> gboolean {
    closeWindow(*static_cast<State*>(self));
    return G_SOURCE_REMOVE;
  }, state);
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
  state->window = window;
  g_signal_connect(window, "realize", G_CALLBACK(onRealize), state);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), state->options.width, state->options.height);

  // The app's web view settings, so that both web processes do the same work:
  // without a GPU, no accelerated compositing.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, state->options.gestures);
  if (!state->gpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", state->session, "settings", settings, nullptr));
  g_object_unref(settings);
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
  if (const auto status = readFlags(settingsOf(state.options), kProgram, argc, argv)) return *status;
  state.gpu = chooseRenderer();

  GtkApplication* app = gtk_application_new("org.merova.BareWebkit", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), &state);
  g_unix_signal_add(SIGTERM, +[](gpointer data) -> gboolean {
    closeWindow(*static_cast<State*>(data));
    return G_SOURCE_CONTINUE;
  }, &state);
  // Our options are already read; GApplication sees only the program name.
  const int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  if (state.session) g_object_unref(state.session);
  return status != 0 ? status : state.exitCode;
}
