#pragma once
// Input as a person gives it: the X server routes it to the app's window,
// found by the app's process id (xdotool).
#include <sys/types.h>

#include <string>

// A click at window coordinates; false when the window or xdotool is missing.
bool clickInWindowOf(pid_t pid, int x, int y);
// The same in the process's window titled `title` (another window than its main one, such as the sign-in's).
bool clickInWindowNamed(pid_t pid, const std::string& title, int x, int y);
// A key press (an X key name: "Return", "Escape") to the focused window.
bool pressKeyInWindowOf(pid_t pid, const std::string& key);
// How many windows of the process are on screen; -1 when xdotool cannot say.
int visibleWindowsOf(pid_t pid);
