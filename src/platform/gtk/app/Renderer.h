#pragma once
// The choice of renderers, made before GTK starts: on a display without a
// GPU, OpenGL is emulated in software and only costs start-up time and memory.

namespace platform::gtk {

// True when the machine has a GPU render node (/dev/dri/renderD*).
bool hasGpu();

// Without a GPU and without a choice of the user's (GSK_RENDERER), GTK
// draws with cairo. Returns whether web views should use hardware
// acceleration.
bool chooseRenderers();

}  // namespace platform::gtk
