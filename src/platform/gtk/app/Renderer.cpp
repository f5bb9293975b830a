#include "platform/gtk/app/Renderer.h"

#include <EGL/egl.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform::gtk {
namespace {

// WebKit's UI process opens an EGL display at start only to learn what it
// offers, which loads Mesa's software driver: ~45 ms on the main thread
// before any web process can start, and ~44 MB mapped for the process's
// life. libglvnd reads its vendor list once, at the first EGL call: made
// here with an empty list, this process has no EGL at all. The variable is
// gone again before any thread or child process starts, so the web
// processes, which draw with EGL, find the real vendors.
void settleEglWithoutVendors() {
  if (std::getenv("__EGL_VENDOR_LIBRARY_DIRS") || std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES")) return;
  setenv("__EGL_VENDOR_LIBRARY_DIRS", "", /*overwrite=*/1);
  (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  unsetenv("__EGL_VENDOR_LIBRARY_DIRS");
}

}  // namespace

bool hasGpu() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

bool chooseRenderers() {
  const bool gpu = hasGpu();
  // Measured on Xvfb: the first frame ~60 ms sooner and ~64 MB less in the
  // app's process than with GTK's default GL renderer.
  if (!gpu) setenv("GSK_RENDERER", "cairo", /*overwrite=*/0);
  // The cairo renderer draws without GL, yet GDK would still set up GLX
  // and Mesa's driver for it (GTK 4.8 has no GDK_DISABLE yet).
  if (!gpu) setenv("GDK_DEBUG", "gl-disable", /*overwrite=*/0);
  if (!gpu) settleEglWithoutVendors();
  // WebKit without compositing: ~33 MB less in the web processes, no slower.
  return gpu;
}

}  // namespace platform::gtk
