#pragma once
// Plain POSIX file helpers that both backends share.
#include <optional>
#include <string>

#include "platform/Result.h"

namespace platform::files {

// Creates the folder and its parents with mode 0700; fails when it cannot
// be created or is not writable.
Status ensurePrivateDirectory(const std::string& path);

std::optional<std::string> read(const std::string& path);

// Writes the whole file so that a crash at any moment leaves either the old
// or the new content: temporary file in the same folder, fsync, rename over
// the old one, fsync of the folder. The file gets mode 0600.
Status writeAtomically(const std::string& path, const std::string& bytes);

// Removes leftovers of writes that a crash interrupted.
void sweepTemporaryFiles(const std::string& directory);

std::string join(const std::string& dir, const std::string& name);
bool exists(const std::string& path);

}  // namespace platform::files
