#pragma once
// What the file targets share: a folder of their own in memory (a disk's
// fsync would make every run wait for it), one file in it rewritten for each
// input, and a log that goes nowhere (ten million damaged-file lines help no one).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Platform.h"
#include "platform/composition/Services.h"

namespace fuzz {

inline const std::string& scratchFolder() {
  static const std::string dir = [] {
    static platform::Services quiet;
    quiet.echoLogToStderr = false;
    platform::install(&quiet);
    char name[] = "/dev/shm/merova-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (!made) __builtin_trap();
    return std::string(made);
  }();
  return dir;
}

// Leaves `bytes` as the only content of `name` in the folder, and nothing
// else that a previous input left there (a .corrupt copy, a lock file).
inline std::string writeScratch(const std::string& name, const std::uint8_t* data, size_t size) {
  const std::string path = scratchFolder() + "/" + name;
  for (const char* extra : {".corrupt", ".lock"}) ::unlink((path + extra).c_str());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) __builtin_trap();
  if (size && std::fwrite(data, 1, size, f) != size) __builtin_trap();
  std::fclose(f);
  return path;
}

inline std::string writeScratch(const std::string& name, const std::string& bytes) {
  return writeScratch(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace fuzz
