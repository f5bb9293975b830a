#pragma once
// Plain POSIX file helpers that both backends share.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/Result.h"

namespace platform::files {

// Creates the folder and its parents with mode 0700; fails when it cannot
// be created or is not writable. The folder itself (not a parent that was
// there before) is made 0700 when it exists already and this process owns it.
Status ensurePrivateDirectory(const std::string& path);

// Caps for the files the app reads. Our own property lists are a few
// kilobytes; the caps keep a damaged or planted file from costing memory or
// seconds of parsing.
inline constexpr std::size_t kPropertyListCap = 1u << 20;
inline constexpr std::size_t kImageCap = 16u << 20;
inline constexpr std::size_t kSmallFileCap = 1u << 20;

// Reads a regular file of at most maxBytes, without blocking: nullopt when
// nothing is at the path; an error when something is there but cannot be
// read (permissions, I/O, a folder, FIFO or device in its place) or is larger
// than maxBytes (code EFBIG, see isTooLarge). Links are followed to regular
// files only.
Result<std::optional<std::string>> readRegular(const std::string& path, std::size_t maxBytes);
// The error of readRegular for a file over its cap: a damaged file, not an unreadable one.
bool isTooLarge(const Error& error);

// readRegular with the small-file cap, for callers that treat every failure as absence.
std::optional<std::string> read(const std::string& path);

// Writes the whole file so that a crash at any moment leaves either the old
// or the new content: temporary file in the same folder, fsync, rename over
// the old one, fsync of the folder. The file gets mode 0600.
Status writeAtomically(const std::string& path, const std::string& bytes);

// Removes the temporary files that interrupted writes of `file` left next to
// it. Only names that writeAtomically makes for that file are touched.
void sweepTemporaryFiles(const std::string& file);

// Keeps a damaged file for a later look: renames it to <path>.corrupt,
// replacing an older one, so one is kept.
Status moveAside(const std::string& path);

std::string join(const std::string& dir, const std::string& name);
bool exists(const std::string& path);

// Which file is at a path, and in what state: a file replaced (an atomic
// write renames a new one in) or changed has another stamp.
struct Stamp {
  unsigned long long device = 0, inode = 0, size = 0;
  long long modifiedNs = 0;
  bool operator==(const Stamp&) const = default;
};
// nullopt when nothing is there.
std::optional<Stamp> stamp(const std::string& path);

}  // namespace platform::files
