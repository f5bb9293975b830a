/*
 * Sends HTTP requests through a libsoup session that lives on the network thread, with a cookie
 * jar saved to a JSON file. A request becomes a heap-allocated flight, posted to that thread and
 * carried from one async callback to the next until a single end point answers and frees it.
 * Session, jar and flight set are touched only there, so they need no locks; outside callers reach
 * them by posting or by a blocking run. Teardown cancels the flights, waits for them to come back,
 * then releases the session before the jar.
 */
#include "platform/gtk/http/SoupHttpClient.h"

#include "platform/gtk/http/SystemTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/gtk/http/CookieFile.h"

namespace platform::gtk {
namespace {

// Also bounds the overshoot: the body is measured after each chunk, so at most one chunk past the
// limit is held.
constexpr gsize kChunk = 64 * 1024;

// Error codes are numbered per domain, so the domain is compared first. A pair not listed falls
// through to Unknown, with GLib's message kept.
Error mapError(const GError* e) {
  const std::string message = e->message ? e->message : "";
  auto url = [&](int code) { return Error::url(code, message); };
  if (e->domain == G_IO_ERROR) {
    switch (e->code) {
      case G_IO_ERROR_CANCELLED: return url(url_error::Cancelled);
      case G_IO_ERROR_TIMED_OUT: return url(url_error::TimedOut);
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE: return url(url_error::CannotConnectToHost);
      case G_IO_ERROR_NETWORK_UNREACHABLE: return url(url_error::NotConnectedToInternet);
      case G_IO_ERROR_HOST_NOT_FOUND: return url(url_error::CannotFindHost);
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PARTIAL_INPUT: return url(url_error::NetworkConnectionLost);
      default: break;
    }
  } else if (e->domain == G_RESOLVER_ERROR) {
    return url(url_error::CannotFindHost);
  } else if (e->domain == G_TLS_ERROR) {
    if (e->code == G_TLS_ERROR_EOF) return url(url_error::NetworkConnectionLost);
    if (e->code == G_TLS_ERROR_BAD_CERTIFICATE) return url(url_error::ServerCertificateUntrusted);
  } else if (e->domain == SOUP_SESSION_ERROR) {
    if (e->code == SOUP_SESSION_ERROR_PARSING || e->code == SOUP_SESSION_ERROR_ENCODING)
      return url(url_error::BadServerResponse);
  }
  return url(url_error::Unknown);
}

Error overLimit(std::size_t limit) {
  return Error::url(url_error::DataLengthExceedsMaximum,
                    "the response body is larger than " + std::to_string(limit) + " bytes");
}

// Copies the fields; the caller still owns `c`. A cookie without an expiry leaves `expires` unset,
// which marks it as lasting for this process only. The cap keeps far dates within the clock's
// range.
http::Cookie cookieOf(SoupCookie* c) {
  http::Cookie out;
  out.name = soup_cookie_get_name(c);
  out.value = soup_cookie_get_value(c);
  out.domain = soup_cookie_get_domain(c);
  out.path = soup_cookie_get_path(c);
  if (GDateTime* expires = soup_cookie_get_expires(c))
    out.expires = std::chrono::system_clock::time_point(
        std::chrono::seconds(std::min<gint64>(g_date_time_to_unix(expires), cookie_file::kLatestExpiry)));
  out.secure = soup_cookie_get_secure(c);
  out.httpOnly = soup_cookie_get_http_only(c);
  return out;
}

// Takes over the list: both the links and the cookies are freed, so it must only get lists whose
// cookies the caller owns.
std::vector<http::Cookie> cookiesOf(GSList* list) {
  std::vector<http::Cookie> out;
  for (GSList* l = list; l; l = l->next) out.push_back(cookieOf(static_cast<SoupCookie*>(l->data)));
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  return out;
}

// Reverses sameSiteRule for its three names; any other text becomes Lax.
SoupSameSitePolicy sameSitePolicy(const std::string& rule) {
  if (rule == "None") return SOUP_SAME_SITE_POLICY_NONE;
  if (rule == "Strict") return SOUP_SAME_SITE_POLICY_STRICT;
  return SOUP_SAME_SITE_POLICY_LAX;
}

const char* sameSiteRule(SoupSameSitePolicy policy) {
  switch (policy) {
    case SOUP_SAME_SITE_POLICY_NONE: return "None";
    case SOUP_SAME_SITE_POLICY_STRICT: return "Strict";
    default: return "Lax";
  }
}

// The caller owns the result, and adding it to a jar hands it over. The -1 makes a session cookie
// until an expiry is set below. An empty rule leaves libsoup's default policy in place.
SoupCookie* soupCookieOf(const cookie_file::Entry& e) {
  const http::Cookie& cookie = e.cookie;
  SoupCookie* c = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                  cookie.path.empty() ? "/" : cookie.path.c_str(), -1);
  if (cookie.expires) {
    GDateTime* when = g_date_time_new_from_unix_utc(
        std::chrono::duration_cast<std::chrono::seconds>(cookie.expires->time_since_epoch()).count());
    soup_cookie_set_expires(c, when);
    g_date_time_unref(when);
  }
  soup_cookie_set_secure(c, cookie.secure);
  soup_cookie_set_http_only(c, cookie.httpOnly);
  if (!e.sameSite.empty()) soup_cookie_set_same_site_policy(c, sameSitePolicy(e.sameSite));
  return c;
}

// Whether something other than a regular file is at the path (a folder, a
// FIFO, a link): it is neither read nor written over.
bool plantedAt(const std::string& path) {
  struct stat st {};
  // lstat judges a link itself, not its target. A path with nothing there gives false, so a first
  // run is not mistaken for a blocked one.
  return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

// Call it on the network thread only: the jar is made on first use and is not locked. The file is
// loaded before the signal is connected, otherwise each cookie read back would queue a write of
// the same file.
SoupCookieJar* SoupCookieStorage::jar() {
  if (!jar_) {
    jar_ = GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_new());
    soup_cookie_jar_set_accept_policy(jar_.get(), SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
    load();
    g_signal_connect(jar_.get(), "changed",
                     G_CALLBACK(+[](SoupCookieJar*, SoupCookie* before, SoupCookie* after, gpointer self) {
                       // Cookies without an expiry are this process's only.
                       if ((before && soup_cookie_get_expires(before)) || (after && soup_cookie_get_expires(after)))
                         static_cast<SoupCookieStorage*>(self)->changed();
                     }),
                     this);
  }
  return jar_.get();
}

// Fills the jar, or decides that the file must not be touched. With `kept_` false, later saves are
// refused, so a file that could not be read or set aside is not overwritten by a nearly empty jar.
void SoupCookieStorage::load() {
  if (plantedAt(file_)) {
    platform::log("the cookie file " + file_ + " is not a regular file; cookies stay in memory");
    kept_ = false;
    return;
  }
  auto read = files::readRegular(file_, cookie_file::kMaxBytes);
  // A file over the cap is not a read failure here: it goes on as damaged and is moved aside
  // below.
  if (!read && !files::isTooLarge(read.error())) {
    platform::log("cannot read the cookie file: " + read.error().message + "; cookies stay in memory");
    kept_ = false;
    return;
  }
  // A read that succeeds without contents leads to the migration instead of the decoder.
  if (read && !read.value()) return migrate();
  const auto entries = read ? cookie_file::decode(*read.value()) : std::nullopt;
  if (!entries) {
    platform::log("the cookie file " + file_ + " is damaged; it is kept as " + file_ + ".corrupt");
    if (Status moved = files::moveAside(file_); !moved) {
      platform::log("cannot keep the damaged cookie file: " + moved.error().message);
      kept_ = false;
    }
    return;
  }
  const auto now = std::chrono::system_clock::now();
  // Cookies that expired while the program was not running are skipped, and the next save leaves
  // them out of the file.
  for (const auto& e : *entries)
    if (e.cookie.expires && *e.cookie.expires > now) soup_cookie_jar_add_cookie(jar_.get(), soupCookieOf(e));
}

// The SQLite database that earlier versions kept: its cookies move to the
// file, and it goes once they are written.
void SoupCookieStorage::migrate() {
  const std::string old = files::join(file_.substr(0, file_.find_last_of('/')), "cookies.sqlite");
  struct stat st {};
  if (::lstat(old.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // TRUE opens the database read-only, so copying cannot alter it.
  auto database = GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_db_new(old.c_str(), TRUE));
  GSList* all = soup_cookie_jar_all_cookies(database.get());
  for (GSList* l = all; l; l = l->next) soup_cookie_jar_add_cookie(jar_.get(), static_cast<SoupCookie*>(l->data));
  g_slist_free(all);  // the jar took each cookie
  // The database is closed before its files are unlinked.
  database.reset();
  // If the save fails the database stays, and the next start can migrate again because the new
  // file still does not exist.
  if (save()) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((old + suffix).c_str());
  }
}

// Runs on the network thread, inside the jar's signal. An answer that sets three lasting cookies
// signals three times, but only the first call posts a save; it runs after the current callback
// and writes all three.
void SoupCookieStorage::changed() {
  if (saveQueued_ || !kept_) return;
  // One write for the cookies of one answer.
  saveQueued_ = true;
  thread_.post([this] {
    saveQueued_ = false;
    // close() may have dropped the jar before this task runs; it has then already written what was
    // pending.
    if (jar_) save();
  });
}

// Writes the whole jar, not just the change, and returns true only when the file was written;
// migrate() relies on that before it deletes the database.
bool SoupCookieStorage::save() {
  if (!kept_) return false;
  std::vector<cookie_file::Entry> entries;
  GSList* all = soup_cookie_jar_all_cookies(jar_.get());
  for (GSList* l = all; l; l = l->next) {
    auto* c = static_cast<SoupCookie*>(l->data);
    if (!soup_cookie_get_expires(c)) continue;
    entries.push_back({cookieOf(c), sameSiteRule(soup_cookie_get_same_site_policy(c))});
  }
  g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  Status written = files::writeAtomically(file_, cookie_file::encode(entries));
  if (!written) platform::log("cannot write the cookie file: " + written.error().message);
  return written.ok();
}

// Must run on the network thread, after the session is released. A queued save may not get its
// turn before the loop ends, so it is done here.
void SoupCookieStorage::close() {
  if (jar_ && saveQueued_) save();
  saveQueued_ = false;
  jar_.reset();
}

// Blocks until the network thread has the cookie in the jar, so a request sent afterwards can
// already carry it.
Status SoupCookieStorage::setCookie(const http::Cookie& cookie) {
  if (cookie.name.empty() || cookie.domain.empty())
    return Error{ErrorDomain::Platform, EINVAL, "a cookie needs a name and a domain"};
  thread_.run([&] {
    SoupCookie* c = soupCookieOf({cookie, ""});
    // The storage is the app's own: its cookies go with every request to their host.
    soup_cookie_set_same_site_policy(c, SOUP_SAME_SITE_POLICY_NONE);
    soup_cookie_jar_add_cookie(jar(), c);
  });
  return {};
}

std::vector<http::Cookie> SoupCookieStorage::cookiesForURL(const URL& url) {
  GUri* uri = g_uri_parse(url.absoluteString().c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!uri) return {};
  std::vector<http::Cookie> out;
  // TRUE asks for the cookies as an HTTP request would send them, HttpOnly ones included. The run
  // blocks, so `uri` can be freed right after it.
  thread_.run([&] { out = cookiesOf(soup_cookie_jar_get_cookie_list(jar(), uri, TRUE)); });
  g_uri_unref(uri);
  return out;
}

std::vector<http::Cookie> SoupCookieStorage::allCookies() {
  std::vector<http::Cookie> out;
  thread_.run([&] { out = cookiesOf(soup_cookie_jar_all_cookies(jar())); });
  return out;
}

// One exchange on its way: owned by the chain of async calls on the network
// thread, freed at its end.
struct SoupHttpClient::Flight {
  // A plain pointer is enough: the client's destructor waits for the flights to end.
  SoupHttpClient* client;
  std::shared_ptr<http::Exchange> exchange;
  http::Request request;
  http::Completion completion;
  GObjectPtr<GCancellable> cancellable;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> body;
  http::Response response;
  // Holds a reference of its own while set; null means no timer or one already stopped.
  GSource* timer = nullptr;
  bool orphaned = false;  // the client is going: no answer is given
};

// The steps of a flight, as GLib calls them back.
struct FlightSteps {
  using Flight = SoupHttpClient::Flight;

  // The end of the chain: the answer (unless one was given already), then the flight goes.
  static void end(Flight* f, Result<http::Response> outcome) {
    stopTimer(f);
    f->client->flights_.erase(f);
    if (!f->orphaned) f->client->finish(*f, std::move(outcome));
    delete f;
  }

  static void stopTimer(Flight* f) {
    if (!f->timer) return;
    g_source_destroy(f->timer);
    g_source_unref(f->timer);
    f->timer = nullptr;
  }

  // Does not free the flight: a libsoup or stream call still holds the pointer and comes back as
  // cancelled, and that callback ends the chain.
  static gboolean timedOut(gpointer data) {
    auto* f = static_cast<Flight*>(data);
    // Answered now; the cancelled chain then only cleans up.
    if (!f->orphaned) f->client->finish(*f, Error::url(url_error::TimedOut, "The request timed out."));
    g_cancellable_cancel(f->cancellable.get());
    stopTimer(f);
    return G_SOURCE_REMOVE;
  }

  static void sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* f = static_cast<Flight*>(data);
    GError* raw = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &raw);
    GErrorPtr error(raw);
    // Only a transport failure ends here; a 404 or 500 is an ordinary response with its status and
    // body.
    if (!stream) return end(f, mapError(error.get()));
    f->body = GObjectPtr<GInputStream>::adopt(stream);
    SoupMessage* m = f->message.get();
    f->response.status = static_cast<int>(soup_message_get_status(m));
    SoupMessageHeaders* headers = soup_message_get_response_headers(m);
    SoupMessageHeadersIter it;
    const char *name = nullptr, *value = nullptr;
    soup_message_headers_iter_init(&it, headers);
    while (soup_message_headers_iter_next(&it, &name, &value)) f->response.headers.emplace_back(name, value);
    const std::size_t limit = f->client->bodyLimit();
    // A declared length past the limit fails before a byte is read.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)) > limit)
      return end(f, overLimit(limit));
    readMore(f);
  }

