/*
 * Renders an error as one line, domain name first: code 3 in PropertyList with the message "empty"
 * becomes "plist 3: empty".
 */
#include "platform/Result.h"

namespace platform {

const char* name(ErrorDomain domain) {
  switch (domain) {
    case ErrorDomain::Posix: return "posix";
    case ErrorDomain::URLLoading: return "url";
    case ErrorDomain::PropertyList: return "plist";
    case ErrorDomain::Image: return "image";
    case ErrorDomain::Settings: return "settings";
    case ErrorDomain::Platform: return "platform";
    case ErrorDomain::Authorization: return "authorization";
  }
  // A value that matches no case above still gets a printable name.
  return "platform";
}

std::string Error::describe() const { return std::string(name(domain)) + " " + std::to_string(code) + ": " + message; }

}  // namespace platform
