#pragma once
// Keys as a user's keyboard sends them (XTest) to the app's window, found
// on the display by its size, from the test's own process.

namespace e2e {

// Focuses the viewable top-level window of that size and presses the key
// (an X keysym); false when there is no such window or no X display.
bool pressKeyInWindow(int width, int height, unsigned long keysym);

}  // namespace e2e
