/*
 * Joins the notes and one line per exit status, with a blank line between only when both are
 * there.
 */
#include "platform/settings/Program.h"

namespace platform::settings {

std::string helpFooter(const Program& program) {
  std::string out = program.notes;
  if (program.exitStatuses.empty()) return out;
  if (!out.empty()) out += "\n\n";
  out += "Exit status:";
  for (const ExitStatus& s : program.exitStatuses) out += "\n  " + std::to_string(s.code) + "  " + s.meaning;
  return out;
}

}  // namespace platform::settings
