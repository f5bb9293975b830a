// Command-line behaviour of the real binary: exit codes and messages.

#include "StoreProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace merova::store::test {
namespace {

TEST(StoreCliTest, BadArgumentsExitWithStatus2AndNameTheCulprit) {
  struct Case {
    std::vector<std::string> args;
    std::string culprit;
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},        {{"-p", "8443"}, "-p"},         {{"--port"}, "--port"},
      {{"--port", "https"}, "https"},  {{"--port", "65536"}, "65536"}, {{"--port", "-1"}, "-1"},
      {{"--port=12x"}, "12x"},         {{"--port", ""}, "''"},         {{"--data-dir"}, "--data-dir"},
      {{"--data-dir="}, "--data-dir"}, {{"--help=yes"}, "--help"},     {{"serve"}, "serve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.culprit);
    const Exit result = runStore(c.args);
    ASSERT_TRUE(result.finished) << "the store kept running";
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("merova-store: ")) << result.err;
    EXPECT_NE(result.err.find(c.culprit), std::string::npos) << result.err;
  }
}

TEST(StoreCliTest, HelpDescribesEveryOption) {
  const Exit result = runStore({"--help"});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  for (const char* option : {"--port", "--data-dir", "--help",
                             "merova-store: listening on https://127.0.0.1:", "merova-store: certificate "})
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

TEST(StoreCliTest, DataDirThatCannotBeCreatedExitsWithStatus1) {
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  const std::string blocker = root.path() + "/a-file";
  std::ofstream(blocker) << "not a directory";
  const std::string dataDir = blocker + "/store";

  const Exit result = runStore({"--port", "0", "--data-dir", dataDir});
  ASSERT_TRUE(result.finished) << "the store kept running";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find(dataDir), std::string::npos) << result.err;
}

}  // namespace
}  // namespace merova::store::test
