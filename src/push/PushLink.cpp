/*
 * Works out the texts for an arriving push without touching a screen or the network: a log line
 * for the application state, the link to open and the words of a fallback alert. The three
 * functions share no state and do not call one another. Absent input yields nullopt or a default
 * text.
 */
#include "push/PushLink.h"

#include "platform/URL.h"

namespace push {

namespace {

const std::string* stringEntry(const platform::ValueMap& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second.asString();
}

const platform::ValueMap* mapEntry(const platform::ValueMap& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second.asMap();
}

}  // namespace

std::string applicationStateLine(const std::string& operation, platform::ui::ApplicationState state) {
  const char* name = "UIApplicationUnknown";
  switch (state) {
    case platform::ui::ApplicationState::Active: name = "UIApplicationStateActive"; break;
    case platform::ui::ApplicationState::Inactive: name = "UIApplicationStateInactive"; break;
    case platform::ui::ApplicationState::Background: name = "UIApplicationStateBackground"; break;
  }
  return ">>>>>> " + operation + " - applicationState = " + name;
}

std::optional<std::string> prepareLink(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  const auto url = platform::URL::parse(*link);
  if (!url) return std::nullopt;
  // The parsed text is kept as written, so the parts around the query are cut at their known lengths.
  const std::string& text = url->absoluteString();
  // The added 1 stands for the "#" or "?" that the parts leave out. For a link ending in
  // "?x=1#top" both lengths are 4, so the last 8 characters go and the result ends in
  // "?x=1&isAppConnect=Y#top".
  const std::size_t fragmentLength = url->fragment() ? url->fragment()->size() + 1 : 0;
  const std::size_t queryLength = url->query() ? url->query()->size() + 1 : 0;
  const std::string front = text.substr(0, text.size() - fragmentLength - queryLength);
  const std::string query = url->query() ? *url->query() + "&isAppConnect=Y" : "isAppConnect=Y";
  return front + "?" + query + (url->fragment() ? "#" + *url->fragment() : "");
}

AlertText fallbackAlert(const std::optional<platform::ValueMap>& payload) {
  AlertText out{"[Push Message]", std::nullopt};
  if (!payload) return out;
  const platform::ValueMap* aps = mapEntry(*payload, "aps");
  if (!aps) return out;
  if (const std::string* text = stringEntry(*aps, "alert")) {
    out.message = *text;
  } else if (const platform::ValueMap* alert = mapEntry(*aps, "alert")) {
    // Each part is taken on its own: a dictionary with only a "body" keeps the title "[Push
    // Message]", and one with only a "title" leaves the message unset.
    if (const std::string* title = stringEntry(*alert, "title")) out.title = *title;
    if (const std::string* body = stringEntry(*alert, "body")) out.message = *body;
  }
  return out;
}

}  // namespace push