  static void readMore(Flight* f) {
    g_input_stream_read_bytes_async(f->body.get(), kChunk, G_PRIORITY_DEFAULT, f->cancellable.get(), read, f);
  }

  // Appends one chunk and asks for the next, so at most one read is pending per flight. An error
  // discards the part already received; an empty chunk marks the end of the body and delivers it.
  static void read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* f = static_cast<Flight*>(data);
    GError* raw = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &raw);
    GErrorPtr error(raw);
    if (!bytes) return end(f, mapError(error.get()));
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size > 0) f->response.body.append(chunk, size);
    g_bytes_unref(bytes);
    if (size == 0) return end(f, std::move(f->response));
    const std::size_t limit = f->client->bodyLimit();
    // A body of exactly the limit passes. With a limit of 100 KiB and full chunks, the first makes
    // 65536 bytes and reading goes on; the second makes 131072, over 102400, and the flight ends.
    if (f->response.body.size() > limit) {
      // Stop reading: the rest of the body never arrives.
      g_cancellable_cancel(f->cancellable.get());
      return end(f, overLimit(limit));
    }
    readMore(f);
  }
};

SoupHttpClient::SoupHttpClient(SoupHttpClientOptions options, MainQueue& main, BackgroundQueue& background)
    : options_(std::move(options)), delivery_(main, background), cookies_(options_.cookiesFile, thread_) {}

