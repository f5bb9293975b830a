#pragma once
// A small spinning wheel that says "working", in the shop's colours: light
// over dark artwork, navy over white. It takes no input, so what lies under
// it keeps working.
#include <gtk/gtk.h>

namespace platform::gtk::spinner {

enum class Tone { Light, Dark };

// A new spinner of `size` points, already spinning (floating reference).
GtkWidget* create(int size, Tone tone);
// Turns it, on the frame clock, or stops it where it stands.
void setSpinning(GtkWidget* spinner, bool on);
bool isSpinning(GtkWidget* spinner);

}  // namespace platform::gtk::spinner
