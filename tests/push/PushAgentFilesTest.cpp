// What the app and its push agent share outside the broker: the Exec line
// of the agent's autostart entry, and the agent's read-only view of the
// container's push token.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/posix/TemporaryFolder.h"
#include "platform/push/PushAgentFiles.h"

namespace {

using platform::push::desktopExecLine;

// Each argument is one word of both Exec lines: the autostart entry's (a
// desktop entry quotes with "", and its string value escapes again) and the
// D-Bus service file's (the bus reads backslash escapes, then shell-like words).
TEST(PushAgentFiles, EachArgumentIsOneWordOfBothExecLines) {
  struct Row {
    std::string argument, autostart, service;
  } rows[] = {
      {"--container", "--container", "--container"},
      {"--container=/data/a", "--container=/data/a", "--container=/data/a"},
      {"/home/u/My Files", "\"/home/u/My Files\"", "'/home/u/My Files'"},
      {"", "\"\"", "''"},
      {"50%", "50%%", "'50%'"},
      {"a\"b", "\"a\\\\\"b\"", "'a\"b'"},
      {"it's", "\"it's\"", "'it'\\\\''s'"},
      {"$HOME", "\"\\\\$HOME\"", "'$HOME'"},
      {"a\\b", "\"a\\\\\\\\b\"", "'a\\\\b'"},
      {"two\nlines", "\"two\\nlines\"", "'two lines'"},
      {"back`tick`", "\"back\\\\`tick\\\\`\"", "'back`tick`'"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(desktopExecLine({"/usr/bin/merova-push-agent", r.argument}), "/usr/bin/merova-push-agent " + r.autostart)
        << r.argument;
    EXPECT_EQ(platform::push::pushAgentServiceFile("com.merova.shop.c1", {"/usr/bin/merova-push-agent", r.argument}),
              "[D-BUS Service]\nName=com.merova.shop.c1.PushAgent\nExec=/usr/bin/merova-push-agent " + r.service + "\n")
        << r.argument;
  }
}

// The bundle's template gives every line but the command.
TEST(PushAgentFiles, TheAutostartEntryIsTheTemplateWithTheAgentsCommand) {
  const std::string entry = platform::push::pushAgentAutostartEntry(
      "[Desktop Entry]\nName=x\nExec=merova-push-agent\nNoDisplay=true", {"/opt/m/merova-push-agent", "--container", "/d/my a"});
  EXPECT_EQ(entry, "[Desktop Entry]\nName=x\nExec=/opt/m/merova-push-agent --container \"/d/my a\"\nNoDisplay=true\n");
}

TEST(PushAgentFiles, TheAgentTakesTheTokenAsTheAppKeptItAndRepairsNothing) {
  const std::string good = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  struct Row {
    const char* name;
    std::optional<std::string> text;  // nullopt: no file
    bool folder;                      // a folder in the file's place
    std::string id, error;
  } rows[] = {
      {"the app's token", good + "\n", false, good, ""},
      {"without its line break", good, false, good, ""},
      {"no file: the app has not registered", std::nullopt, false, "", "the app has not registered"},
      {"too short", good.substr(2) + "\n", false, "", "is damaged"},
      {"upper case", std::string(64, 'A') + "\n", false, "", "is damaged"},
      {"not hex", std::string(64, 'g'), false, "", "is damaged"},
      {"empty", "", false, "", "is damaged"},
      {"a folder in its place", std::nullopt, true, "", "cannot read the push token"},
  };
  for (const Row& r : rows) {
    platform::TemporaryFolder library;
    const std::string path = platform::files::join(library.path(), "push-token");
    if (r.text) {
      std::ofstream(path, std::ios::binary) << *r.text;
    }
    if (r.folder) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    }
    const auto before = platform::files::stamp(path);
    auto id = platform::push::readPushId(library.path());
    if (r.id.empty()) {
      ASSERT_FALSE(id) << r.name;
      EXPECT_NE(id.error().message.find(r.error), std::string::npos) << r.name << ": " << id.error().message;
    } else {
      ASSERT_TRUE(id) << r.name << ": " << id.error().message;
      EXPECT_EQ(id.value(), r.id) << r.name;
    }
    EXPECT_EQ(platform::files::stamp(path), before) << r.name;
    EXPECT_FALSE(platform::files::exists(path + ".corrupt")) << r.name;
  }
}

}  // namespace