SoupHttpClient::~SoupHttpClient() {
  // The flights end on the thread as their cancelled calls come back, unanswered;
  // the session and the jar go there too, where they were made.
  thread_.stop(
      [this] {
        stopping_ = true;
        for (Flight* f : flights_) {
          f->orphaned = true;
          g_cancellable_cancel(f->cancellable.get());
        }
      },
      [this] { return flights_.empty(); },
      [this] {
        session_.reset();
        cookies_.close();
      });
}

// Network thread only: a libsoup session belongs to the thread that creates it, and its async
// calls answer on that thread's context.
SoupSession* SoupHttpClient::session() {
  if (!session_) {
    session_ = GObjectPtr<SoupSession>::adopt(soup_session_new());
    soup_session_set_tls_database(session_.get(), systemTrust());
    // Loaded on the main thread before this one started (GioExtensions.h).
    soup_session_set_proxy_resolver(session_.get(), g_proxy_resolver_get_default());
    soup_session_add_feature(session_.get(), SOUP_SESSION_FEATURE(cookies_.jar()));
  }
  return session_.get();
}

void SoupHttpClient::finish(Flight& f, Result<http::Response> outcome) {
  delivery_.finish(*f.exchange, f.request, f.completion, std::move(outcome));
}

// Can return before anything is sent: the flight is built on the calling thread and handed over
// whole. An unsupported scheme is answered through the same delivery as other outcomes, and the
// caller still gets a task.
http::HttpTask SoupHttpClient::send(http::Request request, http::Completion completion) {
  auto exchange = delivery_.begin(request, completion);
  const std::string& scheme = request.url.scheme();
  if (scheme != "http" && scheme != "https") {
    delivery_.finish(*exchange, request, completion,
                     Error::url(url_error::UnsupportedURL, "unsupported URL " + request.url.absoluteString()));
    return http::HttpTask(exchange);
  }
  // The values follow the order of Flight's fields, so a new field must be added in the same place
  // here.
  auto* f = new Flight{this, exchange, std::move(request), std::move(completion),
                       GObjectPtr<GCancellable>::adopt(g_cancellable_new()), {}, {}, {}, nullptr, false};
  // Any thread may cancel; the cancellable is the one thing that touches.
  exchange->stopWork = [cancellable = f->cancellable] { g_cancellable_cancel(cancellable.get()); };
  thread_.post([this, f] { start(f); });
  return http::HttpTask(exchange);
}

