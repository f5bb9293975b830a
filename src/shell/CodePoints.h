#pragma once
// Reading text from pages as Unicode code points, one at a time, without
// trusting that it is valid UTF-8.
#include <cstddef>
#include <string_view>
#include <utility>

namespace shell {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point starting at text[i] and its length in bytes; an invalid
// sequence gives U+FFFD over its longest valid beginning (at least one byte),
// as Unicode recommends for replacement. `i` is before the end of the text.
std::pair<char32_t, std::size_t> nextCodePoint(std::string_view text, std::size_t i);

}  // namespace shell
