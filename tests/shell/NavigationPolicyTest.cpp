#include "shell/NavigationPolicy.h"

#include <gtest/gtest.h>

namespace {

using platform::URL;
using platform::web::Frame;
using platform::web::NavigationActionPolicy;
using shell::NavigationCommandKind;

shell::NavigationInputs inputs(const char* address, Frame frame = Frame::Main) {
  auto url = URL::parse(address);
  EXPECT_TRUE(url) << address;
  return {url.value_or(*URL::parse("about:blank")), frame, URL::parse("https://127.0.0.1:8443/estore/kr/ko"),
          "https://127.0.0.1:8443", std::string("N"), true};
}

TEST(NavigationPolicy, TheFirstMatchingRuleDecidesAndNamesItself) {
  struct Case {
    const char* url;
    NavigationActionPolicy policy;
    const char* rule;
  } cases[] = {
      {"https://127.0.0.1:8443/estore/kr/ko/product/1", NavigationActionPolicy::Allow, "web"},
      {"http://shop.example/", NavigationActionPolicy::Allow, "web"},
      {"HTTPS://127.0.0.1:8443/y", NavigationActionPolicy::Allow, "web"},
      {"https://elsewhere.example/logout/success", NavigationActionPolicy::Allow, "web"},
      {"tel:0212345678", NavigationActionPolicy::Cancel, "other-scheme"},
      {"mailto:help@merova.example", NavigationActionPolicy::Cancel, "other-scheme"},
      {"merovaostan://setUID", NavigationActionPolicy::Cancel, "other-scheme"},
      {"file:///etc/passwd", NavigationActionPolicy::Cancel, "other-scheme"},
      {"javascript:alert(1)", NavigationActionPolicy::Cancel, "other-scheme"},
      {"about:blank", NavigationActionPolicy::Cancel, "other-scheme"},
      {"httpx://127.0.0.1/", NavigationActionPolicy::Cancel, "other-scheme"},
  };
  for (const auto& c : cases) {
    const auto out = shell::decideNavigation(inputs(c.url));
    EXPECT_EQ(out.policy, c.policy) << c.url;
    EXPECT_EQ(out.rule, c.rule) << c.url;
    EXPECT_EQ(out.command.kind, NavigationCommandKind::None) << c.url;
  }
}

TEST(NavigationPolicy, TheSameInputsGiveTheSameOutcomeWhateverTheFrameAndState) {
  // Neither of today's rules reads the frame or the state: a change in them changes nothing.
  for (const char* url : {"https://127.0.0.1:8443/a", "tel:1"}) {
    const auto reference = shell::decideNavigation(inputs(url));
    for (Frame frame : {Frame::Sub, Frame::Unknown, Frame::NewWindow}) {
      EXPECT_EQ(shell::decideNavigation(inputs(url, frame)), reference) << url << " " << platform::web::name(frame);
    }
    auto in = inputs(url);
    in.logoutText = std::nullopt;
    in.splashShown = false;
    in.committed = std::nullopt;
    EXPECT_EQ(shell::decideNavigation(in), reference) << url;
  }
}

}  // namespace
