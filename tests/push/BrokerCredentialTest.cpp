// The installation's broker credential: its file in the container, and its
// registration with the push gateway.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/KeychainItemStore.h"
#include "platform/Platform.h"
#include "platform/push/BrokerCredential.h"
#include "support/AppHarness.h"
#include "support/UnreadableFiles.h"

namespace {

namespace files = platform::files;
using platform::push::CredentialFile;

// Follows a 64-digit lowercase hex secret from its making to its registration with the push
// gateway. The first tests call keptCredential and CredentialFile::loadOrCreate inside an
// AppHarness, whose install() runs before a path is built from libraryDirectory(). Gateway replies
// are then given straight to credentialAnswer, and registerCredential runs against a canned route,
// its callbacks arriving while runUntilIdle() drains the queue. The push token's file is tested
// last, on the same split between damaged and unreadable.
bool isSecret(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The secret lives in the keychain under its own service, one per push id;
// one an earlier start kept in the container moves over once and its file goes.
TEST(BrokerCredential, KeptInTheKeychainAndMovedThereOnceFromTheContainer) {
  AppHarness h;
  h.install();
  auto& keychain = platform::keychain();
  // Naming the path creates nothing. The file first appears when loadOrCreate() runs further down,
  // which is how the older installation is staged.
  const CredentialFile legacy(files::join(platform::libraryDirectory(), "push-credential"));
  const platform::KeychainItemName item{platform::push::kBrokerCredentialService, "pushid-a"};

  // Neither a keychain item nor a file exists yet, so a secret is made here and the made flag is
  // set.
  auto made = platform::push::keptCredential(keychain, "pushid-a", legacy);
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_TRUE(made.value().made);
  EXPECT_TRUE(isSecret(made.value().secret));
  // The item holds the bare 64 characters, while the file form of the secret ends in a line break.
  EXPECT_EQ(keychain.find(item), made.value().secret);
  EXPECT_FALSE(files::exists(legacy.path())) << "no file in the container";
  auto again = platform::push::keptCredential(keychain, "pushid-a", legacy);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value().made);
  EXPECT_EQ(again.value().secret, made.value().secret);
  // Another push id, another account and secret; the device item is not touched.
  auto other = platform::push::keptCredential(keychain, "pushid-b", legacy);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other.value().secret, made.value().secret);

  // An installation from before: its file's secret moves into the keychain and the file goes.
  auto old = legacy.loadOrCreate();
  ASSERT_TRUE(old.ok());
  auto moved = platform::push::keptCredential(keychain, "pushid-c", legacy);
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  EXPECT_EQ(moved.value().secret, old.value().secret);
  EXPECT_FALSE(moved.value().made) << "the gateway knows the moved secret already";
  EXPECT_EQ(keychain.find({platform::push::kBrokerCredentialService, "pushid-c"}), old.value().secret);
  EXPECT_FALSE(files::exists(legacy.path()));
  // Scanned at the end, so a line logged while making, rereading or moving either secret is
  // caught.
  for (const auto& line : h.logLines())
    for (const auto& secret : {made.value().secret, old.value().secret})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// A second load has to give back the stored secret: as the 409 answer further down shows, a push
// id that has a credential is not given another.
TEST(BrokerCredential, MadeOnceKeptPrivateAndTheSameAtEveryLoad) {
  AppHarness h;
  h.install();
  const CredentialFile file(files::join(platform::libraryDirectory(), "push-credential"));
  auto first = file.loadOrCreate();
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_TRUE(first.value().made);
  EXPECT_TRUE(isSecret(first.value().secret)) << first.value().secret;
  struct stat st {};
  ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
  // The mask drops the file type that st_mode also carries; 0600 lets the owner alone read and
  // write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = file.loadOrCreate();
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value().made);
  EXPECT_EQ(again.value().secret, first.value().secret);
  // A second path gets a secret of its own, which rules out a fixed value.
  EXPECT_NE(CredentialFile(file.path() + "-other").loadOrCreate().value().secret, first.value().secret);
  for (const auto& line : h.logLines()) EXPECT_EQ(line.find(first.value().secret), std::string::npos) << line;
}

