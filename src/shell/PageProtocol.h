#pragma once
// How the store's pages speak to the shell, as three ordered tables: the
// navigation rules every address passes (the page's navigations and the
// loads the shell starts itself alike), the commands of the app's own
// scheme, and the alert texts that are commands. A row is a name, a match
// and the handler it runs; in each table the first row that matches wins,
// and its name goes into the log and the trace. Matching is pure: the main
// screen runs the handlers, after it has answered the engine.
//
// A new URL command is one row in urlCommandRows() and one handler method
// on mainView (docs/contributing.md).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/OutsideOpenPolicy.h"
#include "platform/URL.h"
#include "platform/Value.h"
#include "platform/web/Navigation.h"

class mainView;

namespace shell {

// The scheme of the app's own commands.
inline constexpr std::string_view kCommandScheme = "merovaostan";

// Who starts what the navigation rows judge. The engine asks for the page's
// navigations; the shell asks before it loads an address itself (the start
// page, home and logout, incoming and held addresses, pushed links) and
// before it loads a page's request for a new window in its one web view.
enum class Initiator { Page, Shell, Window };

// What a navigation row reads.
struct NavigationInputs {
  platform::URL url;  // as the engine serialised it
  platform::web::Frame targetFrame = platform::web::Frame::Unknown;
  std::optional<platform::URL> committed;  // the main frame's committed address
  std::string baseAddress;                 // the store's base address
  std::optional<std::string> logoutText;   // DF_IS_LOGOUT as text; nullopt when absent
  bool splashShown = false;                // the splash overlay still exists
  std::string appStorePrefix;              // where the App Store shows an app's page
  Initiator initiator = Initiator::Page;
};

// What a navigation row asks the main screen to run once the engine has its answer.
struct NavigationStep;
using NavigationHandler = void (mainView::*)(const NavigationStep&);
struct NavigationStep {
  std::string row;  // the row that asked
  NavigationHandler run = nullptr;
  std::string address;  // what the handler works on: the navigation's address, or what to open
  // Which schemes may leave: every listed one only when a store page asked.
  platform::OutsideSchemes schemes = platform::OutsideSchemes::WebOnly;
  platform::web::Frame frame = platform::web::Frame::Unknown;  // the frame a command targets
  // A row that decides nothing (the logout step) runs before the engine has
  // its answer: the logout page's load is under way when the navigation goes on.
  bool beforeAnswer = false;
  bool operator==(const NavigationStep&) const = default;
};

// Allow and Cancel decide; GoOn runs the row's step (before the answer) and lets the next rows be tried.
enum class Verdict { Allow, Cancel, GoOn };

using NavigationMatch = std::function<bool(const NavigationInputs&)>;

struct NavigationRow {
  std::string name;
  NavigationMatch matches;
  Verdict verdict = Verdict::Cancel;
  // The step the row asks for; empty for a row that only decides.
  std::function<NavigationStep(const NavigationInputs&)> step;
};

struct NavigationOutcome {
  platform::web::NavigationActionPolicy policy = platform::web::NavigationActionPolicy::Cancel;
  std::string rule;  // the row that decided
  // In the order the rows matched; they run after the decision was given.
  std::vector<NavigationStep> steps;
  bool operator==(const NavigationOutcome&) const = default;
};

// A command of the app's own scheme. The handler gets the whole address, so
// a command may read its query; the standard ones look only at the host.
struct URLCommandRow {
  std::string name;
  std::function<bool(const platform::URL&)> matches;
  std::function<void(mainView&, const platform::URL&)> run;
};

// An alert text that is a command. The handler gets the whole text; a row
// without one takes the alert and does nothing.
struct AlertRow {
  std::string name;
  std::function<bool(const std::string&)> matches;
  std::function<void(mainView&, const std::string&)> run;
};

// The three tables. Copies are cheap enough for one per main screen, so a
// test can hand a main screen the standard tables with a row of its own.
struct PageProtocol {
  std::vector<NavigationRow> navigation;
  std::vector<URLCommandRow> urlCommands;
  std::vector<AlertRow> alerts;

  // The shell's own rows.
  static PageProtocol standard();

  // The first navigation row that decides, with the steps of every row that matched up to it.
  NavigationOutcome decide(const NavigationInputs& in) const;
  // The first row that matches; nullptr when none does.
  const URLCommandRow* urlCommand(const platform::URL& url) const;
  const AlertRow* alertCommand(const std::string& text) const;
};

std::vector<NavigationRow> navigationRows();
std::vector<URLCommandRow> urlCommandRows();
std::vector<AlertRow> alertRows();

// Matches on the parsed address. Text tests are only for the markers the
// pages write into an address: case-sensitive, on the text as serialised.
NavigationMatch schemeIs(std::string scheme);
NavigationMatch schemeIn(std::vector<std::string> schemes);
NavigationMatch textContains(std::string marker);
NavigationMatch anyOf(std::vector<NavigationMatch> matches);
NavigationMatch allOf(std::vector<NavigationMatch> matches);
NavigationMatch initiatedBy(Initiator initiator);
std::function<bool(const platform::URL&)> hostIs(std::string host);
std::function<bool(const std::string&)> alertContains(std::string marker);

// The standard tables, for callers that judge without a main screen.
NavigationOutcome decideNavigation(const NavigationInputs& in);
// The name of the standard alert row the text matches; "" for an ordinary alert.
std::string readAlert(const std::string& text);

// The address whose store path the policy replaces by the home page.
std::string legacyHomeAddress(const std::string& baseAddress);

// Whether the main frame shows a page of the store's origin.
bool showsStorePage(const NavigationInputs& in);
// Whether the address itself is a page of the store's origin.
bool isStorePage(const NavigationInputs& in);

// What the hand-over's JSON may be before it is parsed.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
inline constexpr int kMaxHandOverDepth = 16;

// The hand-over's object: the text after its one marker; nullopt when the
// marker is not there exactly once or the rest is no usable object.
std::optional<platform::ValueMap> handOverObject(const std::string& text);

// The top-level object of a JSON text, its string and number fields as
// text; nullopt for text over the caps, that does not parse or is no object.
std::optional<platform::ValueMap> parseHandOver(const std::string& json);

}  // namespace shell
