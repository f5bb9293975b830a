// Flag and environment reading, in process: what each source sets and which one wins.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "Options.h"

namespace merova::store {
namespace {

// Sets an environment variable for one test and restores the old state after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, since the pointer from getenv need not stay
    // valid once the variable changes.
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // An empty old_ means the variable was not set at all, which differs from set to an empty
    // text; only then is it removed.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(OptionsTest, FlagsAndEnvironmentSetEveryOption) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<const char*, const char*>> env;
    std::uint16_t port;
    std::string dataDir;
    std::size_t logLimit;
  };
  // Rows without environment entries expect the defaults, so the store's variables must not be set
  // where the tests are run.
  const Case cases[] = {
      {{}, {}, kDefaultPort, "", 1000},
      {{"--port", "0", "--data-dir", "/tmp/a", "--log-limit", "7"}, {}, 0, "/tmp/a", 7},
      {{"--port=65535", "--data-dir=/x y", "--log-limit=1"}, {}, 65535, "/x y", 1},
      {{},
       {{"MEROVA_STORE_PORT", "9001"}, {"MEROVA_STORE_DATA_DIR", "/env/dir"}, {"MEROVA_STORE_LOG_LIMIT", "12"}},
       9001,
       "/env/dir",
       12},
      // A flag beats the environment.
      {{"--port", "9002", "--log-limit", "3"},
       {{"MEROVA_STORE_PORT", "9001"}, {"MEROVA_STORE_LOG_LIMIT", "12"}},
       9002,
       "",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " env " + std::to_string(c.env.size()));
    // Held by pointer because a growing vector of plain objects would copy them and destroy the
    // old ones, whose destructors would reset the variables too early. The vector ends with each
    // round, so no row sees another's variables.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    const ParsedOptions parsed = parseOptions(c.args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->port, c.port);
    EXPECT_EQ(parsed.options->dataDir, c.dataDir);
    EXPECT_EQ(parsed.options->logLimit, c.logLimit);
    EXPECT_FALSE(parsed.options->help);
  }
}

TEST(OptionsTest, BadEnvironmentValuesAreErrorsThatNameThem) {
  struct Case {
    const char* name;
    const char* value;
  };
  // 70000 is above 65535, the largest port, and a log limit has to be at least 1.
  for (const Case c : {Case{"MEROVA_STORE_PORT", "70000"}, Case{"MEROVA_STORE_PORT", "http"},
                       Case{"MEROVA_STORE_LOG_LIMIT", "0"}, Case{"MEROVA_STORE_LOG_LIMIT", "-5"}}) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    ScopedEnv env(c.name, c.value);
    const ParsedOptions parsed = parseOptions({});
    EXPECT_FALSE(parsed.options);
    EXPECT_NE(parsed.error.find(c.value), std::string::npos) << parsed.error;
  }
}

TEST(OptionsTest, HelpListsEveryFlagWithItsEnvironmentVariable) {
  const ParsedOptions parsed = parseOptions({"-h"});
  // Asking for help is a successful parse with a flag set, not an error.
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_TRUE(parsed.options->help);
  const std::string help = usageText();
  for (const char* text : {"--port", "MEROVA_STORE_PORT", "--data-dir", "MEROVA_STORE_DATA_DIR", "--log-limit",
                           "MEROVA_STORE_LOG_LIMIT", "-h,--help", "8443", "1000"})
    EXPECT_NE(help.find(text), std::string::npos) << text << " in\n" << help;
}

}  // namespace
}  // namespace merova::store
