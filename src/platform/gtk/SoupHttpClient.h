#pragma once
// The GTK backend's HTTP client: one libsoup 3 session on the GLib main
// context, made on the first request, with the shared cookie storage as a
// SoupCookieJarDB in the container. TLS verifies with the process's
// database, which holds the store's pin.
#include <libsoup/soup.h>

#include <set>
#include <string>

#include "platform/gtk/GObjectPtr.h"
#include "platform/http/HttpClient.h"

namespace platform::gtk {

struct SoupHttpClientOptions {
  std::string cookiesFile;  // <container>/Library/Cookies/cookies.sqlite
  std::size_t bodyLimit = 10 * 1024 * 1024;
};

// Cookies in a SQLite file that SoupCookieJarDB keeps; cookies without an
// expiry live in memory only. The file is opened on first use.
class SoupCookieStorage : public http::CookieStorage {
 public:
  explicit SoupCookieStorage(std::string file) : file_(std::move(file)) {}
  Status setCookie(const http::Cookie& cookie) override;
  std::vector<http::Cookie> cookiesForURL(const URL& url) override;
  std::vector<http::Cookie> allCookies() override;
  SoupCookieJar* jar();

 private:
  std::string file_;
  GObjectPtr<SoupCookieJar> jar_;
};

class SoupHttpClient : public http::HttpClient {
 public:
  SoupHttpClient(SoupHttpClientOptions options, MainQueue& main, BackgroundQueue& background);
  // Cancels what is in flight; those completions never run.
  ~SoupHttpClient() override;
  SoupHttpClient(const SoupHttpClient&) = delete;
  SoupHttpClient& operator=(const SoupHttpClient&) = delete;

  http::HttpTask send(http::Request request, http::Completion completion) override;
  http::CookieStorage& cookieStorage() override { return cookies_; }
  std::size_t bodyLimit() const override { return options_.bodyLimit; }

  struct Flight;

 private:
  SoupSession* session();
  void finish(Flight& flight, Result<http::Response> outcome);
  friend struct FlightSteps;

  SoupHttpClientOptions options_;
  SoupCookieStorage cookies_;
  GObjectPtr<SoupSession> session_;
  http::Delivery delivery_;
  std::set<Flight*> flights_;
};

}  // namespace platform::gtk
