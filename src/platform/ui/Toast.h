#pragma once
// A toast: a short text over the window that goes away by itself and takes
// no input, so the page under it stays usable.
#include <memory>
#include <string>

#include "platform/Clock.h"

namespace platform::ui {

class View;

enum class ToastPosition { Top, Center, Bottom };

struct Toast {
  std::string text;
  ToastPosition position = ToastPosition::Bottom;
  Duration duration = kDefaultDuration;

  static constexpr Duration kDefaultDuration{1000};
};

std::string name(ToastPosition position);

// What the backend draws for the toast on screen. The window makes a view
// over its whole bounds for it (it takes no input) and hands it over.
class ToastPeer {
 public:
  virtual ~ToastPeer() = default;
  // Shows the toast's text at its position inside `view`.
  virtual void show(View& view, const Toast& toast) = 0;
};

// Shows the toast in the window of `view` (or `view` itself, when it is the
// window). A view outside any window shows nothing; that is logged.
void showToast(View& view, std::string text, Duration duration = Toast::kDefaultDuration,
               ToastPosition position = ToastPosition::Bottom);

}  // namespace platform::ui
