// What the page is told of a sign-in: the body with every value kept inside
// its string, the codes of the failures, the e-mail read from the token.
#include <gtest/gtest.h>

#include <cstdint>

#include "shell/AppleIDSignIn.h"
#include "support/TokenFixtures.h"

namespace {

namespace auth = platform::auth;
namespace code = platform::auth::authorization_error;
using platform::Error;
using platform::ErrorDomain;

// What a JavaScript engine makes of the inside of a single-quoted string;
// nullopt where the string would end early or not parse.
std::optional<std::string> readSingleQuoted(std::string_view s) {
  // Collects the decoded bytes. The function is written apart from the escaping code and accepts
  // just the escapes that code is meant to write, so the two cannot share a mistake unnoticed.
  std::string out;
  // Turns a code point into UTF-8 bytes. Four hex digits reach no further than U+FFFF, so three
  // bytes are enough. For example 0x85 is below 0x800 and becomes C2 85, while 0x2028 becomes E2
  // 80 A8.
  auto utf8 = [&out](unsigned cp) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) out += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    else
      out += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // The two three-byte sequences are U+2028 and U+2029, which count as line ends in older
    // JavaScript engines. Near the end of the text substr() returns fewer bytes, which simply
    // compare unequal.
    if (c == '\'' || c == '\n' || c == '\r' || s.substr(i, 3) == "\xe2\x80\xa8" || s.substr(i, 3) == "\xe2\x80\xa9")
      return std::nullopt;  // ends the string or the line
    // Other bytes pass through one at a time, so the parts of a multi-byte character such as a
    // Korean syllable are copied unchanged.
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last byte would escape the closing quote and let the string run on into
    // the script.
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'u': {
        if (i + 4 >= s.size()) return std::nullopt;
        utf8(static_cast<unsigned>(std::stoul(std::string(s.substr(i + 1, 4)), nullptr, 16)));
        i += 4;
        break;
      }
      default: return std::nullopt;  // not an escape we write
    }
  }
  return out;
}

// One value on its way to the page: the raw bytes, the escaped text put between the quotes, and
// what the page's string holds afterwards. raw and read differ just where raw is not valid UTF-8.
struct Name {
  const char* what;
  std::string raw;
  std::string written;  // inside the quotes
  std::string read;     // what the page's string holds
};

