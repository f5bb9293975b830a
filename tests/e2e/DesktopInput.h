#pragma once
// Input as a person gives it: the X server routes it to the app's window,
// found by the app's process id (xdotool).
#include <sys/types.h>

#include <string>

// A click at window coordinates; false when the window or xdotool is missing.
// `button` is X's number: 1 the left one, 8 and 9 the side buttons (back, forward).
bool clickInWindowOf(pid_t pid, int x, int y, int button = 1);
// The same in the process's window titled `title` (another window than its main one, such as the sign-in's).
bool clickInWindowNamed(pid_t pid, const std::string& title, int x, int y, int button = 1);
// A key press (an X key name: "Return", "Escape") to the window (titled `title`, if given), focused first.
bool pressKeyInWindowOf(pid_t pid, const std::string& key, const std::string& title = {});
// A PNG of the window (titled `title`, if given) as the X server shows it (ImageMagick's import);
// false when it could not be taken.
bool screenshotOfWindowOf(pid_t pid, const std::string& png, const std::string& title = {});
// Gives the window the keyboard focus, as a click on it would; false when the window or xdotool is missing.
bool focusWindowOf(pid_t pid);

struct _XDisplay;

// Another application's window that takes the keyboard focus while it
// lives, as when the user works elsewhere.
class OtherWindow {
 public:
  OtherWindow();
  ~OtherWindow();
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  // Shown and focused; false without a display.
  bool focused() const { return focused_; }

 private:
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  bool focused_ = false;
};

// How many windows of the process are on screen; -1 when xdotool cannot say.
int visibleWindowsOf(pid_t pid);
