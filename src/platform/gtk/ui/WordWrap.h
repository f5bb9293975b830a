#pragma once
// Korean wraps between words (at spaces), as on the phone. Pango breaks
// between any two Hangul syllables, so each word is marked as one that may
// not break; a word wider than a whole line is left breakable, so it still
// wraps where it must rather than run out of its label.
#include <gtk/gtk.h>

#include <optional>
#include <string_view>

namespace platform::gtk {

// The font a label's text is drawn in, for measuring its words.
struct WrapFont {
  double pixels = 13;
  bool bold = false;
};

// The most a text wrapped as keepWordsWhole wraps it can take in height,
// without laying it out; none when that cannot be told so (a character
// outside Latin, Hangul and CJK ideographs, or a line too narrow).
std::optional<double> mostHeightOf(std::string_view text, WrapFont font, double lineWidth);

// Replaces the label's break rules for its current text (its other
// attributes stay). `lineWidth` is the widest a line can be, in pixels;
// 0 or less keeps every word whole.
void keepWordsWhole(GtkLabel* label, WrapFont font, double lineWidth);

}  // namespace platform::gtk