// Invalid bytes become U+FFFD, so they cannot swallow a following quote. A cut-off but valid
// beginning such as E2 80 gives one replacement, while bytes that could never form a character,
// such as C0 AF or E0 80 A8, give one each. Values holding a NUL need an explicit length, because
// a plain literal would end there. The "invalid byte" entry is built from two literals, since the
// letter b right after \xff would be read as another hex digit.
const Name kNames[] = {
    {"plain", "Kim", "Kim", "Kim"},
    {"apostrophe", "O'Brien", "O\\'Brien", "O'Brien"},
    {"apostrophe that would close and run code", "x');alert(1);('", "x\\');alert(1);(\\'", "x');alert(1);('"},
    {"backslash", "a\\b", "a\\\\b", "a\\b"},
    {"backslash before a quote", "a\\'", "a\\\\\\'", "a\\'"},
    {"double quote", "say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
    {"line feed", "a\nb", "a\\nb", "a\nb"},
    {"carriage return", "a\rb", "a\\rb", "a\rb"},
    {"line separator", "a\u2028b", "a\\u2028b", "a\u2028b"},
    {"paragraph separator", "a\u2029b", "a\\u2029b", "a\u2029b"},
    {"tab and other controls", std::string("a\tb\x01\x7f", 5), "a\\u0009b\\u0001\\u007F",
     std::string("a\tb\x01\x7f", 5)},
    {"NUL before a digit", std::string("a\0001", 3), "a\\u00001", std::string("a\0001", 3)},
    {"C1 control (next line)", "a\u0085b", "a\\u0085b", "a\u0085b"},
    {"Korean", "김민수", "김민수", "김민수"},
    {"accents and emoji", "Zoë 😀", "Zoë 😀", "Zoë 😀"},
    {"invalid byte", std::string("a\xff") + "b", "a\uFFFDb", "a\uFFFDb"},
    {"truncated sequence at the end", "a\xe2\x80", "a\uFFFD", "a\uFFFD"},
    {"truncated sequence before a quote", "\xe2\x80'", "\uFFFD\\'", "\uFFFD'"},
    {"overlong slash", "\xc0\xaf", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
    {"overlong line separator", "\xe0\x80\xa8", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
    {"surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"empty", "", "", ""},
};

TEST(AppleIDSignIn, EveryValueStaysInsideItsString) {
  for (const auto& n : kNames) {
    const std::string written = shell::escapeForSingleQuotedJavaScript(n.raw);
    EXPECT_EQ(written, n.written) << n.what;
    // Checks the meaning apart from the spelling. If the written text would end the string early,
    // the reader gives nullopt, which equals no expected string.
    EXPECT_EQ(readSingleQuoted(written), n.read) << n.what;
  }
}

TEST(AppleIDSignIn, TheBodyHasItsExactFormWithEachNameInItsPlace) {
  // The given name comes first in the initializer and the family name second, and they land in
  // firstName and lastName in that order.
  auth::PersonNameComponents full{std::string("민수"), std::string("김")};
  EXPECT_EQ(shell::makeBody("001.abc", std::string("kim@merova.example"), full),
            "{'user':'001.abc', 'email':'kim@merova.example', 'name':{'firstName':'민수', 'lastName':'김'}}");
  // No e-mail at all is written as the text (null), whereas an empty one, as in the next check,
  // stays empty. Missing name parts are empty in both.
  EXPECT_EQ(shell::makeBody("001.abc", std::nullopt, std::nullopt),
            "{'user':'001.abc', 'email':'(null)', 'name':{'firstName':'', 'lastName':''}}");
  EXPECT_EQ(shell::makeBody("kim01", std::string(), auth::PersonNameComponents{std::nullopt, std::string("김")}),
            "{'user':'kim01', 'email':'', 'name':{'firstName':'', 'lastName':'김'}}");
  // Each hostile name in every place of the body.
  for (const auto& n : kNames) {
    // The same value goes into all four places at once, so a field that skipped the escaping would
    // break the comparison.
    const std::string w = n.written;
    EXPECT_EQ(shell::makeBody(n.raw, n.raw, auth::PersonNameComponents{n.raw, n.raw}),
              "{'user':'" + w + "', 'email':'" + w + "', 'name':{'firstName':'" + w + "', 'lastName':'" + w + "'}}")
        << n.what;
  }
}

TEST(AppleIDSignIn, FailuresMapThroughTheResultCodeTable) {
  struct Case {
    Error error;
    // What the page is to be told, or nullopt when the table has no entry for the error.
    std::optional<std::string> code;
  } cases[] = {
      {{ErrorDomain::Authorization, code::Canceled, ""}, "400"},
      {{ErrorDomain::Authorization, code::Unknown, ""}, "500"},
      {{ErrorDomain::Authorization, code::InvalidResponse, ""}, "500"},
      {{ErrorDomain::Authorization, code::NotHandled, ""}, "500"},
      {{ErrorDomain::Authorization, code::Failed, ""}, "500"},
      {{ErrorDomain::Authorization, 999, ""}, std::nullopt},
      {{ErrorDomain::Authorization, 1005, ""}, std::nullopt},
      {{ErrorDomain::Authorization, 0, ""}, std::nullopt},
      {{ErrorDomain::Authorization, -1001, ""}, std::nullopt},
      // The same numbers from elsewhere are not the sign-in's.
      {{ErrorDomain::Posix, code::Canceled, ""}, std::nullopt},
      {{ErrorDomain::URLLoading, code::Failed, ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Domain and number have to match together. Canceled from the Authorization domain gives
    // "400", but the same number from Posix gives nothing.
    EXPECT_EQ(shell::resultCode(c.error), c.code) << c.error.describe();
    const auto answer = shell::answerForError(c.error);
    // The failure is logged even when there is no code for it, so an error the page never hears of
    // still shows in the log.
    EXPECT_EQ(answer.log.front(), "Login Failed");
    // The mapped code is wrapped in an optional so that both branches have one type. Without a
    // code there must be no script at all, not one with an empty argument.
    EXPECT_EQ(answer.script, c.code ? std::optional(shell::failureScript(*c.code)) : std::nullopt)
        << c.error.describe();
  }
  EXPECT_EQ(shell::failureScript("400"), "appConnection.appleIDLogin('400')");
  // The body goes in without quotes, as an object literal. That is why the values inside it must
  // already be escaped when successScript() gets them.
  EXPECT_EQ(shell::successScript("{}"), "appConnection.appleIDLogin(\"200\",{})");
}

TEST(AppleIDSignIn, WithoutAnEmailTheTokenGivesItOrNothingIsFound) {
  using token_fixtures::base64Url;
  using token_fixtures::token;
  // Header and payload are encoded separately here so that cases can join them with too few or too
  // many segments.
  const std::string header = base64Url(R"({"alg":"RS256"})");
  const std::string payload = base64Url(R"({"sub":"u1","email":"kim@merova.example"})");
  struct Case {
    const char* name;
    std::optional<std::string> token;
    std::optional<std::string> email;
    // Null for the case that succeeds, where the log has to stay empty.
    const char* why;  // the log line when none is found
  } cases[] = {
      {"valid", token_fixtures::tokenWithEmail("kim@merova.example"), "kim@merova.example", nullptr},
      {"two segments", header + "." + payload, std::nullopt, "identity token not read: not three segments"},
      {"four segments", header + "." + payload + ".c2ln.c2ln", std::nullopt,
       "identity token not read: not three segments"},
      {"bad Base64url", header + "." + payload + "!." + "c2ln", std::nullopt, "identity token not read: not Base64url"},
      {"payload not an object", token(R"({"alg":"RS256"})", "[\"kim@merova.example\"]"), std::nullopt,
       "identity token not read: payload is not a JSON object"},
      {"no e-mail claim", token(R"({"alg":"RS256"})", R"({"sub":"u1"})"), std::nullopt,
       "identity token without an e-mail claim"},
      {"no token", std::nullopt, std::nullopt, "no e-mail and no identity token"},
  };
  for (const auto& c : cases) {
    // A new log for each case, so the size checks below count the lines of this one call.
    std::vector<std::string> log;
    EXPECT_EQ(shell::emailFromIdentityToken(c.token, log), c.email) << c.name;
    if (c.why) {
      // Fatal, because the next line reads the first entry.
      ASSERT_EQ(log.size(), 1u) << c.name;
      EXPECT_EQ(log[0], std::string(">>>>>> didCompleteWithAuthorization - ") + c.why) << c.name;
    } else {
      EXPECT_TRUE(log.empty()) << c.name;
    }
    // The same token again, now through the whole answer, with no e-mail or name given beside it.
    const auto answer =
        shell::answerForCredential(auth::AppleIDCredential{"001.abc", std::nullopt, std::nullopt, c.token, {}});
    // An unreadable token does not turn the sign-in into a failure: the page still gets "200" with
    // the user, and the e-mail becomes (null).
    EXPECT_EQ(answer.script, shell::successScript(shell::makeBody("001.abc", c.email, std::nullopt))) << c.name;
  }
}

TEST(AppleIDSignIn, EachKindOfCredentialHasItsAnswer) {
  // Holds a different address from the one given directly in the first case, so the script shows
  // which of the two was used.
  const auto token = token_fixtures::tokenWithEmail("from-token@merova.example");
  struct Case {
    const char* name;
    auth::Credential credential;
    // An e-mail that is given wins over the token, even when it is empty. The token is read when
    // the field is absent, not when it is blank.
    std::optional<std::string> script;
    // Compared with the last line alone, since reading a token may put other lines before it.
    std::string lastLog;
  } cases[] = {
      {"first sign-in: e-mail and name given",
       auth::AppleIDCredential{"001.abc",
                               std::string("kim@merova.example"),
                               auth::PersonNameComponents{std::string("Minsu"), std::string("Kim")},
                               token,
                               {}},
       "appConnection.appleIDLogin(\"200\",{'user':'001.abc', 'email':'kim@merova.example', "
       "'name':{'firstName':'Minsu', 'lastName':'Kim'}})",
       "Apple ID Login success user :001.abc"},
      {"later sign-in: only the token",
       auth::AppleIDCredential{"001.abc", std::nullopt, std::nullopt, token, std::string("code")},
       "appConnection.appleIDLogin(\"200\",{'user':'001.abc', 'email':'from-token@merova.example', "
       "'name':{'firstName':'', 'lastName':''}})",
       "Apple ID Login success user :001.abc"},
      {"an empty e-mail given is kept, the token is not read",
       auth::AppleIDCredential{"001.abc", std::string(), std::nullopt, token, {}},
       "appConnection.appleIDLogin(\"200\",{'user':'001.abc', 'email':'', 'name':{'firstName':'', 'lastName':''}})",
       "Apple ID Login success user :001.abc"},
      {"saved password", auth::PasswordCredential{"kim01", "secret"},
       "appConnection.appleIDLogin(\"200\",{'user':'kim01', 'email':'', 'name':{'firstName':'', 'lastName':''}})",
       "Apple ID Login success user :kim01"},
      {"unknown kind", auth::OtherCredential{"passkey"}, std::nullopt, "Login Failed"},
  };
  for (const auto& c : cases) {
    const auto answer = shell::answerForCredential(c.credential);
    EXPECT_EQ(answer.script, c.script) << c.name;
    // The result is "200" exactly when there is a script. For an unknown kind both are absent.
    EXPECT_EQ(answer.result, c.script ? std::optional<std::string>("200") : std::nullopt) << c.name;
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(answer.log.empty()) << c.name;
    EXPECT_EQ(answer.log.back(), c.lastLog) << c.name;
  }
}

}  // namespace
