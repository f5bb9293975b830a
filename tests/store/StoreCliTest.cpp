// Command-line behaviour of the real binary: exit codes and messages.

#include "StoreProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace merova::store::test {
namespace {

// Covers unknown options, missing, empty, non-numeric and out-of-range values, a value given to a
// flag that takes none, and a stray word. Each must end the program before it prints anything on
// standard output.
TEST(StoreCliTest, BadArgumentsExitWithStatus2AndNameTheCulprit) {
  struct Case {
    std::vector<std::string> args;
    std::string culprit;
  };
  // The culprit is searched for as part of the message. An empty port has no text to find, so its
  // quotes are expected instead: "''".
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},        {{"-p", "8443"}, "-p"},         {{"--port"}, "--port"},
      {{"--port", "https"}, "https"},  {{"--port", "65536"}, "65536"}, {{"--port", "-1"}, "-1"},
      {{"--port=12x"}, "12x"},         {{"--port", ""}, "''"},         {{"--data-dir"}, "--data-dir"},
      {{"--data-dir="}, "--data-dir"}, {{"--help=yes"}, "--help"},     {{"serve"}, "serve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.culprit);
    const Exit result = runStore(c.args);
    // The status means something only if the process ended by itself, so this check must stop the
    // test.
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
  // The help must also quote the startup lines, whose prefixes StoreProcess relies on when it
  // reads a store's output.
  for (const char* option : {"--port", "--data-dir", "--help",
                             "merova-store: listening on https://127.0.0.1:", "merova-store: certificate "})
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

TEST(StoreCliTest, DataDirThatCannotBeCreatedExitsWithStatus1) {
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  const std::string blocker = root.path() + "/a-file";
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // store runs. A plain file in place of a parent folder blocks creation even for root, which
  // permission bits would not.
  std::ofstream(blocker) << "not a directory";
  const std::string dataDir = blocker + "/store";

  const Exit result = runStore({"--port", "0", "--data-dir", dataDir});
  ASSERT_TRUE(result.finished) << "the store kept running";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // Exactly one newline means a single-line message, without extra output after it.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find(dataDir), std::string::npos) << result.err;
}

}  // namespace
}  // namespace merova::store::test

namespace merova::store::test {
namespace {

TEST(StoreCliTest, EnvironmentVariablesAreCheckedLikeFlags) {
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  // No --port is passed, so the bad value can come only from the variable.
  const Exit result = runStore({"--data-dir", root.path()}, {{"MEROVA_STORE_PORT", "none"}});
  ASSERT_TRUE(result.finished) << "the store kept running";
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("'none'"), std::string::npos) << result.err;
}

// Starts a store once so that its data folder holds a pair, then stops it.
std::string storeWithPair(const TempDir& root) {
  const std::string dataDir = root.path() + "/store";
  StoreProcess first(dataDir);
  EXPECT_TRUE(first.running()) << first.startupError();
  // The store has to be gone before the caller changes the key's mode and starts another one on
  // the same folder.
  EXPECT_EQ(first.stop(), std::optional<int>(0));
  return dataDir;
}

// Any permission for group or others makes the store refuse the key, whether it is 0640, 0604,
// 0660 or 0644. Owner-only modes pass, including the read-only 0400. Each mode gets a new folder
// and key pair.
TEST(StoreCliTest, PrivateKeyOthersCanReadIsRefused) {
  struct Case {
    mode_t mode;
    bool refused;
  };
  for (const Case c :
       {Case{0600, false}, Case{0400, false}, Case{0640, true}, Case{0604, true}, Case{0660, true}, Case{0644, true}}) {
    // Four octal digits and the terminator fit in 8 bytes. The text, such as "0640", labels the
    // trace and must also appear in the store's error message.
    char name[8];
    std::snprintf(name, sizeof name, "%04o", static_cast<unsigned>(c.mode));
    SCOPED_TRACE(name);
    TempDir root;
    ASSERT_FALSE(root.path().empty());
    const std::string dataDir = storeWithPair(root);
    const std::string keyPath = dataDir + "/store-key.pem";
    const std::string keyBefore = readFile(keyPath);
    ASSERT_EQ(chmod(keyPath.c_str(), c.mode), 0);

    if (c.refused) {
      const Exit result = runStore({"--port", "0", "--data-dir", dataDir});
      ASSERT_TRUE(result.finished) << "the store started with a readable key";
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_NE(result.err.find(keyPath), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
    } else {
      StoreProcess store(dataDir);
      EXPECT_TRUE(store.running()) << store.startupError();
    }
    // Holds on both paths: the store may neither replace a refused key nor rewrite an accepted
    // one.
    EXPECT_EQ(readFile(keyPath), keyBefore) << "the key must be left as it was";
  }
}

TEST(StoreCliTest, DataFoldersAreMadePrivate) {
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  // An existing folder open to others, and one to be made with a missing parent.
  const std::string existing = root.path() + "/existing";
  ASSERT_EQ(mkdir(existing.c_str(), 0755), 0);
  // mkdir's mode is reduced by the umask, while chmod sets it exactly, so the folder really starts
  // out writable by its group.
  ASSERT_EQ(chmod(existing.c_str(), 0775), 0);
  const std::string parent = root.path() + "/parent";
  for (const std::string& dataDir : {existing, parent + "/store"}) {
    SCOPED_TRACE(dataDir);
    StoreProcess store(dataDir);
    ASSERT_TRUE(store.running()) << store.startupError();
    struct stat info {};
    ASSERT_EQ(stat(dataDir.c_str(), &info), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so none of those
    // may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  }
  // Looked at after the loop because the parent does not exist until the second store creates it.
  struct stat info {};
  ASSERT_EQ(stat(parent.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u) << "a parent made for the data folder is private too";
}

}  // namespace
}  // namespace merova::store::test
