#pragma once
// Apple ID sign-in on behalf of the store's login page: what the page is
// told of each outcome. The main screen asks the platform for the sign-in
// and hands the answer to the functions below, which decide the page call
// and the log lines; they touch nothing else.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"
#include "platform/auth/AppleIDAuthorization.h"

namespace shell {

// The text of a value inside a single-quoted JavaScript string: backslash,
// both quotes, every line terminator (U+2028 and U+2029 too) and control
// characters as escapes, invalid UTF-8 as U+FFFD. Nothing in it can end
// the string.
std::string escapeForSingleQuotedJavaScript(std::string_view text);

// The sign-in body, a JavaScript object literal:
//   {'user':'U', 'email':'E', 'name':{'firstName':'F', 'lastName':'L'}}
// An absent e-mail is written as (null); absent names as ''.
std::string makeBody(const std::string& user, const std::optional<std::string>& email,
                     const std::optional<platform::auth::PersonNameComponents>& name);

// What the page is told of a failed sign-in: "400" when the user cancelled,
// "500" for the platform's other known failures, nothing for other codes
// or errors from outside the sign-in.
std::optional<std::string> resultCode(const platform::Error& error);

// The page calls.
std::string successScript(const std::string& body);
std::string failureScript(const std::string& code);

// The e-mail of a credential that came without one: the identity token's
// claim, read without checking the signature. Adds to `log` why none was
// read, never the token itself.
std::optional<std::string> emailFromIdentityToken(const std::optional<std::string>& token,
                                                  std::vector<std::string>& log);

struct SignInAnswer {
  std::vector<std::string> log;       // in order
  std::optional<std::string> script;  // the page call, when the page is told
  std::optional<std::string> result;  // the code in that call
  std::string outcome;                // for the trace: appleID, password, other or error
};

SignInAnswer answerForCredential(const platform::auth::Credential& credential);
SignInAnswer answerForError(const platform::Error& error);

}  // namespace shell
