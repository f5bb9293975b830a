#pragma once
// The files the app owns, where each lives in an installation, and whether
// what is there now is one of them whole.
#include <optional>
#include <string>
#include <vector>

namespace crash {

struct OwnedFile {
  std::string label;  // as the table names it
  std::string name;   // the file's own name
  bool inKeychain;    // under the keychain folder, else under the container
  std::string folder; // inside that folder
};

const std::vector<OwnedFile>& ownedFiles();
const OwnedFile* ownedFile(const std::string& name);

// Where the file is for an installation.
std::string pathOf(const OwnedFile& file, const std::string& container, const std::string& keychainDir);

// Empty when the bytes are a whole file of its kind; else what is wrong.
std::string damageOf(const OwnedFile& file, const std::string& bytes);

// Temporary files of interrupted writes under a folder, recursively.
std::vector<std::string> temporaryFilesUnder(const std::string& dir);

}  // namespace crash
