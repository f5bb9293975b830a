#pragma once
// The shop's style sheets for its own widgets, each added to the display
// once, when a widget first needs it.
namespace platform::gtk {

// `css` must live as long as the process (a string literal): it names the sheet.
void ensureStyleSheet(const char* css);

}  // namespace platform::gtk
