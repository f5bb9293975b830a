#pragma once
// What a text may look like once it is in the log or the trace. Pages,
// addresses, server answers and pushes come from outside and can be of any
// size and carry passwords; Platform's log() and Trace::emit() pass every
// text through here, so no caller has to remember it.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The most bytes a logged text keeps, its length mark included.
inline constexpr std::size_t kLoggedTextLimit = 4096;

// The text with the user-info of every address in it written as "***":
// "see merovaostan://user:secret@host/x" gives "see merovaostan://***@host/x".
// An address is found by "://" after a scheme character; its authority runs
// up to '/', '?', '#', a space, a control character, '"', '<' or '>', and
// everything before its last '@' is user-info.
std::string maskedUserInfo(std::string_view text);

// The text cut to at most `limit` bytes on a UTF-8 boundary, ending with its
// full length: "…(52428800 bytes)". A text within the limit is kept whole;
// a limit shorter than the mark keeps only the mark.
std::string cutForLog(std::string_view text, std::size_t limit = kLoggedTextLimit);

// Masked, then cut, so a cut never leaves part of a secret behind. Applying
// it twice changes nothing.
std::string loggedText(std::string_view text);

// loggedText in place, without copying a text that it would leave alone.
void boundForLog(std::string& text);

}  // namespace platform
