/*
 * Fades a widget by multiplying two time-based tracks, one for the view's alpha and one for a
 * fade-in transition. Starting either track shows its value at once and, if it has not finished,
 * makes sure a tick callback is running. Each tick samples both tracks at the frame's time, and
 * the callback ends once both are done. Times are in microseconds on the monotonic clock.
 */
#include "platform/gtk/ui/OpacityAnimator.h"

#include <algorithm>
#include <cmath>

#include "platform/gtk/ui/ViewWidget.h"

namespace platform::gtk {
namespace {

struct Curve {
  double x1, y1, x2, y2;
};

Curve curveOf(ui::TimingFunction timing) {
  switch (timing) {
    case ui::TimingFunction::Linear: return {0, 0, 1, 1};
    case ui::TimingFunction::EaseIn: return {0.42, 0, 1, 1};
    case ui::TimingFunction::EaseOut: return {0, 0, 0.58, 1};
    case ui::TimingFunction::EaseInEaseOut: return {0.42, 0, 0.58, 1};
  }
  return {0, 0, 1, 1};
}

// One coordinate of the Bézier curve from (0,0) to (1,1) at parameter u.
double bezier(double p1, double p2, double u) {
  const double v = 1 - u;
  return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
}

}  // namespace

// Finds the curve parameter whose x is the elapsed fraction, then returns y there. For
// EaseInEaseOut at t = 0.5, u = 0.5 gives x = 0.1575 + 0.2175 + 0.125 = 0.5 and y = 0.5.
double easedProgress(ui::TimingFunction timing, double t) {
  t = std::clamp(t, 0.0, 1.0);
  const Curve c = curveOf(timing);
  // x(u) is monotonic for these curves: bisect for the u where x(u) = t.
  double lo = 0, hi = 1, u = t;
  // Forty halvings narrow u to about 1e-12.
  for (int i = 0; i < 40; ++i) {
    u = (lo + hi) / 2;
    if (bezier(c.x1, c.x2, u) < t) lo = u;
    else hi = u;
  }
  return bezier(c.y1, c.y2, u);
}

double OpacityAnimator::Track::valueAt(gint64 now) const {
  if (duration <= 0 || now >= start + duration) return to;
  // Holds the old value through a delay, when start lies in the future.
  if (now <= start) return from;
  const double t = static_cast<double>(now - start) / static_cast<double>(duration);
  return from + (to - from) * easedProgress(timing, t);
}

OpacityAnimator::~OpacityAnimator() {
  if (tick_) gtk_widget_remove_tick_callback(widget_, tick_);
}

void OpacityAnimator::setAlpha(double alpha, const std::optional<ui::AnimationSpec>& animation) {
  const gint64 now = g_get_monotonic_time();
  // An animation starts from what is on screen, even in the middle of another one.
  alpha_.from = alpha_.valueAt(now);
  // Must follow the sampling above, which still needs the old target, start and duration.
  alpha_.to = alpha;
  alpha_.start = now;
  alpha_.duration = 0;
  if (animation && animation->duration + animation->delay > 0) {
    alpha_.start = now + static_cast<gint64>(animation->delay * 1e6);
    alpha_.duration = static_cast<gint64>(animation->duration * 1e6);
    alpha_.timing = animation->timing;
  }
  show(now);
  if (!alpha_.doneAt(now)) ensureTicking();
}

void OpacityAnimator::fadeIn(const ui::Transition& transition) {
  const gint64 now = g_get_monotonic_time();
  fade_.from = 0;
  fade_.to = 1;
  fade_.start = now;
  fade_.duration = static_cast<gint64>(std::max(0.0, transition.duration) * 1e6);
  fade_.timing = transition.timing;
  show(now);
  if (!fade_.doneAt(now)) ensureTicking();
}

void OpacityAnimator::show(gint64 now) {
  // The tracks multiply, so alpha 0.5 halfway through a linear fade-in shows 0.25.
  shown_ = std::clamp(alpha_.valueAt(now) * fade_.valueAt(now), 0.0, 1.0);
  if (view_widget::isViewWidget(widget_)) view_widget::setAlpha(widget_, shown_);
  else gtk_widget_set_opacity(widget_, shown_);
}

void OpacityAnimator::ensureTicking() {
  // One callback serves both tracks, so a second animation joins the running one.
  if (!tick_) tick_ = gtk_widget_add_tick_callback(widget_, onTick, this, nullptr);
}

gboolean OpacityAnimator::onTick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<OpacityAnimator*>(data);
  // Frame times share the monotonic clock's base.
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  self->show(now);
  if (self->alpha_.doneAt(now) && self->fade_.doneAt(now)) {
    // Returning G_SOURCE_REMOVE ends the callback; clearing the id lets ensureTicking add a new
    // one and keeps the destructor from removing a stale one.
    self->tick_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace platform::gtk
