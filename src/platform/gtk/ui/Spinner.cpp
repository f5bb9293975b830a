/*
 * Draws a three-quarter ring on a drawing area and turns it with the widget's frame clock. The
 * state hangs on the widget itself, where drawing, ticking and the public calls share it, and it
 * is freed with the widget. Each tick advances the angle by the time passed and asks for a redraw;
 * stopping removes the tick callback but keeps the angle.
 */
#include "platform/gtk/ui/Spinner.h"

#include <cmath>

namespace platform::gtk::spinner {
namespace {

// Drawn here rather than with GtkSpinner: its symbolic icon brings the icon
// theme and librsvg into the process, about 7 MB of UI peak RSS at start.
struct Wheel {
  Tone tone;
  guint tick = 0;
  double angle = 0;  // radians
  // Frame time in microseconds; 0 means no frame has come since the wheel was started.
  gint64 lastFrame = 0;
};

constexpr double kTurnsPerSecond = 1.0;

Wheel* wheelOf(GtkWidget* widget) { return static_cast<Wheel*>(g_object_get_data(G_OBJECT(widget), "merova-wheel")); }

void draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
  const auto* wheel = static_cast<Wheel*>(data);
  // The radius is half a line short of the edge, so the stroke stays inside: at size 36 the line
  // is 4 and the radius 16, reaching 18.
  const double size = std::min(width, height), line = std::max(1.5, size / 9);
  if (wheel->tone == Tone::Light) cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
  else cairo_set_source_rgb(cr, 0x1d / 255.0, 0x1a / 255.0, 0x2f / 255.0);
  cairo_set_line_width(cr, line);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, width / 2.0, height / 2.0, (size - line) / 2, wheel->angle, wheel->angle + 1.5 * M_PI);
  cairo_stroke(cr);
}

gboolean turn(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
  Wheel* wheel = wheelOf(widget);
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  // Goes by elapsed time, so the speed is the same at any frame rate: a step of 16,667 µs turns
  // the wheel about 6 degrees.
  if (wheel->lastFrame) wheel->angle += 2 * M_PI * kTurnsPerSecond * double(now - wheel->lastFrame) / 1e6;
  wheel->angle = std::fmod(wheel->angle, 2 * M_PI);
  wheel->lastFrame = now;
  gtk_widget_queue_draw(widget);
  return G_SOURCE_CONTINUE;
}

}  // namespace

GtkWidget* create(int size, Tone tone) {
  GtkWidget* area = gtk_drawing_area_new();
  auto* wheel = new Wheel{tone};
  g_object_set_data_full(G_OBJECT(area), "merova-wheel", wheel, [](gpointer p) { delete static_cast<Wheel*>(p); });
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw, wheel, nullptr);
  gtk_widget_set_size_request(area, size, size);
  gtk_accessible_update_state(GTK_ACCESSIBLE(area), GTK_ACCESSIBLE_STATE_BUSY, TRUE, -1);
  gtk_widget_set_can_target(area, FALSE);
  gtk_widget_set_focusable(area, FALSE);
  setSpinning(area, true);
  return area;
}

void setSpinning(GtkWidget* spinner, bool on) {
  Wheel* wheel = wheelOf(spinner);
  // Asking for the current state changes nothing, so a second tick callback is never added.
  if (!wheel || on == (wheel->tick != 0)) return;
  if (on) {
    // Forgets the last frame, or the wheel would jump by the whole time it stood still.
    wheel->lastFrame = 0;
    wheel->tick = gtk_widget_add_tick_callback(spinner, turn, nullptr, nullptr);
  } else {
    gtk_widget_remove_tick_callback(spinner, wheel->tick);
    wheel->tick = 0;
  }
  gtk_accessible_update_state(GTK_ACCESSIBLE(spinner), GTK_ACCESSIBLE_STATE_BUSY, on, -1);
}

bool isSpinning(GtkWidget* spinner) {
  const Wheel* wheel = wheelOf(spinner);
  return wheel && wheel->tick != 0;
}

}  // namespace platform::gtk::spinner
