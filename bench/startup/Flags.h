#pragma once
// Command-line reading shared by the two benchmark programs: flags as
// "--name VALUE" or "--name=VALUE", and the WIDTHxHEIGHT screen size.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

class FlagReader {
 public:
  FlagReader(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // Moves to the next argument; false after the last.
  bool next() {
    if (++i_ >= argc_) return false;
    std::string_view arg = argv_[i_];
    inline_ = false;
    value_.clear();
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value_ = std::string(arg.substr(eq + 1));
      arg = arg.substr(0, eq);
      inline_ = true;
    }
    name_ = std::string(arg);
    return true;
  }
  const std::string& name() const { return name_; }
  bool hasInlineValue() const { return inline_; }
  // The flag's value, inline or the next argument; false when there is none.
  bool takeValue(std::string& out) {
    if (!inline_) {
      if (i_ + 1 >= argc_) return false;
      value_ = argv_[++i_];
    }
    out = value_;
    return true;
  }

 private:
  int argc_;
  char** argv_;
  int i_ = 0;
  bool inline_ = false;
  std::string name_, value_;
};

inline bool parseInt(const std::string& text, long min, long max, long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && out >= min && out <= max;
}

inline bool parseScreen(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  long w = 0, h = 0;
  if (x == std::string::npos || !parseInt(text.substr(0, x), 1, 4096, w) ||
      !parseInt(text.substr(x + 1), 1, 4096, h))
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}
