/*
 * Builds the shell's cookies from globalInfo and hands them to the web view's persistent store,
 * counting the replies down to one completion. The remember-me test goes the other way: it reads
 * the shared HTTP storage at once, then the web view's store through a callback, and joins the two
 * results. Both paths finish asynchronously, so their callbacks own what they need.
 */
#include "shell/Cookies.h"

#include <charconv>
#include <memory>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/http/HttpClient.h"
#include "platform/web/HTTPCookieStore.h"

using platform::http::Cookie;

namespace shell {
namespace {

constexpr const char* kRememberMe = "merovadfsKRRM";

// All at once, in order: the start page waits for them, and five round
// trips to the web view's cookie store one after another are its time.
void installAll(const std::vector<Cookie>& cookies, std::function<void()> done) {
  // Shared by the callbacks, which may run after this function has returned. The count is a plain
  // integer, so the callbacks must not run concurrently.
  auto left = std::make_shared<size_t>(cookies.size());
  auto finished = std::make_shared<std::function<void()>>(std::move(done));
  // Without cookies no callback would ever bring the count to zero, so the completion has to run
  // here.
  if (cookies.empty() && *finished) return (*finished)();
  for (const Cookie& cookie : cookies)
    platform::web::httpCookieStore(platform::web::WebsiteDataStore::DefaultPersistent)
        .setCookie(cookie, [left, finished](platform::Status status) {
          // Whatever the store said: a refusal is only logged.
          if (!status) platform::log(">>>>>> setCookieForIsAppConnect - " + status.error().describe());
          // The count goes down after a refusal too; otherwise one refused cookie would keep the
          // completion from ever running.
          if (--*left == 0 && *finished) (*finished)();
        });
}

bool holdsRememberMe(const std::vector<Cookie>& cookies, const platform::URL& home) {
  // Read once, so that the whole list is judged against the same instant.
  const auto now = platform::clock().now();
  for (const auto& c : cookies)
    if (c.name == kRememberMe && platform::http::cookieApplies(c, home, now)) return true;
  return false;
}

}  // namespace

std::string iOSVersionText(const std::string& systemVersion) {
  size_t start = systemVersion.find_first_not_of(" \t\n");
  if (start == std::string::npos) return "0";
  float value = 0;
  const char* first = systemVersion.data() + start;
  const char* last = systemVersion.data() + systemVersion.size();
  // from_chars takes a minus sign but no plus, so a leading plus is skipped by hand.
  if (*first == '+') ++first;
  // Parsing stops at the first character that cannot belong to the number: in "17.4.1" that is the
  // second dot, and the rest is ignored.
  auto parsed = std::from_chars(first, last, value, std::chars_format::fixed);
  if (parsed.ec != std::errc()) value = 0;
  char out[32];
  auto written = std::to_chars(out, out + sizeof out, value);
  // to_chars writes no terminating null; written.ptr marks the end of the text.
  return std::string(out, written.ptr);
}

Cookie createCookie(const globalInfo& info, const std::string& name, const std::string& value,
                    const std::string& path, const std::string& /*version: plain cookies only*/) {
  Cookie c;
  c.name = name;
  c.value = value;
  auto base = platform::URL::parse(info.cookieDomain());
  // A setting that does not parse as an address is used as the domain as it stands.
  c.domain = base ? base->host() : info.cookieDomain();
  c.path = path;
  c.expires = platform::clock().now() + std::chrono::seconds(kCookieLifetimeSeconds);
  return c;
}

std::vector<Cookie> shellCookies(const globalInfo& info) {
  return {
      createCookie(info, "isAppConnect", "Y", "/", "0"),
      createCookie(info, "lastAppVersion", platform::mainBundle().buildVersion(), "/", "0"),
      createCookie(info, "osName", "ios", "/", "0"),
      createCookie(info, "appleLogin", "Y", "/", "0"),
      createCookie(info, "iOSVersion", iOSVersionText(platform::device().systemVersion()), "/", "0"),
  };
}

void setCookieForIsAppConnect(const globalInfo& info, std::function<void()> done) {
  // The capture builds the cookies before the post, so `info` need not outlive this call. The
  // lambda is mutable because `done` is moved out of it.
  platform::mainQueue().post(
      [cookies = shellCookies(info), done = std::move(done)]() mutable { installAll(cookies, std::move(done)); });
}

void hasRememberMeCookie(const globalInfo& info, std::function<void(bool)> answer) {
  auto home = platform::URL::parse(info.endpoint("home").value_or(""));
  if (!home) {
    // Posted rather than called directly, so `answer` does not run inside this call.
    platform::mainQueue().post([answer = std::move(answer)] { answer(false); });
    return;
  }
  const bool inShared = holdsRememberMe(platform::httpClient().cookieStorage().cookiesForURL(*home), *home);
  platform::web::httpCookieStore(platform::web::WebsiteDataStore::DefaultPersistent)
      .getAllCookies([inShared, home = *home, answer = std::move(answer)](std::vector<Cookie> cookies) {
        // getAllCookies takes no address, so holdsRememberMe has to test each cookie against the
        // home address, which the callback keeps as its own copy.
        answer(inShared || holdsRememberMe(cookies, home));
      });
}

}  // namespace shell
