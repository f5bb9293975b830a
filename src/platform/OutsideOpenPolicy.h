#pragma once
// Which addresses may be handed to the desktop: a narrow allow list, the
// same on every backend. Application::openURL runs it before the backend
// sees the address; a backend adds only what it alone can tell (GTK: that
// GIO would open the address as a local file).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/URL.h"

namespace platform {

// Which schemes a caller lets out: web addresses only, or every listed one.
enum class OutsideSchemes { WebOnly, Listed };

class OutsideOpenPolicy {
 public:
  // http and https; with OutsideSchemes::Listed also mailto, tel and
  // `extraSchemes` (compared case-insensitively). Schemes that reach local
  // files, run code or lead back into this app stay refused even when listed.
  explicit OutsideOpenPolicy(const std::vector<std::string>& extraSchemes = {});

  // The name of the first rule that refuses the address, or nullopt when it
  // may leave the app. The names go into the log and the trace. A tel:
  // address must be a phone number and nothing else.
  std::optional<std::string> refusal(const URL& url, OutsideSchemes schemes = OutsideSchemes::Listed) const;

  // What is handed to the desktop for an address that may leave: a mailto:
  // address keeps only its to, cc, bcc, subject and body fields (some mail
  // clients attach the local files that other fields name) and no fragment;
  // any other address goes as it is. nullopt when the kept pieces do not
  // parse again, which they do for any address that parsed.
  static std::optional<URL> handedForm(const URL& url);

  const std::vector<std::string>& extraSchemes() const { return extra_; }

 private:
  std::vector<std::string> extra_;
};

// The character rules on a text: a control character or a backslash
// anywhere in it, by name; nullopt when there is none. The parser refuses
// both already; this stays as the policy's own guard.
std::optional<std::string> refusedCharacter(std::string_view text);

// The text with control characters written as %XX, for one log line.
std::string printableAddress(std::string_view text);

}  // namespace platform
