#pragma once
// Navigations to the application's command schemes, on one web view.
//
// WebKitGTK's navigation decision does not say which frame a navigation
// targets; its response decision does. So a command navigation is let on
// to a handler of ours that answers an empty response, that response is
// refused (the frame keeps its document: no error page, no history entry),
// and only then is the application asked, with the frame the command
// targets: Main or Sub, never Unknown. A command never loads, whatever the
// answer. The main frame's provisional load for a command is no page load:
// its start, failure and end are hidden from the application.
//
// What stays unknown: which frame started it. A foreign frame that may
// navigate the top frame (with a user gesture) targets Main.
#include <webkit/webkit.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/Navigation.h"

namespace platform::gtk {

class CommandNavigations {
 public:
  // Registers the schemes' handler on the view's web context, once per context.
  CommandNavigations(WebKitWebView* view, std::vector<std::string> schemes);

  bool isCommand(const char* uri) const;
  // A navigation action to a command: it goes on to our handler; the
  // application hears of it with its response.
  void hold(WebKitPolicyDecision* decision, std::string uri, web::NavigationAction action);
  // Any other navigation action: the next main-frame load is not a command's.
  void otherNavigation() { lastWasCommand_ = false; }
  // A response to a held command, refused here: the action as the
  // application is to be asked about it. Nullopt for any other response.
  std::optional<web::NavigationAction> answer(WebKitResponsePolicyDecision* response);

  // The main frame's load events that belong to a command: true to hide them.
  bool hidesLoadEvent(WebKitLoadEvent event);
  bool hidesLoadFailure() const { return inCommandLoad_; }

 private:
  std::vector<std::string> schemes_;
  // Held actions whose response has not come yet, oldest first, bounded:
  // a frame removed before its response never answers.
  struct Held {
    std::string uri;  // as WebKit wrote it
    web::NavigationAction action;
  };
  std::deque<Held> held_;
  bool lastWasCommand_ = false, inCommandLoad_ = false;
};

}  // namespace platform::gtk
