#pragma once
// Korean wraps between words (at spaces), as on the phone. Pango breaks
// between any two Hangul syllables, so each word is marked as one that may
// not break; a word wider than a whole line is left breakable, so it still
// wraps where it must rather than run out of its label.
#include <gtk/gtk.h>

namespace platform::gtk {

// The font a label's text is drawn in, for measuring its words.
struct WrapFont {
  double pixels = 13;
  bool bold = false;
};

// Replaces the label's break rules for its current text (its other
// attributes stay). `lineWidth` is the widest a line can be, in pixels;
// 0 or less keeps every word whole.
void keepWordsWhole(GtkLabel* label, WrapFont font, double lineWidth);

}  // namespace platform::gtk
