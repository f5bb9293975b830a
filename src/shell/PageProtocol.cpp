#include "shell/PageProtocol.h"

#include <nlohmann/json.hpp>

#include "platform/CappedJson.h"
#include "shell/mainView.h"

namespace shell {
namespace {

using platform::OutsideSchemes;
using platform::web::NavigationActionPolicy;

constexpr std::string_view kExternalMarker = "merovaostan.external:";
constexpr std::string_view kHandOver = "getUserInfoForOstanPromotion";
constexpr std::string_view kHandOverMarker = "getUserInfoForOstanPromotion:";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Where the marker is when the text holds it exactly once.
std::optional<std::size_t> onlyOccurrence(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos || text.find(marker, at + marker.size()) != std::string_view::npos)
    return std::nullopt;
  return at;
}

// One pass: erasing each marker in place would move the rest of the text once per marker.
std::string withoutMarker(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(kExternalMarker); at != std::string::npos; at = text.find(kExternalMarker, from)) {
    out.append(text, from, at - from);
    from = at + kExternalMarker.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

OutsideSchemes schemesFor(const NavigationInputs& in) {
  return showsStorePage(in) ? OutsideSchemes::Listed : OutsideSchemes::WebOnly;
}

// The match kinds that need more of the inputs than the address.
bool asksForAppStorePage(const NavigationInputs& in) {
  return !in.appStorePrefix.empty() && contains(in.url.absoluteString(), in.appStorePrefix);
}
// The legacy home is one fixed address, compared whole as the engine wrote it.
bool isLegacyHome(const NavigationInputs& in) { return in.url.absoluteString() == legacyHomeAddress(in.baseAddress); }
// An absent flag does not count as done.
bool logoutNotDone(const NavigationInputs& in) { return in.logoutText != std::optional<std::string>("Y"); }
bool always(const NavigationInputs&) { return true; }

// Steps: the row's handler on the navigation's own address, or on another one.
using Address = std::string (*)(const NavigationInputs&);
std::string ownAddress(const NavigationInputs& in) { return in.url.absoluteString(); }
std::string remainder(const NavigationInputs& in) { return withoutMarker(in.url.absoluteString()); }

std::function<NavigationStep(const NavigationInputs&)> runs(NavigationHandler handler) {
  return [handler](const NavigationInputs& in) { return NavigationStep{{}, handler, ownAddress(in)}; };
}
// What the shell would have loaded itself leaves as a web address, whoever is shown.
std::function<NavigationStep(const NavigationInputs&)> opensWebOnly(NavigationHandler handler) {
  return [handler](const NavigationInputs& in) {
    return NavigationStep{{}, handler, ownAddress(in), OutsideSchemes::WebOnly};
  };
}
// A step that may hand something to the desktop: what may leave depends on who asked.
std::function<NavigationStep(const NavigationInputs&)> opens(NavigationHandler handler, Address address = ownAddress) {
  return [handler, address](const NavigationInputs& in) {
    return NavigationStep{{}, handler, address(in), schemesFor(in)};
  };
}
// Commands count only while a store page is shown, and only for its main
// frame: an ad's or a payment form's frame inside the page may navigate
// itself, or a blank frame of its own, to a command address. Unknown counts:
// the desktop engine says Main or Sub for every command, so Unknown comes
// only from an engine that cannot tell at all.
NavigationStep urlCommandStep(const NavigationInputs& in) {
  using platform::web::Frame;
  const bool mainFrame = in.targetFrame == Frame::Main || in.targetFrame == Frame::Unknown;
  const NavigationHandler handler = !showsStorePage(in) ? &mainView::refuseURLCommand
                                    : mainFrame         ? &mainView::runURLCommand
                                                        : &mainView::refuseURLCommandFromFrame;
  return {{}, handler, ownAddress(in), OutsideSchemes::WebOnly, in.targetFrame};
}

template <typename Row, typename Input>
const Row* firstMatch(const std::vector<Row>& rows, const Input& input) {
  for (const Row& row : rows)
    if (row.matches(input)) return &row;
  return nullptr;
}

}  // namespace

// In order; the first row that decides wins. One line per row.
std::vector<NavigationRow> navigationRows() {
  const NavigationMatch web = schemeIn({"http", "https"});
  return {
      // What the shell loads itself: only the store's own pages. A loaded
      // page's navigations then pass the rows below like any other.
      {"shell-store-page", allOf({initiatedBy(Initiator::Shell), web, isStorePage}), Verdict::Allow, {}},
      {"shell-outside", allOf({initiatedBy(Initiator::Shell), web}), Verdict::Cancel,
       opensWebOnly(&mainView::openOutside)},
      // javascript:, data:, file:, the app's own commands: never run on the shell's behalf.
      {"shell-refused", initiatedBy(Initiator::Shell), Verdict::Cancel, runs(&mainView::refuseShellLoad)},
      // A page's request for a new window loads in the one web view only as
      // a web address; anything else is what the page's navigation to it would be.
      {"window-web", allOf({initiatedBy(Initiator::Window), web}), Verdict::Allow, {}},
      {"window-other-scheme", initiatedBy(Initiator::Window), Verdict::Cancel, opens(&mainView::openOtherScheme)},
      {"outside-page", anyOf({asksForAppStorePage, textContains("uiel=Desktop"), textContains("outbrws=Y")}),
       Verdict::Cancel, opens(&mainView::openOutside)},
      {"external-marker", textContains(std::string(kExternalMarker)), Verdict::Cancel,
       opens(&mainView::openOutside, remainder)},
      {"url-command", schemeIs(std::string(kCommandScheme)), Verdict::Cancel, urlCommandStep},
      {"logout-step", allOf({textContains("logout/success"), logoutNotDone}), Verdict::GoOn,
       runs(&mainView::logoutStep)},
      {"legacy-home", isLegacyHome, Verdict::Cancel, runs(&mainView::loadHome)},
      {"cn-app", textContains("goToCnApp"), Verdict::Cancel, opens(&mainView::goToCnApp)},
      {"web", web, Verdict::Allow, {}},
      {"other-scheme", always, Verdict::Cancel, opens(&mainView::openOtherScheme)},
  };
}

// By the address's host, exactly; the query and path are the command's own.
std::vector<URLCommandRow> urlCommandRows() {
  return {
      {"setUID", hostIs("setUID"), &mainView::setUIDCommand},
      {"showPushSettingView", hostIs("showPushSettingView"), &mainView::showPushSettingViewCommand},
      {"loginAppleID", hostIs("loginAppleID"), &mainView::loginAppleIDCommand},
  };
}

// In order: the hand-over marker wins over the consent answers.
std::vector<AlertRow> alertRows() {
  return {
      {"login-hand-over", [](const std::string& text) { return onlyOccurrence(text, kHandOverMarker).has_value(); },
       &mainView::handOverCommand},
      // Without its colon, or with it twice: taken, and nothing handed over.
      {"hand-over-ignored", alertContains(std::string(kHandOver)), {}},
      {"push-on", alertContains("tarneth.PushOk"), &mainView::pushOnCommand},
      {"push-off", alertContains("tarneth.Push"), &mainView::pushOffCommand},
  };
}

PageProtocol PageProtocol::standard() { return {navigationRows(), urlCommandRows(), alertRows()}; }

NavigationOutcome PageProtocol::decide(const NavigationInputs& in) const {
  NavigationOutcome out;
  for (const NavigationRow& row : navigation) {
    if (!row.matches(in)) continue;
    if (row.step) {
      out.steps.push_back(row.step(in));
      out.steps.back().row = row.name;
      out.steps.back().beforeAnswer = row.verdict == Verdict::GoOn;
    }
    if (row.verdict == Verdict::GoOn) continue;
    out.policy = row.verdict == Verdict::Allow ? NavigationActionPolicy::Allow : NavigationActionPolicy::Cancel;
    out.rule = row.name;
    return out;
  }
  out.rule = "none";  // the standard table's last row matches everything
  return out;
}

const URLCommandRow* PageProtocol::urlCommand(const platform::URL& url) const { return firstMatch(urlCommands, url); }
const AlertRow* PageProtocol::alertCommand(const std::string& text) const { return firstMatch(alerts, text); }

NavigationMatch schemeIs(std::string scheme) {
  return [scheme = std::move(scheme)](const NavigationInputs& in) { return in.url.scheme() == scheme; };
}
NavigationMatch schemeIn(std::vector<std::string> schemes) {
  return [schemes = std::move(schemes)](const NavigationInputs& in) {
    for (const auto& s : schemes)
      if (in.url.scheme() == s) return true;
    return false;
  };
}
NavigationMatch textContains(std::string marker) {
  return [marker = std::move(marker)](const NavigationInputs& in) { return contains(in.url.absoluteString(), marker); };
}
NavigationMatch anyOf(std::vector<NavigationMatch> matches) {
  return [matches = std::move(matches)](const NavigationInputs& in) {
    for (const auto& m : matches)
      if (m(in)) return true;
    return false;
  };
}
NavigationMatch allOf(std::vector<NavigationMatch> matches) {
  return [matches = std::move(matches)](const NavigationInputs& in) {
    for (const auto& m : matches)
      if (!m(in)) return false;
    return true;
  };
}
NavigationMatch initiatedBy(Initiator initiator) {
  return [initiator](const NavigationInputs& in) { return in.initiator == initiator; };
}
std::function<bool(const platform::URL&)> hostIs(std::string host) {
  return [host = std::move(host)](const platform::URL& url) { return url.host() == host; };
}
std::function<bool(const std::string&)> alertContains(std::string marker) {
  return [marker = std::move(marker)](const std::string& text) { return contains(text, marker); };
}

NavigationOutcome decideNavigation(const NavigationInputs& in) {
  static const PageProtocol standardProtocol = PageProtocol::standard();
  return standardProtocol.decide(in);
}

std::string readAlert(const std::string& text) {
  static const PageProtocol standardProtocol = PageProtocol::standard();
  const AlertRow* row = standardProtocol.alertCommand(text);
  return row ? row->name : std::string();
}

std::string legacyHomeAddress(const std::string& baseAddress) { return baseAddress + "/estore/kr/ko/?uiel=Mobile"; }

bool showsStorePage(const NavigationInputs& in) {
  auto base = platform::URL::parse(in.baseAddress);
  return in.committed && base && in.committed->sameOrigin(*base);
}

bool isStorePage(const NavigationInputs& in) {
  auto base = platform::URL::parse(in.baseAddress);
  return base && in.url.sameOrigin(*base);
}

std::optional<platform::ValueMap> handOverObject(const std::string& text) {
  const auto at = onlyOccurrence(text, kHandOverMarker);
  if (!at) return std::nullopt;
  return parseHandOver(text.substr(*at + kHandOverMarker.size()));
}

std::optional<platform::ValueMap> parseHandOver(const std::string& json) {
  const auto parsed = platform::json::parseCapped(json, kMaxHandOverBytes, kMaxHandOverDepth);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  platform::ValueMap out;
  for (const auto& [key, value] : parsed->items()) {
    if (value.is_string()) out[key] = value.get<std::string>();
    else if (value.is_number()) out[key] = value.dump();
  }
  return out;
}

}  // namespace shell
