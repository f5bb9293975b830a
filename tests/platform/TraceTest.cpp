/*
 * Writes three events whose text is partly broken UTF-8, then reads the trace file back and parses
 * it line by line. The time comes from a callback given to open(), fixed at 1.5 here so that the t
 * field can be checked.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/Trace.h"
#include "platform/posix/TemporaryFolder.h"

namespace {

// Page text can be any bytes; the trace file must stay one valid JSON
// object per line.
TEST(Trace, InvalidUtf8IsReplacedAndEveryLineParses) {
  platform::TemporaryFolder folder;
  const std::string path = folder.path() + "/trace.jsonl";
  {
    // The inner block destroys the trace before the file is read back.
    platform::Trace trace;
    ASSERT_TRUE(trace.open(path, [] { return 1.5; }));
    trace.emit("alert", {{"message", std::string("caf\xc3\xa9 \xff\xfe end")}});
    trace.emit("alert", {{"message", std::string("cut \xe2\x82")}});
    trace.emit("log", {{"line", "fine"}});
  }
  std::ifstream in(path);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) {
    // The last argument turns exceptions off: bad JSON gives a discarded value, and the check can
    // then print the line.
    auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << line;
    lines.push_back(j);
  }
  ASSERT_EQ(lines.size(), 3u);
  // Each stray byte gets its own U+FFFD, while the cut-off pair \xe2\x82, the start of one
  // character, gets a single one.
  EXPECT_EQ(lines[0]["message"], "caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd end");
  EXPECT_EQ(lines[1]["message"], "cut \xef\xbf\xbd");
  EXPECT_EQ(lines[2]["t"], 1.5);
}

}  // namespace
