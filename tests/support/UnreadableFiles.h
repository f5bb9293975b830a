#pragma once
// What may stand in place of a file the app keeps and cannot be read: each
// turns an existing file at the path into one such thing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

struct UnreadableFile {
  const char* name;
  std::function<void(const std::string& path)> plant;
};

// Without permission (left out for root, who reads it anyway), a folder, a FIFO.
inline std::vector<UnreadableFile> unreadableFiles() {
  std::vector<UnreadableFile> out;
  if (::geteuid() != 0)
    out.push_back({"no permission", [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0), 0); }});
  out.push_back({"a folder",
                 [](const std::string& p) { ASSERT_TRUE(::unlink(p.c_str()) == 0 && ::mkdir(p.c_str(), 0700) == 0); }});
  out.push_back({"a fifo", [](const std::string& p) {
                   ASSERT_TRUE(::unlink(p.c_str()) == 0 && ::mkfifo(p.c_str(), 0600) == 0);
                 }});
  return out;
}
