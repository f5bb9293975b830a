#include <gtest/gtest.h>

#include "app/Configuration.h"

namespace {

std::optional<std::string> (*noFile)(const std::string&) = [](const std::string&) -> std::optional<std::string> {
  return std::nullopt;
};

ConfigurationOutcome parse(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                           std::optional<std::string> (*reader)(const std::string&) = noFile) {
  ConfigurationSources s;
  s.args = std::move(args);
  s.env = std::move(env);
  s.env.emplace("HOME", "/home/u");
  s.readFile = reader;
  s.resourcesDir = "/res";
  return parseConfiguration(s);
}

TEST(Configuration, DefaultsFollowTheDesktopFolders) {
  auto o = parse({});
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run);
  const auto& c = o.configuration;
  EXPECT_EQ(c.site.baseUrl, "https://127.0.0.1:8443");
  EXPECT_EQ(c.platform.containerDir, "/home/u/.local/share/merova-shop");
  EXPECT_EQ(c.platform.keychainDir, "/home/u/.local/share/merova-keychain");
  EXPECT_EQ(c.platform.profile.screen, (platform::Size{375, 667}));
  EXPECT_EQ(c.platform.trustedHost, "127.0.0.1");
  EXPECT_TRUE(c.platform.singleInstance);
  EXPECT_FALSE(c.platform.quitAfterLoad);
}

TEST(Configuration, FlagsOverrideTheEnvironmentWhichOverridesTheFile) {
  auto reader = [](const std::string& path) -> std::optional<std::string> {
    if (path != "/home/u/.config/merova-shop/config.ini") return std::nullopt;
    return "# shop\n[store]\nbase-url = https://file.example:1\nscreen = 320x480\nos-version = 15.1\n";
  };
  auto o = parse({"--screen", "414x896", "--container=/tmp/c"}, {{"MEROVA_SCREEN", "390x844"},
                                                                 {"MEROVA_OS_VERSION", "17.2"}}, reader);
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
  const auto& c = o.configuration;
  EXPECT_EQ(c.site.baseUrl, "https://file.example:1");
  EXPECT_EQ(c.platform.profile.osVersion, "17.2");
  EXPECT_EQ(c.platform.profile.screen, (platform::Size{414, 896}));
  EXPECT_EQ(c.platform.containerDir, "/tmp/c");
  EXPECT_FALSE(c.platform.singleInstance);
  EXPECT_EQ(c.platform.trustedHost, "file.example");
}

TEST(Configuration, ValuesAreCheckedWithAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--base-url", "http://shop.example"}, "--base-url must be an https origin"},
      {{"--base-url", "https://shop.example/estore"}, "--base-url must be an https origin"},
      {{"--base-url", "https://user@shop.example"}, "--base-url must be an https origin"},
      {{"--screen", "375"}, "--screen must be WIDTHxHEIGHT"},
      {{"--screen", "0x667"}, "--screen must be WIDTHxHEIGHT"},
      {{"--safe-area", "1,2,3"}, "--safe-area must be four numbers"},
      {{"--quit-after-load=soon"}, "--quit-after-load must be a number"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--trace"}, "--trace needs FILE"},
      {{"stray"}, "unexpected argument"},
      {{"--config", "/nope.ini"}, "cannot read the config file /nope.ini"},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    EXPECT_EQ(o.kind, ConfigurationOutcome::Kind::Error) << c.args[0];
    EXPECT_EQ(o.message.find(c.message), 0u) << o.message;
  }
}

TEST(Configuration, TrailingSlashIsDroppedAndQuitAfterLoadTakesAnOptionalDelay) {
  auto o = parse({"--base-url", "https://shop.example:8443/", "--quit-after-load"});
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
  EXPECT_EQ(o.configuration.site.baseUrl, "https://shop.example:8443");
  EXPECT_EQ(o.configuration.platform.quitAfterLoad, 0.0);
  EXPECT_EQ(parse({"--quit-after-load=2.5"}).configuration.platform.quitAfterLoad, 2.5);
}

TEST(Configuration, UnknownConfigFileKeysNameTheLine) {
  auto reader = [](const std::string&) -> std::optional<std::string> { return "base-url = https://a.example\nbogus = 1\n"; };
  auto o = parse({}, {}, reader);
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Error);
  EXPECT_NE(o.message.find("config.ini:2: unknown setting \"bogus\""), std::string::npos) << o.message;
}

TEST(Configuration, HelpListsEveryOptionItParses) {
  EXPECT_EQ(parse({"--help"}).kind, ConfigurationOutcome::Kind::Help);
  const std::string help = helpText();
  for (const char* flag : {"--base-url", "--trust-cert", "--container", "--keychain-dir", "--screen", "--os-version",
                           "--trace", "--quit-after-load", "--screenshot", "--config", "--app-store-prefix"})
    EXPECT_NE(help.find(flag), std::string::npos) << flag;
}

}  // namespace
