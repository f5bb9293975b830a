#pragma once
// The web views' cookie store in WebKitGTK: the cookie manager of the
// network session (persistent: the SQLite file in the container).
#include "platform/gtk/web/WebKitSession.h"
#include "platform/web/HTTPCookieStore.h"

namespace platform::gtk {

class WebKitCookieStore : public web::HTTPCookieStore {
 public:
  WebKitCookieStore(WebKitSession& session, web::WebsiteDataStore store) : session_(session), store_(store) {}
  void setCookie(const http::Cookie& cookie, std::function<void(Status)> completion) override;
  void getAllCookies(std::function<void(std::vector<http::Cookie>)> completion) override;

 private:
  // Made on first use, with the session, so a run without cookies pays nothing.
  WebKitCookieManager* manager();
  WebKitSession& session_;
  web::WebsiteDataStore store_;
};

}  // namespace platform::gtk
