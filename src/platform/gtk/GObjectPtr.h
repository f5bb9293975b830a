#pragma once
// Small owners for GLib objects, so that every reference we take is given
// back on every path.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace platform::gtk {

// One strong reference to a GObject.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns (transfer full).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Takes a reference of our own; sinks a floating one (new widgets).
  static GObjectPtr ref(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (auto* old = std::exchange(p_, nullptr)) g_object_unref(old);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// For out-parameters: `GError* raw = nullptr; f(&raw); GErrorPtr e(raw);`.

}  // namespace platform::gtk
