#pragma once
// The GTK backend's HTTP client: one libsoup 3 session on a thread and
// main context of its own, both made on first use, with the shared cookie
// storage in a file of the container. Connections, handshakes and
// answers move on while the UI thread is busy (a start's first frame, a
// page's layout). TLS verifies with the process's database, which holds the
// store's pin.
#include <libsoup/soup.h>

#include <set>
#include <string>

#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/http/NetworkThread.h"
#include "platform/http/HttpClient.h"

namespace platform::gtk {

struct SoupHttpClientOptions {
  std::string cookiesFile;  // <container>/Library/Cookies/cookies.json
  std::size_t bodyLimit = 10 * 1024 * 1024;
};

// Cookies in the container's cookie file (http::cookie_file), loaded on
// first use and written whole, atomically, after each change to a lasting
// cookie; cookies without an expiry live in memory only. The jar lives on
// the network thread; calls from elsewhere wait for it there.
class SoupCookieStorage : public http::CookieStorage {
 public:
  SoupCookieStorage(std::string file, NetworkThread& thread) : file_(std::move(file)), thread_(thread) {}
  Status setCookie(const http::Cookie& cookie) override;
  std::vector<http::Cookie> cookiesForURL(const URL& url) override;
  std::vector<http::Cookie> allCookies() override;
  // On the network thread only.
  SoupCookieJar* jar();
  // Writes what is not written yet and lets the jar go.
  void close();

 private:
  void load();
  void migrate();
  void changed();
  bool save();

  std::string file_;
  NetworkThread& thread_;
  GObjectPtr<SoupCookieJar> jar_;
  bool saveQueued_ = false;
  bool kept_ = true;  // false: nothing usable at the path, cookies stay in memory
};

class SoupHttpClient : public http::HttpClient {
 public:
  SoupHttpClient(SoupHttpClientOptions options, MainQueue& main, BackgroundQueue& background);
  // Cancels what is in flight (those completions never run) and stops the thread.
  ~SoupHttpClient() override;
  SoupHttpClient(const SoupHttpClient&) = delete;
  SoupHttpClient& operator=(const SoupHttpClient&) = delete;

  http::HttpTask send(http::Request request, http::Completion completion) override;
  http::CookieStorage& cookieStorage() override { return cookies_; }
  std::size_t bodyLimit() const override { return options_.bodyLimit; }

  struct Flight;

 private:
  // The rest is the network thread's.
  SoupSession* session();
  void start(Flight* flight);
  void finish(Flight& flight, Result<http::Response> outcome);
  friend struct FlightSteps;

  SoupHttpClientOptions options_;
  http::Delivery delivery_;
  NetworkThread thread_;
  SoupCookieStorage cookies_;
  GObjectPtr<SoupSession> session_;
  std::set<Flight*> flights_;
  bool stopping_ = false;
};

}  // namespace platform::gtk
