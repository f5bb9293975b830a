#include "XInput.h"

// X11 names (Window, Status, None...) stay in this file.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

namespace contract {
namespace {

Display* xdisplay() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_xdisplay(d) : nullptr;
}

::Window xidOf(GtkNative* native) {
  // A native has no surface until it is realized; 0 then stands for no window.
  GdkSurface* s = native ? gtk_native_get_surface(native) : nullptr;
  return s && GDK_IS_X11_SURFACE(s) ? gdk_x11_surface_get_xid(s) : 0;
}

}  // namespace

bool focusWindow(GtkWindow* window) {
  Display* dpy = xdisplay();
  const ::Window xid = xidOf(GTK_NATIVE(window));
  if (!dpy || !xid) return false;
  XRaiseWindow(dpy, xid);
  XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
  // Waits until the server has processed both requests, so keys sent afterwards find the focus
  // already requested.
  XSync(dpy, False);
  return true;
}

bool sendKey(guint keyval, bool control) {
  Display* dpy = xdisplay();
  if (!dpy) return false;
  const KeyCode code = XKeysymToKeycode(dpy, keyval);
  const KeyCode ctrl = XKeysymToKeycode(dpy, GDK_KEY_Control_L);
  if (code == 0 || (control && ctrl == 0)) return false;
  if (control) XTestFakeKeyEvent(dpy, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  if (control) XTestFakeKeyEvent(dpy, ctrl, False, CurrentTime);
  XFlush(dpy);
  return true;
}

bool clickAt(GtkWidget* widget, double x, double y) {
  Display* dpy = xdisplay();
  GtkNative* native = gtk_widget_get_native(widget);
  const ::Window xid = xidOf(native);
  if (!dpy || !xid) return false;
  graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), out;
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out)) return false;
  // The point goes from widget to native to surface to root. A widget at (20, 30) in its native,
  // clicked at (5, 5) with a surface offset of (10, 10), gives (35, 45) in the X window.
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(native, &sx, &sy);
  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), static_cast<int>(out.x + sx), static_cast<int>(out.y + sy),
                        &rx, &ry, &child);
  // The pointer moves first because the button events carry no position; -1 means the screen it is
  // on.
  XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
  return true;
}

}  // namespace contract
