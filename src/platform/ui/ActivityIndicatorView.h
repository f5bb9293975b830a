#pragma once
// A small spinning wheel that says the app is working. Stopped, it is hidden;
// it never takes pointer input, so what lies under it keeps working.
#include "platform/ui/View.h"

namespace platform::ui {

class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(const Rect& frame = {});
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

 private:
  bool animating_ = false;
};

}  // namespace platform::ui
