#pragma once
// The GTK backend's HTTP client: one libsoup 3 session on a thread and
// main context of its own, both made on first use, with the shared cookie
// storage as a SoupCookieJarDB in the container. Connections, handshakes and
// answers move on while the UI thread is busy (a start's first frame, a
// page's layout). TLS verifies with the process's database, which holds the
// store's pin.
#include <libsoup/soup.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/gtk/GObjectPtr.h"
#include "platform/http/HttpClient.h"

namespace platform::gtk {

struct SoupHttpClientOptions {
  std::string cookiesFile;  // <container>/Library/Cookies/cookies.sqlite
  std::size_t bodyLimit = 10 * 1024 * 1024;
};

// The client's own thread, with its main context; started on first use.
class NetworkThread {
 public:
  ~NetworkThread();  // stops the thread: call stop() first to let work end
  GMainContext* context();
  // Runs the task on the thread, later.
  void post(std::function<void()> task);
  // Runs the task on the thread and waits for it.
  void run(const std::function<void()>& task);
  // Runs `last` on the thread, waits there until `drained` holds (2 s at most),
  // runs `cleanup`, ends the loop and joins. Nothing may be posted after.
  void stop(std::function<void()> last, std::function<bool()> drained, std::function<void()> cleanup);

 private:
  void start();
  std::mutex mutex_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

// Cookies in a SQLite file that SoupCookieJarDB keeps; cookies without an
// expiry live in memory only. The file is opened on first use. The jar lives
// on the network thread; calls from elsewhere wait for it there.
class SoupCookieStorage : public http::CookieStorage {
 public:
  SoupCookieStorage(std::string file, NetworkThread& thread) : file_(std::move(file)), thread_(thread) {}
  Status setCookie(const http::Cookie& cookie) override;
  std::vector<http::Cookie> cookiesForURL(const URL& url) override;
  std::vector<http::Cookie> allCookies() override;
  // On the network thread only.
  SoupCookieJar* jar();
  void close() { jar_.reset(); }

 private:
  std::string file_;
  NetworkThread& thread_;
  GObjectPtr<SoupCookieJar> jar_;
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
