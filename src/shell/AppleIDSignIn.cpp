/*
 * Turns the outcome of a sign-in into a JavaScript call for the page, plus log lines and a trace
 * word. A credential goes through makeBody, which escapes each value, and then successScript; an
 * error goes through resultCode and, if that gives a code, failureScript. The functions share no
 * state: each answer is built from its arguments alone, and running the script is left to the
 * caller.
 */
#include "shell/AppleIDSignIn.h"

#include <cstdint>
#include <cstdio>

#include "platform/JsonWebToken.h"
#include "shell/CodePoints.h"

namespace shell {
namespace {

namespace auth = platform::auth;

// Writes a code point in one to four UTF-8 bytes, chosen by its size. U+AC00 takes the three-byte
// form: EA, B0, 80.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendUnicodeEscape(std::string& out, char32_t cp) {
  // Room for the six characters of an escape and the closing NUL, so cp must not exceed 0xFFFF;
  // the largest value passed in is 0x2029.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(cp));
  out += buffer;
}

std::string singleQuoted(std::string_view text) { return "'" + escapeForSingleQuotedJavaScript(text) + "'"; }

std::string successLine(const std::string& user) { return "Apple ID Login success user :" + user; }

}  // namespace

std::string escapeForSingleQuotedJavaScript(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    // Walks by code point, not by byte, because U+2028 and the controls from U+0080 up take
    // several bytes in UTF-8 and could not be recognised one byte at a time.
    const auto [cp, length] = nextCodePoint(text, i);
    i += length;
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '\'': out += "\\'"; continue;
      case '"': out += "\\\""; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    // Line terminators and controls of both planes; a NUL as \u0000, never
    // \0, which a following digit would turn into another escape.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) appendUnicodeEscape(out, cp);
    else appendUtf8(out, cp);
  }
  return out;
}

// The quotes come from singleQuoted, so values must be passed in unescaped or they would be
// escaped twice. A user A'B appears as 'A\'B'. An e-mail that is present but empty gives '',
// unlike an absent one.
std::string makeBody(const std::string& user, const std::optional<std::string>& email,
                     const std::optional<auth::PersonNameComponents>& name) {
  const std::string familyName = name && name->familyName ? *name->familyName : std::string();
  const std::string givenName = name && name->givenName ? *name->givenName : std::string();
  return "{'user':" + singleQuoted(user) + ", 'email':" + singleQuoted(email ? *email : std::string("(null)")) +
         ", 'name':{'firstName':" + singleQuoted(givenName) + ", 'lastName':" + singleQuoted(familyName) + "}}";
}

std::optional<std::string> resultCode(const platform::Error& error) {
  // Codes have meaning only within their domain; the same number from another domain must not be
  // reported as a cancelled sign-in.
  if (error.domain != platform::ErrorDomain::Authorization) return std::nullopt;
  namespace code = auth::authorization_error;
  switch (error.code) {
    case code::Canceled: return "400";
    case code::Unknown:
    case code::InvalidResponse:
    case code::NotHandled:
    case code::Failed: return "500";
    default: return std::nullopt;
  }
}

// The body goes in without quotes, as an object literal, so it has to be finished text from
// makeBody. Likewise failureScript inserts its code unescaped and expects one of resultCode's
// fixed values.
std::string successScript(const std::string& body) { return "appConnection.appleIDLogin(\"200\"," + body + ")"; }
std::string failureScript(const std::string& code) { return "appConnection.appleIDLogin('" + code + "')"; }

std::optional<std::string> emailFromIdentityToken(const std::optional<std::string>& token,
                                                  std::vector<std::string>& log) {
  if (!token) {
    log.push_back(">>>>>> didCompleteWithAuthorization - no e-mail and no identity token");
    return std::nullopt;
  }
  // Read here first to learn the reason for a failure; emailClaim below gives just the claim or
  // nothing.
  const auto reading = platform::jwt::readUnverified(*token);
  if (!reading.ok()) {
    log.push_back(std::string(">>>>>> didCompleteWithAuthorization - identity token not read: ") +
                  platform::jwt::describe(reading.fault));
    return std::nullopt;
  }
  auto email = platform::jwt::emailClaim(*token);
  if (!email) log.push_back(">>>>>> didCompleteWithAuthorization - identity token without an e-mail claim");
  return email;
}

SignInAnswer answerForCredential(const auth::Credential& credential) {
  SignInAnswer a;
  if (const auto* apple = std::get_if<auth::AppleIDCredential>(&credential)) {
    a.outcome = "appleID";
    // The credential's own e-mail wins; the token is consulted, and its log lines added, only when
    // that is absent.
    auto email = apple->email ? apple->email : emailFromIdentityToken(apple->identityToken, a.log);
    a.log.push_back(successLine(apple->user));
    a.result = "200";
    a.script = successScript(makeBody(apple->user, email, apple->fullName));
  } else if (const auto* password = std::get_if<auth::PasswordCredential>(&credential)) {
    a.outcome = "password";
    a.log.push_back(successLine(password->user));
    a.result = "200";
    // The empty string makes the page see '' as the e-mail, where nullopt would give (null). Of
    // this credential only the user name is used.
    a.script = successScript(makeBody(password->user, std::string(), std::nullopt));
  } else {
    // Neither result nor script is set, so the page is told nothing and only the log and the trace
    // show the outcome.
    a.outcome = "other";
    a.log.push_back("Login Failed");
  }
  return a;
}

SignInAnswer answerForError(const platform::Error& error) {
  SignInAnswer a;
  a.outcome = "error";
  a.log.push_back("Login Failed");
  a.log.push_back(">>>>>> didCompleteWithError - " + error.describe());
  a.result = resultCode(error);
  // Script and result are set together or not at all: a cancelled sign-in gives "400" and a call,
  // an unlisted code leaves both absent while the log lines remain.
  if (a.result) a.script = failureScript(*a.result);
  return a;
}

}  // namespace shell
