// The store's pages as a visitor finds them: every page leads to the login
// page, and every page can show a note.
#include "Pages.h"

#include <gtest/gtest.h>

#include "ProtocolPages.h"

namespace merova::store {
namespace {

TEST(Pages, EveryPageLinksToTheLoginPageFromItsHeaderAndCanShowANote) {
  // One product is enough for the product page, but front() needs the catalogue to hold at least
  // one.
  const Product& product = catalog().front();
  struct Case {
    const char* name;
    std::string html;
  } cases[] = {
      {"home", homePage(catalog(), std::nullopt)}, {"product", productPage(product)},
      {"protocol", protocolPage()},                {"login", loginPage()},
      {"logout success", logoutSuccessPage()},     {"logout", logoutPage()},
      {"not found", notFoundPage()},               {"error", errorPage(405, "x")},
      {"hop", hopPage(1, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = c.html.find("<header"), end = c.html.find("</header>");
    // A missing tag ends the test here, because substr would throw if start were npos.
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string header = c.html.substr(start, end - start);
    // The search runs in the cut-out header alone, so a login link further down the page can't
    // satisfy it.
    EXPECT_NE(header.find("href=\"" + std::string(kLoginPath) + "\""), std::string::npos) << header;
    EXPECT_NE(c.html.find("<div id=\"note\""), std::string::npos);
    EXPECT_NE(c.html.find("function showNote(text)"), std::string::npos);
  }
}

TEST(Pages, AHopGoesOnToTheNextUntilTheLast) {
  // The first number is the hop and the second the total: 1 of 3 goes to 2/3, 2 of 3 to 3/3, and 3
  // of 3 sets no location.href.
  EXPECT_NE(hopPage(1, 3).find("location.href = '/estore/kr/ko/hop/2/3'"), std::string::npos);
  EXPECT_NE(hopPage(2, 3).find("/hop/3/3'"), std::string::npos);
  EXPECT_EQ(hopPage(3, 3).find("location.href"), std::string::npos);
}

}  // namespace
}  // namespace merova::store
