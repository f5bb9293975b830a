// The settings reader on a registry of its own: what each kind of setting
// fills, and that a refused value fills nothing at all.
#include <gtest/gtest.h>

#include "platform/settings/Checks.h"
#include "platform/settings/Fills.h"
#include "platform/settings/Reader.h"

namespace platform::settings {
namespace {

// Builds a registry of five settings that fill a Fields object, reads argument lists against it
// and checks the outcome and the fields. Each case starts with new Fields, whose starting values
// differ from the defaults, so a field that was left alone can be told from one that got its
// default.
struct Fields {
  std::string word = "initial";
  std::string delay = "initial";
  bool quiet = false;
  int count = -1;
  std::vector<std::string> items;
};

// The fills write into f when read runs, not here, so f must outlive the registry.
Registry registryFor(Fields& f) {
  Registry r;
  r.add({.flag = "--word", .type = "WORD", .defaultValue = "default", .help = "a word", .fill = into(f.word)});
  // Has no default: left out, the field keeps its value; given bare, it becomes empty; --delay=2
  // makes it "2".
  r.add({.flag = "--delay", .help = "an optional value", .fill = into(f.delay), .takes = Takes::OptionalValue});
  r.add({.flag = "--quiet", .fill = intoSwitch(f.quiet), .takes = Takes::NoValue, .hidden = true});
  // The default 7 reaches the field through the same fill, turned into a number. Both ends of the
  // range are allowed, as the 10 below shows.
  r.add({.flag = "--count", .defaultValue = "7", .check = numberFrom(1, 10), .fill = intoNumber(f.count)});
  // Without dashes it takes the words that belong to no flag. Check and fill handle one value at a
  // time, so "a" and "b" make two items.
  r.add({.flag = "item",
         .check = [](const std::string& v) -> std::string { return v.empty() ? "must not be empty" : ""; },
         .fill = [&f](const std::string& v) { f.items.push_back(v); },
         .takes = Takes::Values});
  return r;
}

// The error hint is added to the end of every refusal, as the expected messages show.
const Program kProgram{
    .name = "reader-test", .exitStatuses = {{0, "fine"}, {2, "bad settings"}}, .errorHint = " (see --help)"};

TEST(SettingsReader, EachKindOfSettingFillsItsField) {
  struct Case {
    std::vector<std::string> args;
    std::string word, delay;
    bool quiet;
    int count;
    std::vector<std::string> items;
  } cases[] = {
      // Not given: the default, or the field as it was when there is none.
      {{}, "default", "initial", false, 7, {}},
      {{"--delay"}, "default", "", false, 7, {}},
      {{"--delay=2", "--quiet", "--word", "w", "--count", "10", "a", "b"}, "w", "2", true, 10, {"a", "b"}},
  };
  for (const auto& c : cases) {
    Fields f;
    const Outcome o = read(registryFor(f), kProgram, c.args);
    ASSERT_EQ(o.kind, Outcome::Kind::Run) << o.message;
    EXPECT_EQ(f.word, c.word);
    EXPECT_EQ(f.delay, c.delay);
    EXPECT_EQ(f.quiet, c.quiet);
    EXPECT_EQ(f.count, c.count);
    EXPECT_EQ(f.items, c.items);
  }
}

TEST(SettingsReader, ARefusedValueFillsNoFieldAndSaysWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--count", "11"}, "--count: must be a number from 1 to 10, got \"11\" (see --help)"},
      {{"--word", "w", "--count", "1.5"}, "--count: must be a number from 1 to 10, got \"1.5\" (see --help)"},
      {{"--word", "w", "a", ""}, "item: must not be empty (see --help)"},
  };
  for (const auto& c : cases) {
    Fields f;
    const Outcome o = read(registryFor(f), kProgram, c.args);
    EXPECT_EQ(o.kind, Outcome::Kind::Error);
    EXPECT_EQ(o.message, c.message);
    // Still "initial" even where --word w was valid and came before the bad value, and not
    // "default" either: nothing is filled until all values have passed. In the last case the good
    // item "a" is held back in the same way.
    EXPECT_EQ(f.word, "initial");
    EXPECT_EQ(f.count, -1);
    EXPECT_TRUE(f.items.empty());
  }
}

TEST(SettingsReader, HelpListsWhatIsNotHiddenAndTheExitStatuses) {
  Fields f;
  const Outcome o = read(registryFor(f), kProgram, {"--help"});
  ASSERT_EQ(o.kind, Outcome::Kind::Help);
  EXPECT_NE(o.message.find("--word WORD=default"), std::string::npos) << o.message;
  EXPECT_EQ(o.message.find("--quiet"), std::string::npos) << o.message;
  EXPECT_NE(o.message.find("Exit status:\n  0  fine\n  2  bad settings"), std::string::npos) << o.message;
  // Help ends the reading before any fill, so not even the default arrives.
  EXPECT_EQ(f.word, "initial");
}

}  // namespace
}  // namespace platform::settings