// What a disk may hold in its place: unreadable stays and is an error; damaged
// or oversized is kept aside and a new secret is made.
TEST(BrokerCredential, AHostileFileIsAnErrorOrKeptAside) {
  enum class Then { Error, SetAside };
  struct Row {
    const char* name;
    std::function<void(const std::string&)> plant;
    Then then;
  };
  auto write = [](std::string bytes) {
    // The bytes are captured by value because the returned lambda outlives this call. A failed
    // ASSERT returns from the lambda, not from the test.
    return [bytes](const std::string& p) { ASSERT_TRUE(files::writeAtomically(p, bytes).ok()); };
  };
  // Each of these rows breaks one rule: one byte over kSmallFileCap, 63 digits instead of 64, or
  // capitals where lowercase is required.
  std::vector<Row> rows = {
      {"too large", write(std::string(files::kSmallFileCap + 1, 'a')), Then::SetAside},
      {"short", write(std::string(63, 'a') + "\n"), Then::SetAside},
      {"upper case", write(std::string(64, 'A') + "\n"), Then::SetAside},
  };
  for (const auto& unreadable : unreadableFiles()) rows.push_back({unreadable.name, unreadable.plant, Then::Error});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AppHarness h;
    h.install();
    const CredentialFile file(files::join(platform::libraryDirectory(), "push-credential"));
    // A good secret is stored first, so the row can show that a set-aside file leads to a
    // different one.
    const std::string kept = file.loadOrCreate().value().secret;
    row.plant(file.path());
    struct stat planted {};
    // lstat looks at the planted entry itself and would not follow a symbolic link. Its inode
    // number identifies the entry after the load.
    ASSERT_EQ(::lstat(file.path().c_str(), &planted), 0);
    auto loaded = file.loadOrCreate();
    if (row.then == Then::Error) {
      ASSERT_FALSE(loaded.ok());
      EXPECT_NE(loaded.error().message.find("cannot read the push credential: "), std::string::npos)
          << loaded.error().message;
      struct stat after {};
      ASSERT_EQ(::lstat(file.path().c_str(), &after), 0);
      // The same inode under the same name shows that the entry was neither replaced nor
      // recreated.
      EXPECT_EQ(after.st_ino, planted.st_ino);
      EXPECT_FALSE(files::exists(file.path() + ".corrupt"));
      continue;
    }
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    // The new secret is reported as made, unlike one that was loaded or moved.
    EXPECT_TRUE(loaded.value().made);
    EXPECT_NE(loaded.value().secret, kept);
    struct stat aside {};
    ASSERT_EQ(::stat((file.path() + ".corrupt").c_str(), &aside), 0);
    // A rename keeps the inode number and a copy would not.
    EXPECT_EQ(aside.st_ino, planted.st_ino) << "the planted file itself is kept";
    EXPECT_EQ(files::read(file.path()), loaded.value().secret + "\n");
  }
}

// Success takes both status 200 and a JSON object whose "success" is the boolean true. {500,
// success true} fails on the status, the text "true" on its type, and [true] for not being an
// object. The error quotes the gateway's message where there is one, otherwise just the status.
// The deeply nested body must end as an ordinary refusal too.
TEST(BrokerCredential, OnlyATakenCredentialIsASuccess) {
  struct Row {
    int status;
    std::string body;
    bool ok;
    const char* says;  // in the error
  } rows[] = {
      {200, R"({"success":true,"code":"0000","message":"credential registered"})", true, ""},
      {200, R"({"success":false,"code":"E408","message":"bad"})", false, "(HTTP 200: bad)"},
      {409, R"({"success":false,"code":"E409","message":"that push id has a credential already"})", false,
       "(HTTP 409: that push id has a credential already)"},
      {500, R"({"success":true})", false, "(HTTP 500)"},
      {200, R"({"success":"true"})", false, "(HTTP 200)"},
      {200, "[true]", false, "(HTTP 200)"},
      {200, std::string(10000, '[') + std::string(10000, ']'), false, "(HTTP 200)"},
  };
  for (const Row& row : rows) {
    // Cut to 60 characters because the last body is 20,000 brackets long.
    SCOPED_TRACE(row.body.substr(0, 60));
    const platform::Status s = platform::push::credentialAnswer(row.status, row.body);
    EXPECT_EQ(s.ok(), row.ok);
    if (!row.ok) {
      EXPECT_NE(s.error().message.find(row.says), std::string::npos) << s.error().message;
      // Position 0 means the message opens with this sentence; the status part checked before it
      // may stand anywhere.
      EXPECT_EQ(s.error().message.find("the push gateway refused this device's credential"), 0u);
    }
  }
}

