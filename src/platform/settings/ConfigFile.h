#pragma once
// Reading a config file: outside input, typed by people or planted.
#include <cstddef>
#include <optional>
#include <string>

namespace platform::settings {

inline constexpr std::size_t kMaxConfigFileBytes = 64 * 1024;

// The file's text, read without ever blocking: opened non-blocking, then
// only a regular file of at most kMaxConfigFileBytes is read. nullopt with
// `error` empty: there is no file, which is fine unless the file was named
// (`named`); nullopt with `error` set: one line that says why.
std::optional<std::string> readConfigFile(const std::string& path, bool named, std::string& error);

}  // namespace platform::settings
