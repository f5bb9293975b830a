#include "DesktopInput.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

// What a command prints, lines without their ends; nothing when it cannot run.
std::vector<std::string> linesOf(const std::string& command) {
  std::vector<std::string> lines;
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return lines;
  for (char line[512]; std::fgets(line, sizeof line, out) != nullptr;) lines.emplace_back(line, std::strcspn(line, "\n"));
  ::pclose(out);
  return lines;
}

// The first visible window of the process, or the one whose title is `title` exactly. The title is
// compared here, not by xdotool's --name: its pattern, in the C locale, also matched other Korean titles.
std::optional<std::string> windowOf(pid_t pid, const std::string& title = {}) {
  const std::string find = "xdotool search --sync --onlyvisible --pid " + std::to_string(pid);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // With --sync an answer without a window is a failed search: a window that went while xdotool
    // walked the tree ends it with BadWindow (seen while the app starts under load). Search again.
    const auto windows = linesOf(find);
    if (title.empty() && !windows.empty()) return windows.front();
    for (const auto& id : windows) {
      const auto name = linesOf("xdotool getwindowname " + id);
      if (!name.empty() && name.front() == title) return id;
    }
    ::usleep(100 * 1000);  // the window may still be on its way
  }
  return std::nullopt;
}

}  // namespace

bool clickInWindowOf(pid_t pid, int x, int y, int button) { return clickInWindowNamed(pid, {}, x, y, button); }

bool clickInWindowNamed(pid_t pid, const std::string& title, int x, int y, int button) {
  const auto window = windowOf(pid, title);
  if (!window) return false;
  const std::string click =
      "xdotool mousemove --window " + *window + " " + std::to_string(x) + " " + std::to_string(y) + " click " + std::to_string(button);
  return std::system(click.c_str()) == 0;
}

bool pressKeyInWindowOf(pid_t pid, const std::string& key, const std::string& title) {
  const auto window = windowOf(pid, title);
  if (!window) return false;
  // Focused first: a key sent to the focused window comes as a real key press (XTest).
  const std::string press = "xdotool windowfocus --sync " + *window + " key " + key;
  return std::system(press.c_str()) == 0;
}

bool screenshotOfWindowOf(pid_t pid, const std::string& png, const std::string& title) {
  const auto window = windowOf(pid, title);
  if (!window) return false;
  const std::string grab = "import -window " + *window + " '" + png + "'";
  return std::system(grab.c_str()) == 0;
}

bool focusWindowOf(pid_t pid) {
  const auto window = windowOf(pid);
  if (!window) return false;
  const std::string focus = "xdotool windowfocus --sync " + *window;
  return std::system(focus.c_str()) == 0;
}

OtherWindow::OtherWindow() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  const int screen = DefaultScreen(display_);
  window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 100, 100, 0, 0, 0);
  // Selected before the window is mapped, or the MapNotify awaited below could be missed. Focus is
  // requested after that event, since the X server refuses it to a window that is not viewable.
  XSelectInput(display_, window_, StructureNotifyMask | FocusChangeMask);
  XMapWindow(display_, window_);
  XEvent event;
  do XWindowEvent(display_, window_, StructureNotifyMask, &event);
  while (event.type != MapNotify);
  XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  do XWindowEvent(display_, window_, FocusChangeMask, &event);
  while (event.type != FocusIn);
  focused_ = true;
}

OtherWindow::~OtherWindow() {
  if (!display_) return;
  if (window_) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

int visibleWindowsOf(pid_t pid) {
  // No --sync here: a process without windows must give 0 at once instead of waiting for one.
  const std::string find = "xdotool search --onlyvisible --pid " + std::to_string(pid);
  FILE* out = ::popen(find.c_str(), "r");
  if (!out) return -1;
  int n = 0;
  for (char line[64]; std::fgets(line, sizeof line, out) != nullptr;) n += line[0] != '\n';
  // xdotool exits 1 when it finds none.
  const int status = ::pclose(out);
  return status == -1 ? -1 : n;
}
