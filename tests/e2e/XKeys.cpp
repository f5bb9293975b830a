/*
 * Sends one key press to a window known only by its size. A depth-limited walk of the X window
 * tree finds the window, which is then raised and given the focus before the XTest extension
 * injects the key, because such events go to whichever window holds the focus.
 */
#include "XKeys.h"

// X11 names (Window, Status, None...) stay in this file.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace e2e {
namespace {

::Window findWindow(Display* dpy, ::Window parent, int width, int height, int depth) {
  ::Window root = 0, up = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, parent, &root, &up, &children, &n)) return 0;
  ::Window found = 0;
  // A window manager may wrap the app's window in frames, so the search goes below the root's
  // children: with the root at depth 0, three levels are compared.
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.width == width &&
        a.height == height)
      found = children[i];
    else if (depth < 2)
      found = findWindow(dpy, children[i], width, height, depth + 1);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

bool pressKeyInWindow(int width, int height, unsigned long keysym) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  const ::Window w = findWindow(dpy, DefaultRootWindow(dpy), width, height, 0);
  // A keycode of 0 means that no key of the current keyboard mapping gives this keysym.
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  const bool ok = w != 0 && code != 0;
  if (ok) {
    XRaiseWindow(dpy, w);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
  }
  XCloseDisplay(dpy);
  return ok;
}

}  // namespace e2e
