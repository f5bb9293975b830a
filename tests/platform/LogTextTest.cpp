#include "platform/LogText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/Trace.h"
#include "platform/posix/TemporaryFolder.h"

namespace {

using platform::cutForLog;
using platform::kLoggedTextLimit;
using platform::loggedText;
using platform::maskedUserInfo;

TEST(LogText, UserInfoOfEveryAddressInATextIsMasked) {
  struct Case {
    std::string text, masked;
  } cases[] = {
      {"merovaostan://user:secret@host/x", "merovaostan://***@host/x"},
      {">>>>>> openURL - url:merovaostan://u:secret@127.0.0.1:8443/p", ">>>>>> openURL - url:merovaostan://***@127.0.0.1:8443/p"},
      {"https://user@shop.example", "https://***@shop.example"},
      {"HTTPS://U:P@Shop.example/", "HTTPS://***@Shop.example/"},
      {"https://@shop.example/", "https://***@shop.example/"},
      {"https://user%3Asecret@shop.example/", "https://***@shop.example/"},
      {"http://u:p@[::1]:8080/", "http://***@[::1]:8080/"},
      // Everything before the last '@' of the authority, however it is read.
      {"https://a@b:c@shop.example/", "https://***@shop.example/"},
      {"https://o'neil;x,y:p@h/", "https://***@h/"},
      // Every address of the text, addresses inside queries too.
      {"https://shop.example/?next=https://u:secret@evil.example/&back=ftp://v:w@x",
       "https://shop.example/?next=https://***@evil.example/&back=ftp://***@x"},
      {"a://b@c://d@e", "a://***@c://***@e"},
      {"x://b://c@d", "x://b://***@d"},
      {"open: refused ssh://root@server: user-info", "open: refused ssh://***@server: user-info"},
      {"{\"url\":\"https://k:s@h\"}", "{\"url\":\"https://***@h\"}"},
      // An '@' past the authority is no user-info.
      {"https://shop.example/a@b", "https://shop.example/a@b"},
      {"https://shop.example?x=a@b", "https://shop.example?x=a@b"},
      {"https://shop.example#a@b", "https://shop.example#a@b"},
      {"see https://shop.example or write to a@b.example", "see https://shop.example or write to a@b.example"},
      {"{\"url\":\"https://shop.example\",\"mail\":\"a@b.example\"}",
       "{\"url\":\"https://shop.example\",\"mail\":\"a@b.example\"}"},
      {"https://shop.example\n a@b", "https://shop.example\n a@b"},
      {"<https://shop.example>a@b", "<https://shop.example>a@b"},
      {"mailto:help@shop.example", "mailto:help@shop.example"},
      {"https://***@shop.example/", "https://***@shop.example/"},
      {"", ""},
      {"://", "://"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maskedUserInfo(c.text), c.masked) << c.text;
    EXPECT_EQ(loggedText(c.text), c.masked) << c.text;
  }
}

TEST(LogText, ALongTextIsCutOnACharacterAndMarkedWithItsLength) {
  const std::string korean = "\xED\x95\x9C";  // one character, three bytes
  std::string mostlyKorean;
  while (mostlyKorean.size() < 6000) mostlyKorean += korean;
  struct Case {
    std::string what, text;
    std::string mark;  // "" when the text stays whole
  } cases[] = {
      {"at the limit", std::string(kLoggedTextLimit, 'a'), ""},
      {"one byte past it", std::string(kLoggedTextLimit + 1, 'a'), "\xE2\x80\xA6(4097 bytes)"},
      {"50 MB", std::string(52428800, 'a'), "\xE2\x80\xA6(52428800 bytes)"},
      {"three-byte characters", mostlyKorean, "\xE2\x80\xA6(6000 bytes)"},
      {"after one ASCII byte", "x" + mostlyKorean, "\xE2\x80\xA6(6001 bytes)"},
      {"stray continuation bytes", std::string(5000, '\x80'), "\xE2\x80\xA6(5000 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = cutForLog(c.text);
    if (c.mark.empty()) {
      EXPECT_EQ(cut, c.text);
      continue;
    }
    ASSERT_LE(cut.size(), kLoggedTextLimit);
    ASSERT_GE(cut.size(), kLoggedTextLimit - c.mark.size() - 3) << "no more is dropped than a character";
    EXPECT_EQ(cut.substr(cut.size() - c.mark.size()), c.mark);
    const std::string kept = cut.substr(0, cut.size() - c.mark.size());
    EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << "the text's beginning is kept";
    if (c.text[0] != '\x80') {
      EXPECT_NE(static_cast<unsigned char>(c.text[kept.size()]) & 0xC0, 0x80) << "cut inside a character";
    }
  }
  EXPECT_EQ(cutForLog("abcdef", 3), "\xE2\x80\xA6(6 bytes)") << "a limit shorter than the mark keeps only the mark";
}

TEST(LogText, TheMaskComesBeforeTheCutAndTwiceChangesNothing) {
  const std::string far = "https://user:secret@" + std::string(5000, 'h') + "/";
  const std::string logged = loggedText(far);
  EXPECT_EQ(logged.find("secret"), std::string::npos) << "a cut first would keep the user-info";
  EXPECT_EQ(logged.rfind("https://***@hhh", 0), 0u);
  EXPECT_LE(logged.size(), kLoggedTextLimit);
  for (const std::string& text : {far, std::string(9000, 'a'), std::string("a://b@c://d@e"),
                                  "https://u@h/" + std::string(kLoggedTextLimit, 'x')}) {
    EXPECT_EQ(loggedText(loggedText(text)), loggedText(text)) << text.substr(0, 40);
  }
}

// The trace bounds every string of an event, however deep, in the file and
// in memory alike.
TEST(LogText, EveryStringOfATraceEventIsBounded) {
  platform::TemporaryFolder folder;
  const std::string path = folder.path() + "/trace.jsonl";
  const std::string huge(100000, 'z');
  const nlohmann::json fields = {
      {"url", "merovaostan://user:secret@host/"},
      {"headers", nlohmann::json::array({nlohmann::json::array({"Referer", "https://a:secret@b/"}),
                                         nlohmann::json::array({"X", huge})})},
      {"nested", {{"deeper", {{"text", huge}, {"number", 7}, {"flag", true}}}}},
  };
  nlohmann::json written;
  {
    platform::Trace trace;
    ASSERT_TRUE(trace.open(path, [] { return 0.0; }));
    trace.keepInMemory([] { return 0.0; });
    trace.emit("request", fields);
    ASSERT_EQ(trace.events().size(), 1u);
    written = trace.events()[0];
  }
  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_LT(line.size(), 3 * kLoggedTextLimit);
  EXPECT_EQ(line.find("secret"), std::string::npos);
  for (const auto& event : {written, nlohmann::json::parse(line)}) {
    EXPECT_EQ(event["url"], "merovaostan://***@host/");
    EXPECT_EQ(event["headers"][0][1], "https://***@b/");
    EXPECT_EQ(event["headers"][1][1], cutForLog(huge));
    EXPECT_EQ(event["nested"]["deeper"]["text"], cutForLog(huge));
    EXPECT_EQ(event["nested"]["deeper"]["number"], 7);
    EXPECT_EQ(event["nested"]["deeper"]["flag"], true);
  }
}

}  // namespace
