#pragma once
// Lets a posted task or a callback find out whether the object that made it
// still exists, instead of capturing a raw `this`. The owner keeps a
// Liveness member; callbacks hold its weak token.
#include <memory>
#include <utility>

namespace platform {

class Liveness {
 public:
  Liveness() = default;
  // A copied or assigned owner is a new object with a life of its own.
  Liveness(const Liveness&) {}
  Liveness& operator=(const Liveness&) { return *this; }

  using Token = std::weak_ptr<const int>;
  Token token() const { return alive_; }
  static bool alive(const Token& token) { return !token.expired(); }

  // f, run only while the owner lives; afterwards calling it does nothing.
  template <typename F>
  auto guard(F f) const {
    return [token = token(), f = std::move(f)](auto&&... args) mutable {
      if (!token.expired()) f(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace platform
