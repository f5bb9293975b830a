#include "platform/gtk/web/CommandNavigations.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::gtk {
namespace {

constexpr std::size_t kMaxHeld = 16;

// An empty answer: the response decision that follows says which frame asked.
void answerEmpty(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, 0);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

void registerOnce(WebKitWebContext* context, const std::string& scheme) {
  const std::string key = "merova-command-scheme:" + scheme;
  if (g_object_get_data(G_OBJECT(context), key.c_str())) return;
  g_object_set_data(G_OBJECT(context), key.c_str(), GINT_TO_POINTER(1));
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answerEmpty, nullptr, nullptr);
  // Else a frame of an https page may not navigate to it (mixed content),
  // and its command would never be heard of, not even to be refused.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

}  // namespace

CommandNavigations::CommandNavigations(WebKitWebView* view, std::vector<std::string> schemes)
    : schemes_(std::move(schemes)) {
  for (const auto& scheme : schemes_) registerOnce(webkit_web_view_get_context(view), scheme);
}

bool CommandNavigations::isCommand(const char* uri) const {
  if (!uri) return false;
  const char* colon = std::strchr(uri, ':');
  if (!colon) return false;
  const std::string scheme(uri, colon);
  return std::any_of(schemes_.begin(), schemes_.end(),
                     [&](const std::string& s) { return g_ascii_strcasecmp(s.c_str(), scheme.c_str()) == 0; });
}

void CommandNavigations::hold(WebKitPolicyDecision* decision, std::string uri, web::NavigationAction action) {
  if (held_.size() == kMaxHeld) held_.pop_front();
  held_.push_back({std::move(uri), std::move(action)});
  lastWasCommand_ = true;
  webkit_policy_decision_use(decision);
}

std::optional<web::NavigationAction> CommandNavigations::answer(WebKitResponsePolicyDecision* response) {
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!isCommand(uri)) return std::nullopt;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(response));
  const web::Frame frame =
      webkit_response_policy_decision_is_main_frame_main_resource(response) ? web::Frame::Main : web::Frame::Sub;
  auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.uri == uri; });
  if (it == held_.end()) {
    // A redirect to a command, or one held so long ago that it was dropped.
    auto url = URL::parse(uri);
    if (!url) return std::nullopt;
    return web::NavigationAction{web::URLRequest(*url), frame, web::NavigationType::Other};
  }
  web::NavigationAction action = std::move(it->action);
  held_.erase(it);
  // A subframe's command starts no main-frame load.
  if (held_.empty()) lastWasCommand_ = false;
  action.targetFrame = frame;
  return action;
}

bool CommandNavigations::hidesLoadEvent(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      inCommandLoad_ = std::exchange(lastWasCommand_, false);
      return inCommandLoad_;
    case WEBKIT_LOAD_REDIRECTED:
      return inCommandLoad_;
    case WEBKIT_LOAD_COMMITTED:
      // A command never commits: a page that does took its place.
      inCommandLoad_ = false;
      return false;
    case WEBKIT_LOAD_FINISHED:
      return std::exchange(inCommandLoad_, false);
  }
  return false;
}

}  // namespace platform::gtk
