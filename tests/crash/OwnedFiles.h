#pragma once
// The files the app owns, where each lives in an installation, and whether
// what is there now is one of them whole.
#include <optional>
#include <string>
#include <vector>

namespace crash {

// The folders an installation's files live under.
struct Roots {
  std::string container, keychain;
  std::string config;  // $XDG_CONFIG_HOME
  std::string data;    // $XDG_DATA_HOME
};

enum class Root { Container, Keychain, Config, Data };

struct OwnedFile {
  std::string label;   // as the table names it
  std::string name;    // the file's own name; for the agent's files, what follows the installation's app id
  Root root;
  std::string folder;  // inside that root
  bool namedByAppId = false;
};

const std::vector<OwnedFile>& ownedFiles();
const OwnedFile* ownedFile(const std::string& name);

// The file's name and path for an installation.
std::string nameOf(const OwnedFile& file, const Roots& roots);
std::string pathOf(const OwnedFile& file, const Roots& roots);

// Empty when the bytes are a whole file of its kind; else what is wrong.
std::string damageOf(const OwnedFile& file, const std::string& bytes);

// Temporary files of interrupted writes of the installation's files under a folder, recursively.
std::vector<std::string> temporaryFilesUnder(const std::string& dir, const Roots& roots);

}  // namespace crash
