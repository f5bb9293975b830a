// The demo store's protocol pages against the app's own rules: every link
// on the page, as the shell would judge it, and together every rule.
#include "ProtocolPages.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Router.h"
#include "Settings.h"
#include "shell/PageProtocol.h"

namespace merova::store {
namespace {

constexpr const char* kBase = "https://127.0.0.1:8443";

// Collects the double-quoted href values in page order, duplicates included, in the form a browser
// would pass on: entities decoded and site paths made absolute.
std::vector<std::string> hrefs(const std::string& html) {
  std::vector<std::string> out;
  const std::regex href("href=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it) {
    std::string h = (*it)[1];
    // Each pass searches from the start again and shortens the text by four characters, so the
    // loop ends; "a=1&amp;b=2" becomes "a=1&b=2".
    for (auto at = h.find("&amp;"); at != std::string::npos; at = h.find("&amp;")) h.replace(at, 5, "&");
    if (!h.empty() && h[0] == '/') h = kBase + h;
    out.push_back(h);
  }
  return out;
}

TEST(ProtocolPages, TheProtocolPageUsesEveryRuleAndEveryCommand) {
  const auto protocol = shell::PageProtocol::standard();
  // Sets drop repeats and are compared whole below, so a rule that no link reaches fails the test,
  // and so does a rule that isn't expected.
  std::set<std::string> rules, commands;
  for (const auto& h : hrefs(protocolPage())) {
    auto url = platform::URL::parse(h);
    ASSERT_TRUE(url) << h;
    shell::NavigationInputs in{*url, platform::web::Frame::Main, platform::URL::parse(std::string(kBase) + "/estore/kr/ko"),
                               kBase, std::string("N"), true, "https://apps.apple.com/kr/app/"};
    const auto out = protocol.decide(in);
    rules.insert(out.rule);
    for (const auto& step : out.steps) {
      // The rows of the steps are collected along with the final rule, because a rule may show up
      // in either place.
      rules.insert(step.row);
      if (step.row != "url-command") continue;
      if (const auto* command = protocol.urlCommand(*url)) commands.insert(command->name);
    }
  }
  EXPECT_EQ(rules, (std::set<std::string>{"outside-page", "external-marker", "url-command", "logout-step",
                                          "legacy-home", "cn-app", "web", "other-scheme"}));
  EXPECT_EQ(commands, (std::set<std::string>{"setUID", "showPushSettingView", "loginAppleID"}));
  const std::string page = protocolPage();
  EXPECT_NE(page.find("target=\"_blank\""), std::string::npos);
  for (const char* id : {"plain-alert", "push-ok", "push-no", "confirm", "prompt"})
    EXPECT_NE(page.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
}

TEST(ProtocolPages, TheConsentButtonsAnswerWithTheTextsTheShellReads) {
  const std::string page = protocolPage();
  // The alert texts as the page's script writes them.
  for (const char* text : {"tarneth.PushOk", "tarneth.PushNo"}) {
    // The single quotes are part of the search, so the text must stand in the script as a complete
    // string literal.
    EXPECT_NE(page.find(std::string("'") + text + "'"), std::string::npos) << text;
  }
  // The same two texts go through the shell's reader, which ties the page's wording to the answers
  // it is turned into.
  EXPECT_EQ(shell::readAlert("tarneth.PushOk"), "push-on");
  EXPECT_EQ(shell::readAlert("tarneth.PushNo"), "push-off");
  EXPECT_NE(page.find("function pushConfirmPopupCall()"), std::string::npos);
}

TEST(ProtocolPages, TheLoginPageHandsOverWithTheMarkerAndSetsRememberMe) {
  const std::string page = loginPage();
  EXPECT_NE(page.find("alert('getUserInfoForOstanPromotion:' + JSON.stringify(member))"), std::string::npos);
  // The callback is passed for both success and failure, so the page goes on even when the request
  // fails.
  EXPECT_NE(page.find("fetch('" + std::string(kRememberPath) + "', {method: 'POST'}).then(handed, handed)"),
            std::string::npos);
  for (const char* field : {"userName:", "userId:", "memberId:"})
    EXPECT_NE(page.find(field), std::string::npos) << field;

  // The server's answer sets the cookie: stored before the page hands the member over.
  Settings settings;
  Router router;
  addProtocolRoutes(router, settings);
  const auto match = router.match("POST", kRememberPath);
  // The handler is dereferenced next, so a missing route has to stop the test first.
  ASSERT_EQ(match.kind, Router::Match::Kind::Found);
  const Response answer = (*match.handler)(Request{});
  EXPECT_EQ(answer.status, 204u);
  // The whole header list is compared, so an extra header fails too. Max-Age is in seconds: 30
  // days of 86,400 make 2,592,000.
  EXPECT_EQ(answer.headers, (HeaderList{{"Set-Cookie", "merovadfsKRRM=1; Path=/; Max-Age=2592000"}}));
}

}  // namespace
}  // namespace merova::store