void SoupHttpClient::start(Flight* f) {
  // Inserted before anything can fail, because end() erases it and the destructor waits on this
  // set.
  flights_.insert(f);
  // Sent while the client was going: it ends at once, unanswered, before any session is made for it.
  if (stopping_) {
    f->orphaned = true;
    return FlightSteps::end(f, Error::url(url_error::Cancelled, "cancelled"));
  }
  SoupMessage* message = soup_message_new(f->request.method.c_str(), f->request.url.absoluteString().c_str());
  if (!message)
    return FlightSteps::end(
        f, Error::url(url_error::UnsupportedURL, "unsupported URL " + f->request.url.absoluteString()));
  f->message = GObjectPtr<SoupMessage>::adopt(message);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  for (const auto& [name, value] : f->request.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!f->request.body.empty()) {
    GBytes* body = g_bytes_new(f->request.body.data(), f->request.body.size());
    // The type is passed as null, so a Content-Type comes from the request's own headers appended
    // above. The message keeps its own reference to the bytes.
    soup_message_set_request_body_from_bytes(message, nullptr, body);
    g_bytes_unref(body);
  }
  // Zero or less means no time limit. Otherwise 2.5 seconds becomes 2500 ms, and the timer covers
  // the whole exchange, body included, since only the time-out itself or end() stops it.
  if (f->request.timeoutSeconds > 0) {
    f->timer = g_timeout_source_new(static_cast<guint>(std::llround(f->request.timeoutSeconds * 1000)));
    g_source_set_callback(f->timer, FlightSteps::timedOut, f, nullptr);
    g_source_attach(f->timer, g_main_context_get_thread_default());
  }
  soup_session_send_async(session(), message, G_PRIORITY_DEFAULT, f->cancellable.get(), FlightSteps::sent, f);
}

}  // namespace platform::gtk
