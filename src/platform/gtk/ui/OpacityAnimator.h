#pragma once
// Shows a view's alpha, animated when the change came inside an animation
// block, and fades its content in for a layer transition. Runs on the
// widget's frame clock, so it moves only while the widget is on screen;
// the portable layer times the completion on its own.
#include <gtk/gtk.h>

#include <optional>

#include "platform/ui/Animation.h"

namespace platform::gtk {

// The eased progress (0…1) at linear progress t (0…1), as the timing
// function's cubic Bézier curve gives it.
double easedProgress(ui::TimingFunction timing, double t);

class OpacityAnimator {
 public:
  // The widget must outlive the animator.
  explicit OpacityAnimator(GtkWidget* widget) : widget_(widget) {}
  ~OpacityAnimator();
  OpacityAnimator(const OpacityAnimator&) = delete;
  OpacityAnimator& operator=(const OpacityAnimator&) = delete;

  void setAlpha(double alpha, const std::optional<ui::AnimationSpec>& animation);
  // The content fades in from transparent over the transition.
  void fadeIn(const ui::Transition& transition);

  // What is on screen now (alpha times the fade).
  double shownOpacity() const { return shown_; }
  bool animating() const { return tick_ != 0; }

 private:
  struct Track {
    double from = 1, to = 1;
    gint64 start = 0, duration = 0;  // µs, monotonic clock
    ui::TimingFunction timing = ui::TimingFunction::Linear;
    double valueAt(gint64 now) const;
    bool doneAt(gint64 now) const { return now >= start + duration; }
  };
  static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
  void show(gint64 now);
  void ensureTicking();

  GtkWidget* widget_;
  Track alpha_, fade_;
  double shown_ = 1;
  guint tick_ = 0;
};

}  // namespace platform::gtk
