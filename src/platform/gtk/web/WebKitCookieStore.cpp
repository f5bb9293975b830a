/*
 * Translates cookies between http::Cookie and libsoup's SoupCookie and passes them through the
 * cookie manager of the session that belongs to store_. Both operations are asynchronous: the
 * completion moves into a heap-allocated Pending, travels through WebKit as the callback's user
 * data, and is taken back there by a unique_ptr. A failed write reaches the caller as a Status,
 * while a failed read is only logged and the caller gets an empty list.
 */
#include "platform/gtk/web/WebKitCookieStore.h"

#include <libsoup/soup.h>

#include <memory>

#include "platform/Log.h"
#include "platform/Platform.h"

namespace platform::gtk {
namespace {

// Owns a completion between the call and its callback, because a C callback carries just one
// pointer.
template <typename F>
struct Pending {
  F completion;
};

http::Cookie fromSoup(SoupCookie* c) {
  http::Cookie out;
  out.name = soup_cookie_get_name(c);
  out.value = soup_cookie_get_value(c);
  out.domain = soup_cookie_get_domain(c);
  out.path = soup_cookie_get_path(c) ? soup_cookie_get_path(c) : "/";
  // A cookie without an expiry is a session cookie, and out.expires stays empty for it.
  if (GDateTime* expires = soup_cookie_get_expires(c))
    out.expires = std::chrono::system_clock::time_point(std::chrono::seconds(g_date_time_to_unix(expires)));
  out.secure = soup_cookie_get_secure(c);
  out.httpOnly = soup_cookie_get_http_only(c);
  return out;
}

}  // namespace

WebKitCookieManager* WebKitCookieStore::manager() {
  return webkit_network_session_get_cookie_manager(session_.networkSession(store_));
}

void WebKitCookieStore::setCookie(const http::Cookie& cookie, std::function<void(Status)> completion) {
  using P = Pending<std::function<void(Status)>>;
  if (cookie.name.empty() || cookie.domain.empty()) {
    // Posted to the main queue rather than called from inside setCookie, so a caller need not
    // expect its completion before the call returns.
    mainQueue().post([completion = std::move(completion)] {
      if (completion) completion(Error::url(url_error::BadURL, "a cookie needs a name and a domain"));
    });
    return;
  }
  // A max-age of -1 makes a session cookie; the block below gives it a date if there is one.
  SoupCookie* c = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                  cookie.path.c_str(), -1);
  if (cookie.expires) {
    // Fractions of a second are cut off: an expiry 100.9 seconds after the epoch is stored as 100.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(cookie.expires->time_since_epoch()).count();
    GDateTime* when = g_date_time_new_from_unix_utc(secs);
    soup_cookie_set_expires(c, when);
    g_date_time_unref(when);
  }
  soup_cookie_set_secure(c, cookie.secure);
  soup_cookie_set_http_only(c, cookie.httpOnly);
  webkit_cookie_manager_add_cookie(
      manager(), c, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<P> pending(static_cast<P*>(data));
        GError* error = nullptr;
        Status status;
        if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
          status = Error{ErrorDomain::Platform, error ? error->code : -1,
                         std::string("cookie not stored: ") + (error ? error->message : "")};
          g_clear_error(&error);
        }
        if (pending->completion) pending->completion(status);
      },
      new P{std::move(completion)});
  // The manager takes no ownership of the cookie, so it is freed here without waiting for the
  // callback.
  soup_cookie_free(c);
}

void WebKitCookieStore::getAllCookies(std::function<void(std::vector<http::Cookie>)> completion) {
  using P = Pending<std::function<void(std::vector<http::Cookie>)>>;
  webkit_cookie_manager_get_all_cookies(
      manager(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<P> pending(static_cast<P*>(data));
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        std::vector<http::Cookie> out;
        if (error) {
          log(std::string("web view cookies not read: ") + error->message);
          g_clear_error(&error);
        }
        const auto now = std::chrono::system_clock::now();
        for (GList* l = list; l; l = l->next) {
          http::Cookie c = fromSoup(static_cast<SoupCookie*>(l->data));
          // An expiry equal to now already counts as past: at second 100, a cookie expiring at 100
          // is left out and one expiring at 101 is kept.
          if (!c.expires || *c.expires > now) out.push_back(std::move(c));
        }
        // The list and its cookies belong to the callback; a null list, as after an error, is fine
        // here.
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        if (pending->completion) pending->completion(std::move(out));
      },
      new P{std::move(completion)});
}

}  // namespace platform::gtk