TEST(BrokerCredential, TheRegistrationPostsPushIdAndSecretAsJsonToAnHttpsGatewayOnly) {
  AppHarness h;
  h.install();
  const std::string url = "https://127.0.0.1:8443/pushapi/v1/broker-credential";
  // Different fill characters make the body comparison fail if the two fields are swapped.
  const std::string pushId(64, 'a'), secret(64, '1');
  h.app.httpRoutes().route("POST", url,
                           platform::http::Response{200, {}, R"({"success":true,"code":"0000","message":"ok"})"});
  // Lists rather than flags, so that a callback that ran twice would show in the size.
  std::vector<platform::Status> overTls, plain;
  platform::push::registerCredential(url, pushId, secret, 5, [&](platform::Status s) { overTls.push_back(s); });
  platform::push::registerCredential("http://127.0.0.1:8443/pushapi/v1/broker-credential", pushId, secret, 5,
                                     [&](platform::Status s) { plain.push_back(s); });
  EXPECT_TRUE(overTls.empty() && plain.empty()) << "answered later, on the main queue";
  h.runUntilIdle();
  ASSERT_EQ(overTls.size(), 1u);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_TRUE(overTls[0].ok());
  EXPECT_FALSE(plain[0].ok());
  ASSERT_EQ(h.app.httpRoutes().requests().size(), 1u) << "nothing goes to a gateway without TLS";
  const auto& sent = h.app.httpRoutes().requests()[0];
  EXPECT_EQ(sent.method, "POST");
  // Comparing parsed JSON ignores key order and spacing, but an additional field would still fail.
  EXPECT_EQ(nlohmann::json::parse(sent.body), (nlohmann::json{{"pushId", pushId}, {"secret", secret}}));
  // The secret has to be in the request body, yet the trace of that request must not repeat it.
  for (const auto& e : h.app.traceEvents("http")) EXPECT_EQ(e.dump().find(secret), std::string::npos) << e.dump();
}

}  // namespace

namespace {

// The push token is kept by the same rules: one that cannot be read stays and
// fails the registration, so the device never turns into another one unseen.
TEST(PushTokenFile, UnreadableStaysAndDamagedIsKeptAside) {
  AppHarness h;
  h.install();
  const std::string path = files::join(platform::libraryDirectory(), "push-token");
  const platform::push::TokenFile file(path);
  const auto token = file.loadOrCreate();
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token.value().size(), platform::push::TokenFile::kTokenBytes);
  EXPECT_EQ(file.loadOrCreate().value(), token.value());
  // This file can be read but does not hold hex digits, so it counts as damaged: its bytes go to
  // ".corrupt" and a new token is made.
  ASSERT_TRUE(files::writeAtomically(path, "zz\n").ok());
  const auto fresh = file.loadOrCreate();
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(fresh.value(), token.value());
  EXPECT_EQ(files::read(path + ".corrupt"), "zz\n");
  // The path must be free before mkfifo can use it, hence the order. An ordinary blocking open of
  // a FIFO without a writer would wait, so the load also has to fail without hanging.
  ASSERT_TRUE(::unlink(path.c_str()) == 0 && ::mkfifo(path.c_str(), 0600) == 0);
  const auto unreadable = file.loadOrCreate();
  ASSERT_FALSE(unreadable.ok());
  EXPECT_NE(unreadable.error().message.find("cannot read the push token: "), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(files::read(path + ".corrupt"), "zz\n") << "the earlier copy is not replaced by the FIFO";
}

}  // namespace
