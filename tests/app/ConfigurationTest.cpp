/*
 * Tests how the settings are put together from flags, environment variables, the config file and
 * the defaults. Each test goes through the fixture's parse(), which swaps in a controlled
 * environment, runs parseConfiguration on the given arguments and puts the old environment back
 * before the outcome is looked at. A config file is written beforehand with writeConfig(), under a
 * home inside the test's temporary folder, and it stays there for later parses of the same test
 * until it is overwritten or removed. Outcomes are told apart by kind: Run carries a
 * configuration, while Error and Help carry their text in message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "app/Configuration.h"
#include "platform/posix/TemporaryFolder.h"
#include "platform/settings/Fills.h"

// POSIX leaves this declaration to the program. It has to stay outside the unnamed namespace
// below, or it would no longer name the C library's variable.
extern char** environ;

namespace {

// The process environment for one test: every variable the settings read is
// cleared, the given ones set, and all of it put back afterwards.
class ScopedEnvironment {
 public:
  // The environment belongs to the whole process, so two of these must not overlap on different
  // threads. A name in `set` outside the three groups saved here would be unset afterwards rather
  // than put back.
  explicit ScopedEnvironment(const std::map<std::string, std::string>& set) {
    // Only collects. Removing a variable during this walk would shift the entries of environ under
    // the pointer and skip some, so the clearing waits for its own loop.
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      const auto eq = entry.find('=');
      const std::string name = entry.substr(0, eq);
      if (name.rfind("MEROVA_", 0) == 0 || name.rfind("XDG_", 0) == 0 || name == "HOME")
        saved_.emplace(name, entry.substr(eq + 1));
    }
    // Clearing comes before setting: the other way round, a given variable that also existed
    // before would be wiped again.
    for (const auto& [name, value] : saved_) unsetenv(name.c_str());
    for (const auto& [name, value] : set) setenv(name.c_str(), value.c_str(), 1);
    set_ = set;
  }
  // Unsets first, then restores. A variable the test introduced disappears, and one that existed
  // before, such as HOME, ends with its old value because the restoring loop runs last.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : set_) unsetenv(name.c_str());
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_, set_;
};

// The fixture shares its name with the tests' suite. GoogleTest builds a new one for each test, so
// a config file written in one test is not seen by the next.
class Configuration : public ::testing::Test {
 protected:
  // Runs the reader with HOME in the test's folder; env adds to that.
  ConfigurationOutcome parse(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                             const std::function<void(platform::settings::Registry&)>& more = {}) {
    // emplace leaves an existing entry alone, so a test that passes its own HOME keeps it.
    env.emplace("HOME", home());
    // Has to live until parseConfiguration has returned, as that call reads the environment. It is
    // destroyed on leaving parse(), after the outcome has been made.
    ScopedEnvironment scoped(env);
    ConfigurationSources s;
    s.args = std::move(args);
    // Stands in for the program's own resource folder; it comes back as the default of --resources
    // in the tests of the defaults and of the help.
    s.resourcesDir = "/res";
    return parseConfiguration(s, more);
  }
  std::string home() const { return folder.path() + "/home"; }
  std::string defaultConfig() const { return home() + "/.config/merova-shop/config.ini"; }
  // Writes the default config file (or another one) with exactly these bytes.
  std::string writeConfig(const std::string& text, std::string path = "") {
    // Callers that name no path get the file parse() finds by itself. Any other path has to reach
    // the reader through --config or XDG_CONFIG_HOME.
    if (path.empty()) path = defaultConfig();
    // The path goes to the shell in single quotes, so it may hold spaces but no single quote. For
    // FOLDER/other.ini the part before the last slash, FOLDER, is created.
    std::string cmd = "mkdir -p '" + path.substr(0, path.rfind('/')) + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // Binary mode and operator<< on a std::string keep embedded NUL bytes, which the control
    // character test needs. The stream is a temporary, so the file is flushed and closed at the
    // end of this statement, before a parse can read it. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Declared per fixture, so home(), the config files and the odd paths of one test all lie below
  // one folder of its own.
  platform::TemporaryFolder folder;
};

TEST_F(Configuration, DefaultsFollowTheDesktopFolders) {
  auto o = parse({});
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
  const auto& c = o.configuration;
  EXPECT_EQ(c.site.baseUrl, "https://127.0.0.1:8443");
  EXPECT_EQ(c.site.appStorePrefix, "https://apps.apple.com/kr/app/");
  EXPECT_EQ(c.platform.containerDir, home() + "/.local/share/merova-shop");
  EXPECT_EQ(c.platform.keychainDir, home() + "/.local/share/merova-keychain");
  EXPECT_EQ(c.platform.resourcesDir, "/res");
  EXPECT_EQ(c.platform.profile.screen, (platform::Size{375, 667}));
  EXPECT_EQ(c.platform.profile.osVersion, "16.0");
  EXPECT_EQ(c.platform.outsideOpenSchemes, (std::vector<std::string>{"rororudovorov", "vivoduzavor"}));
  EXPECT_EQ(c.platform.trustedHost, "127.0.0.1");
  EXPECT_TRUE(c.platform.singleInstance);
  EXPECT_EQ(c.platform.applicationId, "com.merova.shop");
  EXPECT_FALSE(c.platform.quitAfterLoad);
  // No file has been written yet. A missing default file is no error and leaves this empty,
  // whereas a file named with --config must exist.
  EXPECT_EQ(c.configFile, "");

  // The XDG folders move the defaults.
  auto x = parse({}, {{"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", folder.path() + "/cfg"}});
  // Written below the XDG folder, not below home. Version 9.9 can therefore only arrive if
  // XDG_CONFIG_HOME replaced HOME/.config.
  writeConfig("os-version = 9.9\n", folder.path() + "/cfg/merova-shop/config.ini");
  x = parse({}, {{"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", folder.path() + "/cfg"}});
  ASSERT_EQ(x.kind, ConfigurationOutcome::Kind::Run) << x.message;
  EXPECT_EQ(x.configuration.platform.containerDir, "/data/merova-shop");
  EXPECT_EQ(x.configuration.platform.profile.osVersion, "9.9");
}

TEST_F(Configuration, FlagsOverrideTheEnvironmentWhichOverridesTheFile) {
  // The comment line and the [store] heading show that neither gets in the way: base-url under a
  // heading is still the plain setting base-url.
  writeConfig(
      "# shop\n[store]\nbase-url = https://file.example:1\nscreen = 320x480\nos-version = 15.1\n"
      "safe-area = 1,2,3,4\n");
  // The sources overlap on purpose. The screen is 320x480 in the file, 390x844 in the environment
  // and 414x896 as a flag, so the result tells which one won; os-version stops at the environment,
  // and base-url and safe-area at the file.
  auto o = parse({"--screen", "414x896", "--container=/tmp/c"},
                 {{"MEROVA_SCREEN", "390x844"}, {"MEROVA_OS_VERSION", "17.2"}});
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
  const auto& c = o.configuration;
  EXPECT_EQ(c.configFile, defaultConfig());
  EXPECT_EQ(c.site.baseUrl, "https://file.example:1");                         // file only
  EXPECT_EQ(c.platform.profile.safeArea, (platform::EdgeInsets{1, 2, 3, 4}));  // file only
  EXPECT_EQ(c.platform.profile.osVersion, "17.2");                             // env over file
  EXPECT_EQ(c.platform.profile.screen, (platform::Size{414, 896}));            // flag over env and file
  EXPECT_EQ(c.platform.containerDir, "/tmp/c");
  // Another installation is a single instance of its own, under an id of its own.
  EXPECT_TRUE(c.platform.singleInstance);
  EXPECT_NE(c.platform.applicationId, "com.merova.shop");
  // rfind with position 0 can only match at the very start, so this is a test for the prefix.
  EXPECT_EQ(c.platform.applicationId.rfind("com.merova.shop.c", 0), 0u) << c.platform.applicationId;
  // /tmp/./c and /tmp/c are one folder and must give one id, or the same installation could run
  // twice. /tmp/d must give a different one. The config file is still in place for both parses.
  auto same = parse({"--container", "/tmp/./c"}, {});
  auto other = parse({"--container", "/tmp/d"}, {});
  EXPECT_EQ(same.configuration.platform.applicationId, c.platform.applicationId);
  EXPECT_NE(other.configuration.platform.applicationId, c.platform.applicationId);
  EXPECT_EQ(c.platform.trustedHost, "file.example");
}

// What the push agent starts the app with: the installation's flags with
// their values, never those of one run or the addresses.
TEST_F(Configuration, TheInstallationsArgumentsLeaveOutWhatBelongsToOneRun) {
  // `kept` is what must remain of `args`, in the same order and spelling: "--base-url=X" stays one
  // argument, "--container" and its value stay two, and a dropped flag such as --screenshot takes
  // its value with it.
  struct Case {
    std::vector<std::string> args, kept;
  } cases[] = {
      {{"--container", "/tmp/c", "--screenshot", "/tmp/s.png", "--verbose"}, {"--container", "/tmp/c", "--verbose"}},
      {{"--quit-after-load", "--base-url=https://a.example:1", "merovaostan://x"}, {"--base-url=https://a.example:1"}},
      {{"--quit-after-load=3", "--gapplication-service", "--push-gateway", "h:1"}, {"--push-gateway", "h:1"}},
      {{"--config", "CONFIG", "--background-pushes", "off"}, {"--config", "CONFIG", "--background-pushes", "off"}},
  };
  // The path is only known at run time, so the rows say CONFIG and the loop puts the path in. The
  // file has to exist, since an unreadable --config ends in an error instead of Run.
  const std::string config = writeConfig("", folder.path() + "/other.ini");
  // Taken by copy because the replacement below changes the row.
  for (auto c : cases) {
    // Goes over pointers so that the replacement reaches the lists themselves; a braced list of
    // the vectors would hold copies.
    for (auto* list : {&c.args, &c.kept})
      std::replace(list->begin(), list->end(), std::string("CONFIG"), config);
    auto o = parse(c.args);
    ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
    EXPECT_EQ(o.configuration.platform.installationArguments, c.kept) << c.args[0];
  }
}

TEST_F(Configuration, ValuesAreCheckedWithAClearMessage) {
  // `message` is only the beginning of the expected text. The port rows lie just outside both ends
  // of the range, 0 and 65536, and one number is too long for a 32-bit integer.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--base-url", "http://shop.example"}, "--base-url: must be an https origin"},
      {{"--base-url", "https://shop.example/estore"}, "--base-url: must be an https origin"},
      {{"--base-url", "https://user@shop.example"}, "--base-url: must be an https origin"},
      {{"--base-url", "https://shop.example:0"}, "--base-url: must have a port from 1 to 65535"},
      {{"--base-url", "https://shop.example:65536"}, "--base-url: must"},
      {{"--base-url", "https://shop.example:99999999999"}, "--base-url: must"},
      {{"--screen", "375"}, "--screen: must be WIDTHxHEIGHT"},
      {{"--screen", "0x667"}, "--screen: must be WIDTHxHEIGHT"},
      {{"--safe-area", "1,2,3"}, "--safe-area: must be four numbers"},
      {{"--safe-area", "1,2,3,4,5"}, "--safe-area: must be four numbers"},
      {{"--outside-schemes", "vivo,ht tp"}, "--outside-schemes: must be a comma-separated list"},
      {{"--outside-schemes", "1abc"}, "--outside-schemes: must be a comma-separated list"},
      {{"--container", ""}, "--container: must name a folder"},
      {{"--push-gateway", "mqtts://127.0.0.1:8883"}, "--push-gateway: must be HOST:PORT"},
      {{"--push-gateway", "127.0.0.1"}, "--push-gateway: must be HOST:PORT"},
      {{"--push-gateway", "127.0.0.1:0"}, "--push-gateway: must be HOST:PORT"},
      {{"--push-credential", "http://127.0.0.1:8443/pushapi/v1/broker-credential"}, "--push-credential: must"},
      {{"--quit-after-load=soon"}, "--quit-after-load: must be a number"},
      {{"--offline-page", "maybe"}, "--offline-page: maybe not in"},
      {{"--background-pushes", "sometimes"}, "--background-pushes: sometimes not in"},
      {{"--frobnicate"}, "The following argument was not expected: --frobnicate"},
      {{"--trace"}, "--trace: 1 required"},
      {{"stray"}, "address: must be an absolute address, got \"stray\""},
      {{"merovaostan://open", "stray"}, "address: must be an absolute address, got \"stray\""},
      {{"--config", "/nope.ini"}, "cannot read the config file /nope.ini: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    EXPECT_EQ(o.kind, ConfigurationOutcome::Kind::Error) << c.args[0] << " " << c.args.back();
    // Position 0 means the message starts with the setting's name, so the user sees at once which
    // one is wrong. A text found further in fails as well.
    EXPECT_EQ(o.message.find(c.message), 0u) << o.message;
  }
  // The same checks hold for the other sources.
  auto env = parse({}, {{"MEROVA_BASE_URL", "https://shop.example:0"}});
  EXPECT_EQ(env.kind, ConfigurationOutcome::Kind::Error);
  EXPECT_NE(env.message.find("must have a port from 1 to 65535"), std::string::npos) << env.message;
  // A value from the file gets the same message with the file's path in front, so the expected
  // text starts with defaultConfig().
  writeConfig("screen = 12\n");
  auto file = parse({});
  EXPECT_EQ(file.kind, ConfigurationOutcome::Kind::Error);
  EXPECT_EQ(file.message.find(defaultConfig() + ": --screen: must be WIDTHxHEIGHT"), 0u) << file.message;
}

// Every source, every setting: a control character anywhere in a value is
// refused, whatever the text before it would pass.
TEST_F(Configuration, ControlCharactersAreRefusedFromEverySource) {
  const std::string nul("https://shop.example\0.evil.example", 34);
  writeConfig("base-url = " + nul + "\n");
  auto file = parse({});
  EXPECT_EQ(file.kind, ConfigurationOutcome::Kind::Error) << file.configuration.site.baseUrl;
  EXPECT_NE(file.message.find("--base-url: must not contain control characters"), std::string::npos) << file.message;

  // The 32 bytes are 14 up to /tmp/t, the NUL and the 17 after it. The newline is left out, so
  // this also covers a last line without one.
  writeConfig(std::string("trace = /tmp/t\0/../../etc/passwd\n", 32));
  auto path = parse({});
  EXPECT_EQ(path.kind, ConfigurationOutcome::Kind::Error) << path.configuration.platform.traceFile;
  // Without this the bad trace line would still be read in the cases below, and they could pass on
  // its error instead of their own.
  std::remove(defaultConfig().c_str());

  // Each row spoils one value from one source. A row needs an argument or a variable, because the
  // failure text takes the first variable's name when there are no arguments.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  } cases[] = {
      {{"--container", "/tmp/a\nb"}, {}},       {{"--trust-cert=/tmp/\x1b[31mcert.pem"}, {}},
      {{"--os-version", "16.0\r"}, {}},         {{"--outside-schemes", "vivo\t"}, {}},
      {{"--screenshot", "/tmp/a\x7f.png"}, {}}, {{"merovaostan://setUID?uid=\x1b"}, {}},
      {{}, {{"MEROVA_TRACE", "/tmp/t\n"}}},     {{}, {{"MEROVA_KEYCHAIN_DIR", "/tmp/k\x01"}}},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args, c.env);
    EXPECT_EQ(o.kind, ConfigurationOutcome::Kind::Error) << (c.args.empty() ? c.env.begin()->first : c.args[0]);
    EXPECT_NE(o.message.find("must not contain control characters"), std::string::npos) << o.message;
  }
}

TEST_F(Configuration, TrailingSlashIsDroppedAndQuitAfterLoadTakesAnOptionalDelay) {
  // A lone slash after the origin is dropped, while a real path such as /estore is refused above.
  // Without a value the flag means a delay of 0; a delay is attached with "=", as in the last
  // check.
  auto o = parse({"--base-url", "https://shop.example:8443/", "--quit-after-load"});
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
  EXPECT_EQ(o.configuration.site.baseUrl, "https://shop.example:8443");
  EXPECT_EQ(o.configuration.platform.quitAfterLoad, 0.0);
  EXPECT_EQ(parse({"--quit-after-load=2.5"}).configuration.platform.quitAfterLoad, 2.5);
}

TEST_F(Configuration, TheKeychainIsChosenByName) {
  using platform::KeychainChoice;
  EXPECT_EQ(parse({}).configuration.platform.keychain, KeychainChoice::Auto);
  const std::pair<const char*, KeychainChoice> cases[] = {
      {"auto", KeychainChoice::Auto}, {"secret-service", KeychainChoice::SecretService}, {"file", KeychainChoice::File}};
  // Each name is tried as a flag and as a variable, so both sources must map to the same choice.
  for (const auto& [name, choice] : cases) {
    auto o = parse({"--keychain", name});
    ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
    EXPECT_EQ(o.configuration.platform.keychain, choice) << name;
    EXPECT_EQ(parse({}, {{"MEROVA_KEYCHAIN", name}}).configuration.platform.keychain, choice) << name;
  }
  EXPECT_EQ(parse({"--keychain", "kwallet"}).kind, ConfigurationOutcome::Kind::Error);
}

TEST_F(Configuration, OutsideSchemesAreAListInLowerCase) {
  // The space after the comma is trimmed and Vivo becomes vivo; a plus sign is allowed within a
  // scheme.
  auto o = parse({"--outside-schemes", "Vivo, roro+x"});
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
  EXPECT_EQ(o.configuration.platform.outsideOpenSchemes, (std::vector<std::string>{"vivo", "roro+x"}));
  auto none = parse({"--outside-schemes", ""});
  ASSERT_EQ(none.kind, ConfigurationOutcome::Kind::Run) << none.message;
  EXPECT_TRUE(none.configuration.platform.outsideOpenSchemes.empty());
}

// The D-Bus service file starts the app this way; it is no setting of people's.
TEST_F(Configuration, TheDesktopsServiceStartIsAcceptedButNotListed) {
  auto o = parse({"--gapplication-service"});
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
  EXPECT_TRUE(o.configuration.platform.dbusService);
  EXPECT_FALSE(parse({}).configuration.platform.dbusService);
  // The outcome's message is the whole help text here, so npos means the flag is not mentioned
  // anywhere in it.
  EXPECT_EQ(parse({"--help"}).message.find("gapplication"), std::string::npos);
}

TEST_F(Configuration, UnknownConfigFileKeysAreNamed) {
  writeConfig("base-url = https://a.example\nbogus = 1\n");
  auto o = parse({});
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Error);
  // The valid base-url before it does not save the file: one unknown key refuses the whole of it,
  // and the message names that key.
  EXPECT_EQ(o.message, defaultConfig() + ": unknown setting \"bogus\"");
  // Settings of one run only are not keys of the file.
  writeConfig("quit-after-load = 1\n");
  EXPECT_EQ(parse({}).kind, ConfigurationOutcome::Kind::Error);
}

// The file is read without blocking and only when it is a plain file.
TEST_F(Configuration, ConfigFileThatIsNotARegularFileIsAClearError) {
  const std::string dir = folder.path() + "/a-folder";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string fifo = folder.path() + "/a-fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // nobody writes: a blocking open would hang here
  // One comment line, three bytes over the limit: "# ", kMaxConfigFileBytes times x, and the
  // newline. Its content would be accepted, so only the size can be the reason for the refusal.
  const std::string big = writeConfig("# " + std::string(kMaxConfigFileBytes, 'x') + "\n", folder.path() + "/big.ini");

  for (const auto& path : {dir, fifo}) {
    auto o = parse({"--config", path});
    EXPECT_EQ(o.kind, ConfigurationOutcome::Kind::Error) << path;
    EXPECT_EQ(o.message, "the config file " + path + " is not a regular file");
  }
  auto o = parse({"--config=" + big});
  EXPECT_EQ(o.kind, ConfigurationOutcome::Kind::Error);
  EXPECT_NE(o.message.find("is larger than"), std::string::npos) << o.message;

  // The default path too: a folder there is not "no file".
  ASSERT_EQ(std::system(("mkdir -p '" + defaultConfig() + "'").c_str()), 0);
  EXPECT_EQ(parse({}).kind, ConfigurationOutcome::Kind::Error);
}

TEST_F(Configuration, HelpListsEverySettingWithItsVariableAndDefault) {
  auto o = parse({"--help"});
  ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Help);
  const std::string& help = o.message;
  struct Row {
    const char* flag;
    const char* env;
    std::string defaultValue;
  } rows[] = {
      {"--base-url", "MEROVA_BASE_URL", "https://127.0.0.1:8443"},
      {"--app-store-prefix", "MEROVA_APP_STORE_PREFIX", "https://apps.apple.com/kr/app/"},
      {"--trust-cert", "MEROVA_TRUST_CERT", ""},
      {"--container", "MEROVA_CONTAINER", home() + "/.local/share/merova-shop"},
      {"--keychain-dir", "MEROVA_KEYCHAIN_DIR", home() + "/.local/share/merova-keychain"},
      {"--keychain", "MEROVA_KEYCHAIN", "auto"},
      {"--screen", "MEROVA_SCREEN", "375x667"},
      {"--safe-area", "MEROVA_SAFE_AREA", "20,0,0,0"},
      {"--os-version", "MEROVA_OS_VERSION", "16.0"},
      {"--resources", "MEROVA_RESOURCES", "/res"},
      {"--trace", "MEROVA_TRACE", ""},
      {"--outside-schemes", "MEROVA_OUTSIDE_SCHEMES", "rororudovorov,vivoduzavor"},
      {"--quit-after-load", nullptr, ""},
      {"--screenshot", nullptr, ""},
      {"--config", nullptr, defaultConfig()},
      {"--version", nullptr, ""},
      {"--apple-id-provider", "MEROVA_APPLE_ID_PROVIDER", "https://appleid.apple.com"},
      {"--apple-id-client", "MEROVA_APPLE_ID_CLIENT", "com.merova.shop"},
      {"--apple-id-timeout", "MEROVA_APPLE_ID_TIMEOUT", "300"},
      {"--push-credential", "MEROVA_PUSH_CREDENTIAL", ""},
      {"--offline-page", "MEROVA_OFFLINE_PAGE", "on"},
      {"--background-pushes", "MEROVA_BACKGROUND_PUSHES", "on"},
      {"--verbose", "MEROVA_VERBOSE", ""},
  };
  for (const auto& r : rows) {
    // The space after the flag keeps --keychain from matching --keychain-dir. The first hit
    // counts, so a help text that mentions a flag followed by a space ahead of its own entry would
    // mislead this.
    const auto at = help.find(std::string(r.flag) + " ");
    ASSERT_NE(at, std::string::npos) << r.flag << "\n" << help;
    // Cuts out the flag's line from the flag on, so the variable and the default must stand on
    // that same line. On a last line without a newline substr stops at the end of the text.
    const std::string line = help.substr(at, help.find('\n', at) - at);
    // Rows with a null variable must skip this, since a null pointer cannot be appended to a
    // string. No variable is expected for them, but its absence is not checked.
    if (r.env) {
      EXPECT_NE(line.find(std::string("(Env:") + r.env + ")"), std::string::npos) << line;
    }
    if (!r.defaultValue.empty()) {
      EXPECT_NE(line.find("=" + r.defaultValue), std::string::npos) << line;
    }
  }
  EXPECT_EQ(parse({"--version"}).kind, ConfigurationOutcome::Kind::Version);
}

// The push gateway that takes the broker credential is the push-messaging
// service's unless a setting names another.
TEST_F(Configuration, TheCredentialAddressFollowsThePushServiceUnlessItIsNamed) {
  struct Row {
    std::vector<std::string> args;
    const char* url;
  } rows[] = {
      {{}, "https://127.0.0.1:8443/pushapi/v1/broker-credential"},
      {{"--base-url", "https://shop.example"}, "https://shop.example/pushapi/v1/broker-credential"},
      {{"--push-service", "https://push.example/api/"}, "https://push.example/api/broker-credential"},
      {{"--push-service", "https://push.example/api", "--push-credential", "https://gw.example/cred/"},
       "https://gw.example/cred"},
  };
  for (const auto& row : rows) {
    auto o = parse(row.args);
    ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
    EXPECT_EQ(o.configuration.platform.pushCredentialUrl, row.url);
  }
}

TEST_F(Configuration, HelpListsTheExitStatuses) {
  const std::string help = parse({"--help"}).message;
  // The newlines on both sides pin the heading to a line of its own, and the statuses are then
  // looked for only from there on.
  const auto at = help.find("\nExit status:\n");
  ASSERT_NE(at, std::string::npos) << help;
  for (const char* status : {"\n  0  a normal end", "\n  1  the app could not start", "\n  2  a bad setting"})
    EXPECT_NE(help.find(status, at), std::string::npos) << status << "\n" << help;
}

// One declaration is all a new setting needs: the help, the variable, the
// file key, the checks and the order of the sources come with it.
TEST_F(Configuration, ASettingAddedToTheRegistryIsListedAndReadFromEverySource) {
  std::string greeting = "untouched";
  // Passed to parse() as `more`, which hands it on to parseConfiguration. It captures greeting by
  // reference, so greeting must outlive each parse that uses it.
  auto withGreeting = [&greeting](platform::settings::Registry& r) {
    // The check answers with an empty string for a good value and with the complaint otherwise;
    // the reader puts the setting's name in front of it.
    r.add({.flag = "--greeting",
           .variable = "MEROVA_GREETING",
           .type = "WORD",
           .defaultValue = "hello",
           .help = "what the shop says first",
           .check = [](const std::string& v) -> std::string { return v == "rude" ? "must be polite" : ""; },
           .fill = platform::settings::into(greeting)});
  };
  auto help = parse({"--help"}, {}, withGreeting);
  ASSERT_EQ(help.kind, ConfigurationOutcome::Kind::Help);
  const auto at = help.message.find("--greeting WORD=hello (Env:MEROVA_GREETING)");
  ASSERT_NE(at, std::string::npos) << help.message;
  EXPECT_NE(help.message.find("what the shop says first", at), std::string::npos) << help.message;
  EXPECT_EQ(greeting, "untouched") << "help fills nothing";

  // Each row adds one source to the row before and expects the newest to win: default, file,
  // environment, flag.
  struct Case {
    std::string file;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"", {}, {}, "hello"},
      {"greeting = from-file\n", {}, {}, "from-file"},
      {"[shop]\ngreeting = from-file\n", {{"MEROVA_GREETING", "from-env"}}, {}, "from-env"},
      {"greeting = from-file\n", {{"MEROVA_GREETING", "from-env"}}, {"--greeting", "from-flag"}, "from-flag"},
  };
  for (const auto& c : cases) {
    writeConfig(c.file);
    // Reset for each row, so that a parse that fills nothing shows up. In the first row even the
    // default has to be written, giving "hello".
    greeting = "untouched";
    auto o = parse(c.args, c.env, withGreeting);
    ASSERT_EQ(o.kind, ConfigurationOutcome::Kind::Run) << o.message;
    EXPECT_EQ(greeting, c.expected) << c.file;
  }

  // Its own check and the app's refusal of control characters hold in every source.
  writeConfig("greeting = rude\n");
  greeting = "untouched";
  auto file = parse({}, {}, withGreeting);
  EXPECT_EQ(file.kind, ConfigurationOutcome::Kind::Error);
  EXPECT_EQ(file.message, defaultConfig() + ": --greeting: must be polite");
  // The rude greeting has to go before the environment is tried, or its refusal could be the one
  // reported.
  std::remove(defaultConfig().c_str());
  auto env = parse({}, {{"MEROVA_GREETING", "hi\x1b[2J"}}, withGreeting);
  EXPECT_EQ(env.kind, ConfigurationOutcome::Kind::Error);
  EXPECT_EQ(env.message, "--greeting: must not contain control characters (see --help)");
  EXPECT_EQ(greeting, "untouched") << "a refused setting fills nothing";
}

TEST_F(Configuration, TheSignInProviderAndClientComeFromEachSourceInTurn) {
  auto defaults = parse({});
  ASSERT_EQ(defaults.kind, ConfigurationOutcome::Kind::Run) << defaults.message;
  EXPECT_EQ(defaults.configuration.platform.appleIDProvider, "https://appleid.apple.com");
  EXPECT_EQ(defaults.configuration.platform.appleIDClientId, "com.merova.shop");
  EXPECT_EQ(defaults.configuration.platform.appleIDTimeout, 300);

  // Stays in place for the rest of the test, so the environment and the flags below have to win
  // over its values.
  writeConfig("apple-id-provider = https://file.example/id\napple-id-client = file.client\napple-id-timeout = 30\n");
  auto file = parse({});
  ASSERT_EQ(file.kind, ConfigurationOutcome::Kind::Run) << file.message;
  EXPECT_EQ(file.configuration.platform.appleIDProvider, "https://file.example/id");
  EXPECT_EQ(file.configuration.platform.appleIDClientId, "file.client");
  EXPECT_EQ(file.configuration.platform.appleIDTimeout, 30);

  auto env = parse({}, {{"MEROVA_APPLE_ID_PROVIDER", "https://env.example/id/"}, {"MEROVA_APPLE_ID_CLIENT", "env.client"}});
  ASSERT_EQ(env.kind, ConfigurationOutcome::Kind::Run) << env.message;
  EXPECT_EQ(env.configuration.platform.appleIDProvider, "https://env.example/id") << "a trailing slash is dropped";
  EXPECT_EQ(env.configuration.platform.appleIDClientId, "env.client");

  // Here the client is set in all three sources, and flag.client must win. The provider may have a
  // port and a path, unlike --base-url, and the time-out may be a fraction.
  auto flags = parse({"--apple-id-provider", "https://127.0.0.1:8443/appleid", "--apple-id-client", "flag.client",
                      "--apple-id-timeout", "2.5"},
                     {{"MEROVA_APPLE_ID_CLIENT", "env.client"}});
  ASSERT_EQ(flags.kind, ConfigurationOutcome::Kind::Run) << flags.message;
  EXPECT_EQ(flags.configuration.platform.appleIDProvider, "https://127.0.0.1:8443/appleid");
  EXPECT_EQ(flags.configuration.platform.appleIDClientId, "flag.client");
  EXPECT_EQ(flags.configuration.platform.appleIDTimeout, 2.5);
}

TEST_F(Configuration, ASignInProviderThatIsNoHttpsIssuerIsRefused) {
  // The provider rows each break one rule: the scheme, a user name, a query, a fragment, a scheme
  // that is no web address, a control character. The time-out must be a number above 0.
  const std::vector<std::string> rows[] = {
      {"--apple-id-provider", "http://appleid.example"},
      {"--apple-id-provider", "https://user:pw@appleid.example"},
      {"--apple-id-provider", "https://appleid.example/?next=x"},
      {"--apple-id-provider", "https://appleid.example/#x"},
      {"--apple-id-provider", "javascript:alert(1)"},
      {"--apple-id-provider", "https://appleid.example/\x1b[2J"},
      {"--apple-id-client", ""},
      {"--apple-id-timeout", "0"},
      {"--apple-id-timeout", "-5"},
      {"--apple-id-timeout", "forever"},
  };
  for (const auto& row : rows) {
    auto o = parse(row);
    EXPECT_EQ(o.kind, ConfigurationOutcome::Kind::Error) << row[0] << " " << row[1];
    // Only the flag's name is looked for, at any place in the message, so the wording of these
    // refusals can change without touching the test.
    EXPECT_NE(o.message.find(row[0]), std::string::npos) << o.message;
  }
}

}  // namespace
