// Addresses of the app's own scheme opened from outside: they show the
// store page of the same host, path and query over https.
#include "app/AppDelegate.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Value.h"
#include "shell/mainView.h"

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

bool AppDelegate::openURL(platform::ui::Application&, const platform::URL& url,
                          const platform::ui::OpenURLOptions&) {
  const std::string name = "openURL";
  platform::log(">>>>>> " + name + " - url:" + url.absoluteString());
  platform::log(">>>>>> " + name + " - url recieved: " + url.absoluteString());
  platform::log(">>>>>> " + name + " - query string: " + platform::describe(url.query()));
  platform::log(">>>>>> " + name + " - host: " + url.host());
  platform::log(">>>>>> " + name + " - url path: " + url.path());
  // No store page needs a user name or password in its address; one that
  // carries them is neither loaded nor handed on (the log lines mask them).
  if (url.hasUserInfo()) {
    platform::log(">>>>>> openURL - refused, the address carries user-info");
    return true;
  }
  if (url.host().empty()) return true;

  const std::string address = replaceAll(url.absoluteString(), "merovaostan://", "https://");
  // The main screen's rules decide, as for every address it loads itself:
  // the shell has no address bar, so a page of another site goes to the browser.
  if (mainView && startPageSettled_) mainView->schemeReturnWebPage(address);
  else pendingAddress_.hold(address);
  return true;
}

bool AppDelegate::handleOpenURL(platform::ui::Application& application, const platform::URL& url) {
  return openURL(application, url, platform::ui::OpenURLOptions{});
}

// A load that replaces the start page before it has committed can stall
// WebKit's first navigation for good, so held addresses wait until then.
void AppDelegate::startPageSettled() {
  if (startPageSettled_) return;
  startPageSettled_ = true;
  openPendingAddress();
}

void AppDelegate::openPendingAddress() {
  if (auto address = pendingAddress_.take(); address && mainView) mainView->schemeReturnWebPage(*address);
}
