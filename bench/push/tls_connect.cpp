// The push connection's TLS set-up two ways, side by side: our TlsSocket
// (GnuTLS over a non-blocking socket, as the push thread runs it) and GIO's
// GSocketClient with a GTlsClientConnection. Each round opens one of each,
// in turn, to the same server, and closes it after the handshake.
#include <gio/gio.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gtk/push/TlsSocket.h"
#include "platform/settings/Checks.h"
#include "platform/settings/Fills.h"
#include "platform/settings/Numbers.h"
#include "platform/settings/Report.h"

namespace {

using Clock = std::chrono::steady_clock;

// User and system time are summed: 1 s 200000 µs of user time and 0 s 50000 µs of system time give
// 1000 + 250 = 1250 ms. Callers subtract two readings.
double threadCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);  // the process: GIO may hand work to threads of its own
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// cpuMs is a difference of process-wide readings, so it can exceed wallMs when several threads
// work at once.
struct Sample {
  double wallMs, cpuMs;
};

// Fills s whether or not the connection succeeds. An empty string from open() means success; any
// other text is the reason and goes to stderr.
bool byHand(const std::string& host, int port, const platform::gtk::TlsTrust& trust, Sample& s) {
  const double cpu = threadCpuMs();
  const auto start = Clock::now();
  platform::gtk::TlsSocket socket(-1);
  bool timedOut = false;
  const std::string failed = socket.open(host, port, trust, start + std::chrono::seconds(10), timedOut);
  // Read while the socket still exists, so its destructor stays out of the figures. Braces
  // evaluate left to right: the wall time is taken before getrusage runs.
  s = {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), threadCpuMs() - cpu};
  if (!failed.empty()) std::fprintf(stderr, "TlsSocket: %s\n", failed.c_str());
  return failed.empty();
}

// Connects over TCP, wraps that stream in TLS and shakes hands, each step only if the one before
// succeeded, so one error variable serves all three. The caller keeps its own reference to
// database.
bool throughGio(const std::string& host, int port, GTlsDatabase* database, Sample& s) {
  const double cpu = threadCpuMs();
  const auto start = Clock::now();
  GSocketClient* client = g_socket_client_new();
  // Otherwise GIO would consult the proxy settings first, which adds time and could change the
  // route.
  g_socket_client_set_enable_proxy(client, FALSE);
  GError* error = nullptr;
  GSocketConnection* tcp = g_socket_client_connect_to_host(client, host.c_str(), static_cast<guint16>(port), nullptr, &error);
  GIOStream* tls = nullptr;
  if (tcp) {
    // The name the server's certificate is checked against. The connection holds its own
    // reference, so this one is dropped at once.
    GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port));
    tls = g_tls_client_connection_new(G_IO_STREAM(tcp), identity, &error);
    g_object_unref(identity);
    if (tls) {
      // Has to precede the handshake, which verifies the certificate against this database.
      g_tls_connection_set_database(G_TLS_CONNECTION(tls), database);
      // Clearing tls is what records a failed handshake: ok below tests only that pointer.
      if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, &error)) g_clear_object(&tls);
    }
  }
  // Taken before the objects are released, as in byHand, so both sides measure the set-up alone.
  s = {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), threadCpuMs() - cpu};
  const bool ok = tls != nullptr;
  if (!ok) std::fprintf(stderr, "GIO: %s\n", error ? error->message : "failed");
  if (error) g_error_free(error);
  if (tls) g_object_unref(tls);
  if (tcp) g_object_unref(tcp);
  g_object_unref(client);
  return ok;
}

// Sorts its own copy. An even count gives the upper of the two middle values: {4, 1, 3, 2} sorts
// to 1, 2, 3, 4 and index 2 holds 3. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", ca;
  int port = 0, rounds = 50;
  platform::settings::Registry settings;
  settings.add({.flag = "--host", .type = "HOST", .defaultValue = host, .help = "the TLS server",
                .fill = platform::settings::into(host)});
  settings.add({.flag = "--port", .type = "PORT", .defaultValue = "1", .help = "its port",
                .check = platform::settings::numberFrom(1, 65535),
                .fill = platform::settings::intoNumber(port)});
  settings.add({.flag = "--ca", .type = "FILE", .defaultValue = "", .help = "PEM authorities the server's certificate chains to",
                .fill = platform::settings::into(ca)});
  settings.add({.flag = "--rounds", .type = "INT", .defaultValue = "50", .help = "connections of each kind",
                .check = platform::settings::numberFrom(1, 10000),
                .fill = platform::settings::intoNumber(rounds)});
  const platform::settings::Program program{
      .name = "push-tls-bench",
      .summary = "the push connection's TLS set-up: TlsSocket (GnuTLS by hand) next to GIO's TLS connection",
      .exitStatuses = {{0, "every connection was made"}, {1, "a connection failed"}, {2, "bad settings"}}};
  if (auto end = platform::settings::report(
          platform::settings::read(settings, program, std::vector<std::string>(argv + 1, argv + argc)), program))
    return *end;
  // Loaded once ahead of the rounds, like the database below, so neither load is in a sample.
  platform::gtk::TlsTrust trust;
  if (std::string why = trust.load(ca); !why.empty()) {
    std::fprintf(stderr, "push-tls-bench: %s\n", why.c_str());
    return 1;
  }
  GError* error = nullptr;
  // Either call hands over a reference, which the one unref at the end releases. Only the file
  // variant can set error.
  GTlsDatabase* database = ca.empty() ? g_tls_backend_get_default_database(g_tls_backend_get_default())
                                      : g_tls_file_database_new(ca.c_str(), &error);
  if (!database) {
    std::fprintf(stderr, "push-tls-bench: %s\n", error ? error->message : "no TLS database");
    return 1;
  }
  std::vector<double> handWall, handCpu, gioWall, gioCpu;
  for (int i = 0; i < rounds; ++i) {
    Sample a{}, b{};
    // Alternate which goes first, so neither always meets a warmer server.
    const bool handFirst = i % 2 == 0;
    // Round 0 starts with TlsSocket, round 1 with GIO. Whatever the order, a belongs to TlsSocket
    // and b to GIO, and a failure ends the run before the round is recorded.
    if (!(handFirst ? byHand(host, port, trust, a) : throughGio(host, port, database, b))) return 1;
    if (!(handFirst ? throughGio(host, port, database, b) : byHand(host, port, trust, a))) return 1;
    handWall.push_back(a.wallMs);
    handCpu.push_back(a.cpuMs);
    gioWall.push_back(b.wallMs);
    gioCpu.push_back(b.cpuMs);
  }
  std::printf("%d connections each, medians\n", rounds);
  std::printf("TlsSocket (GnuTLS by hand): %.2f ms, CPU %.2f ms\n", median(handWall), median(handCpu));
  std::printf("GIO TLS connection:         %.2f ms, CPU %.2f ms\n", median(gioWall), median(gioCpu));
  // Above 1 means GIO took longer: 6 ms against 4 ms prints 1.50.
  std::printf("ratio GIO/TlsSocket: %.2f (time), %.2f (CPU)\n", median(gioWall) / median(handWall),
              median(gioCpu) / median(handCpu));
  g_object_unref(database);
  return 0;
}
