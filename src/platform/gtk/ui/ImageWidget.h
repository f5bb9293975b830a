#pragma once
// A widget that shows an image stretched to fill it. It paints a
// premultiplied cairo surface made at the size drawn, once per size (an
// opaque picture at its own size is its own pixels):
// GTK's software renderer draws a texture by converting every pixel through
// floats on each frame, while a surface painted from a cairo node is one
// blit, and the web view beneath draws the same way.
#include <gtk/gtk.h>

#include <optional>

#include "platform/Image.h"

namespace platform::gtk::image_widget {

// Shows nothing until it is given an image.
GtkWidget* create();
// The image to show, or none; drawn from the next frame on.
void setImage(GtkWidget* widget, const std::optional<Image>& image);
bool isImageWidget(GtkWidget* widget);
// Paints the image as the widget shows it, at the widget's size from the
// origin of `cr`, with the alpha: for a view that fades this one picture.
void paint(GtkWidget* widget, cairo_t* cr, double alpha);
// The surface the last frame painted, or null: none yet, or no image.
cairo_surface_t* surface(GtkWidget* widget);
// Whether it paints every pixel of its area without transparency.
bool isOpaque(GtkWidget* widget);

}  // namespace platform::gtk::image_widget
