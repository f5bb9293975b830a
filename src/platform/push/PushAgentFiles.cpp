/*
 * Builds the names and texts by which the session bus or a login finds and starts the push agent,
 * and reads back the stored push id. The autostart and service builders each turn an argument list
 * into an Exec value, but the two formats quote differently, so each has its own escaping. Both
 * file names come from the agent's bus name, which the service file also carries in its Name line.
 * Reading the id goes from the library directory to the push-token file, then to a strict check of
 * its first line.
 */
#include "platform/push/PushAgentFiles.h"

#include <algorithm>
#include <cerrno>

#include "platform/Files.h"
#include "platform/push/PushRegistrar.h"

namespace platform::push {

std::string pushClientBusName(const std::string& applicationId) { return applicationId + ".PushClient"; }
std::string pushAgentBusName(const std::string& applicationId) { return applicationId + ".PushAgent"; }

std::string applicationObjectPath(const std::string& applicationId) {
  // D-Bus path elements allow neither dots nor hyphens: com.example.my-app becomes
  // /com/example/my_app.
  std::string path = "/" + applicationId;
  std::replace(path.begin(), path.end(), '.', '/');
  std::replace(path.begin(), path.end(), '-', '_');
  return path;
}

std::string desktopExecLine(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& arg : command) {
    if (!line.empty()) line += ' ';
    // An empty argument needs quotes too, or it would vanish between two spaces. A percent sign is
    // not in this list because it is doubled below, quoted or not.
    const bool plain = !arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos;
    std::string quoted;
    if (plain) {
      quoted = arg;
    } else {
      quoted = "\"";
      for (char c : arg) {
        // The backslash added here is doubled again below, so the argument a$b ends up in the file
        // as "a\\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
      }
      quoted += '"';
    }
    // The field code's escape, then the string value's own (a backslash doubles, a line break is \n).
    for (char c : quoted) {
      if (c == '%') line += "%%";
      else if (c == '\\') line += "\\\\";
      else if (c == '\n') line += "\\n";
      else if (c == '\t') line += "\\t";
      else line += c;
    }
  }
  return line;
}

std::string pushAgentAutostartEntry(const std::string& templateText, const std::vector<std::string>& command) {
  std::string out;
  std::size_t at = 0;
  while (at < templateText.size()) {
    std::size_t end = templateText.find('\n', at);
    if (end == std::string::npos) end = templateText.size();
    const std::string line = templateText.substr(at, end - at);
    // The match is at the start of the line, so a TryExec= line is copied as it is.
    out += line.rfind("Exec=", 0) == 0 ? "Exec=" + desktopExecLine(command) : line;
    // The last line gets a line break even when the template ends without one.
    out += '\n';
    at = end + 1;
  }
  return out;
}

std::string pushAgentServiceFile(const std::string& applicationId, const std::vector<std::string>& command) {
  std::string exec;
  for (const std::string& arg : command) {
    if (!exec.empty()) exec += ' ';
    if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,@+") ==
                            std::string::npos) {
      exec += arg;
      continue;
    }
    // The bus reads the value's backslash escapes before the words: '\'' is written '\\''.
    exec += '\'';
    for (char c : arg) {
      // Closes the quotes, writes an escaped quote and opens them again: it's becomes 'it'\\''s'
      // in the file, which the bus unescapes to 'it'\''s' before it splits words.
      if (c == '\'') exec += "'\\\\''";
      else if (c == '\\') exec += "\\\\";
      else if (c == '\n') exec += ' ';  // one line, as the file wants; no setting's value holds one
      else exec += c;
    }
    exec += '\'';
  }
  return "[D-BUS Service]\nName=" + pushAgentBusName(applicationId) + "\nExec=" + exec + "\n";
}

std::string pushAgentServiceFileName(const std::string& applicationId) {
  return pushAgentBusName(applicationId) + ".service";
}

std::string pushAgentAutostartFileName(const std::string& applicationId) {
  return pushAgentBusName(applicationId) + ".desktop";
}

Result<std::string> pushIdFromText(const std::string& text, const std::string& path) {
  const std::string line = text.substr(0, text.find('\n'));
  // The form hex() writes: capitals, a trailing blank or a short line are all refused.
  if (line.size() != 2 * TokenFile::kTokenBytes || line.find_first_not_of("0123456789abcdef") != std::string::npos)
    return Error::posix(EINVAL, "the push token " + path + " is damaged; the app makes a new one at its next start");
  return line;
}

Result<std::string> readPushId(const std::string& libraryDirectory) {
  const std::string path = files::join(libraryDirectory, "push-token");
  auto read = files::readRegular(path, 4096);
  if (!read) return Error{read.error().domain, read.error().code, "cannot read the push token: " + read.error().message};
  // A missing file is a successful read without a value, so the error has to be tested first.
  if (!read.value()) return Error::posix(ENOENT, "no push token in " + libraryDirectory + ": the app has not registered");
  return pushIdFromText(*read.value(), path);
}

}  // namespace platform::push
