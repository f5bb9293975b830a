#pragma once
// Errors are values at the platform boundary: nothing here throws.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// Where an error comes from; the code is read in that domain's vocabulary.
enum class ErrorDomain {
  Posix,         // code is an errno value
  URLLoading,    // code is one of url_error below
  PropertyList,  // code is one of plist_error below
  Image,         // decoding, encoding or showing an image
  Settings,      // a setting that cannot be used
  Platform,      // the backend could not do what was asked
  Authorization, // code is one of auth::authorization_error, or another
};

const char* name(ErrorDomain domain);

// The URL-loading codes, as the phone's URL loading system numbers them, so
// the application reads one vocabulary on every backend.
namespace url_error {
inline constexpr int Unknown = -1, Cancelled = -999, BadURL = -1000, TimedOut = -1001, UnsupportedURL = -1002,
                     CannotFindHost = -1003, CannotConnectToHost = -1004, NetworkConnectionLost = -1005,
                     NotConnectedToInternet = -1009, BadServerResponse = -1011, DataLengthExceedsMaximum = -1103,
                     ServerCertificateUntrusted = -1202;
// WebKit's own policy codes.
inline constexpr int FrameLoadInterruptedByPolicyChange = 102, CannotUseRestrictedPort = 103;
}  // namespace url_error

namespace plist_error {
inline constexpr int Empty = 1, NotAPropertyList = 2, UnsupportedType = 3, TooLarge = 4, TooDeep = 5;
}  // namespace plist_error

struct Error {
  ErrorDomain domain = ErrorDomain::Platform;
  int code = 0;
  std::string message;

  static Error posix(int errnoValue, std::string message) {
    return Error{ErrorDomain::Posix, errnoValue, std::move(message)};
  }
  static Error url(int code, std::string message) { return Error{ErrorDomain::URLLoading, code, std::move(message)}; }
  bool is(ErrorDomain d, int c) const { return domain == d && code == c; }
  // "domain code: message", for logs.
  std::string describe() const;
};

// Either a value or an Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<T>(v_); }
  T& value() { return std::get<T>(v_); }
  const Error& error() const { return std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

// A result with no value: ok, or an Error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}
  static Status success() { return {}; }

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace platform
