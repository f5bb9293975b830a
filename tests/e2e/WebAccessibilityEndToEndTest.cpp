// The shop page as a screen reader reads it over AT-SPI. WebKit's web process
// serves each page's tree on the accessibility bus itself; it appears under
// the app's window only where the engine hands it to GTK's socket for remote
// trees (GtkAtSpiSocket), which a WebKitGTK built against a GTK older than
// 4.14 leaves out. docs/accessibility.md has the whole story.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <regex>
#include <thread>

#include "AccessibilityBus.h"
#include "AppProcess.h"
#include "Catalog.h"
#include "StoreEndToEnd.h"

namespace {

const std::string kStart = "/estore/kr/ko";

// The text of each heading element of `html`, inner tags left out.
std::vector<std::string> headingsIn(const std::string& html) {
  static const std::regex heading("<h([1-6])[^>]*>([\\s\\S]*?)</h\\1>");
  static const std::regex tag("<[^>]*>");
  std::vector<std::string> out;
  for (std::sregex_iterator it(html.begin(), html.end(), heading), end; it != end; ++it)
    out.push_back(std::regex_replace((*it)[2].str(), tag, ""));
  return out;
}

std::string titleOf(const std::string& html) {
  std::smatch m;
  static const std::regex title("<title>([^<]*)</title>");
  return std::regex_search(html, m, title) ? m[1].str() : "";
}

bool has(const std::vector<AccessibleNode>& tree, unsigned role, const std::function<bool(const std::string&)>& name) {
  return std::any_of(tree.begin(), tree.end(), [&](const AccessibleNode& n) { return n.role == role && name(n.name); });
}

class WebAccessibilityEndToEnd : public StoreEndToEnd {};

TEST_F(WebAccessibilityEndToEnd, TheStartPageIsReadByRoleAndNameAndIsUnderTheWindowWhereTheEngineEmbedsIt) {
  // What the page says, from the store itself.
  auto page = client->send("GET", kStart);
  ASSERT_EQ(page.status, 200u) << page.error;
  const std::string title = titleOf(page.body);
  const std::vector<std::string> headings = headingsIn(page.body);
  ASSERT_FALSE(title.empty());
  ASSERT_FALSE(headings.empty());

  AppProcess app(appArgs("a"), dir.path() + "/a.trace.jsonl");
  ASSERT_FALSE(
      app.waitFor("load", {{"phase", "finished"}, {"url", base() + kStart + "?uiel=Mobile&isAppConnect=Y"}}).is_null())
      << app.finish(SIGKILL).stderrText;

  AccessibilityBus bus;
  ASSERT_TRUE(bus.connected()) << bus.error();
  // The web process registers the page's root with its first document; wait for the loaded one.
  AccessibleRef root;
  std::vector<AccessibleNode> tree;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (root.path.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const AccessibleRef& candidate : bus.webRoots()) {
      std::vector<AccessibleNode> nodes = bus.subtree(candidate);
      if (has(nodes, atspi_role::kDocumentWeb, [&](const std::string& n) { return n == title; })) {
        root = candidate;
        tree = std::move(nodes);
        break;
      }
    }
    if (root.path.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_FALSE(root.path.empty()) << "no page tree on the accessibility bus has the document \"" << title << "\" ("
                                  << bus.error() << ")\n"
                                  << app.finish(SIGKILL).stderrText;

  for (const std::string& heading : headings)
    EXPECT_TRUE(has(tree, atspi_role::kHeading, [&](const std::string& n) { return n == heading; })) << heading;
  for (const merova::store::Product& product : merova::store::catalog())
    EXPECT_TRUE(has(tree, atspi_role::kLink, [&](const std::string& n) {
      return n.find(product.name) != std::string::npos;
    })) << product.name;

  // From the registry down: the app's window holds the page's root only if the engine embeds it.
  std::vector<AccessibleRef> apps = bus.applicationsOf(app.pid());
  ASSERT_EQ(apps.size(), 1u) << bus.error();
  std::vector<AccessibleNode> window = bus.subtree(apps[0]);
  const bool underWindow =
      std::any_of(window.begin(), window.end(), [&](const AccessibleNode& n) { return n.ref.path == root.path; });
  const bool engineEmbeds = libraryNamesSymbol(MEROVA_WEBKIT_LIBRARY, "gtk_at_spi_socket_new");
  EXPECT_EQ(underWindow, engineEmbeds) << MEROVA_WEBKIT_LIBRARY;
  // Where it is not, no one has told the page's root where it sits: its parent is the null object.
  if (!engineEmbeds) {
    EXPECT_EQ(bus.parent(root).path, "/org/a11y/atspi/null");
  }

  AppRun r = app.finish(SIGTERM);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
}

}  // namespace
