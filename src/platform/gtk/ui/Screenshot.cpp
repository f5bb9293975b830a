/*
 * Turns what a widget last painted into a PNG file, either at once or after the next paint. The
 * immediate path records the widget as a render node, has the window's renderer make a texture of
 * it, then encodes and writes that. The delayed path keeps its state in a heap object shared by a
 * frame clock handler and a time-out; whichever fires first ends both, and the frame handler goes
 * through the immediate path.
 */
#include "platform/gtk/ui/Screenshot.h"

#include "platform/Files.h"
#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {

Status writeScreenshot(GtkWidget* widget, const std::string& path) {
  const int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
  GtkNative* native = widget ? gtk_widget_get_native(widget) : nullptr;
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  if (!renderer || w <= 0 || h <= 0) return Error{ErrorDomain::Platform, 1, "the window is not on screen"};

  GObjectPtr<GdkPaintable> paintable = GObjectPtr<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), w, h);
  // This consumes the snapshot, so it needs no unref, and gives null when nothing was drawn into
  // it.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return Error{ErrorDomain::Platform, 1, "the window has not drawn its last change yet"};
  // The picture is cut to the widget's own rectangle: drawing that spills outside, such as a
  // shadow, is left out.
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  GObjectPtr<GdkTexture> texture = GObjectPtr<GdkTexture>::adopt(gsk_renderer_render_texture(renderer, node, &bounds));
  gsk_render_node_unref(node);
  if (!texture) return Error{ErrorDomain::Platform, 1, "the window could not be rendered"};
  GBytes* png = gdk_texture_save_to_png_bytes(texture.get());
  if (!png) return Error{ErrorDomain::Image, 1, "the picture could not be encoded"};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
  // The size goes along because PNG data contains zero bytes, which would end a plain C string
  // early.
  Status written = files::writeAtomically(path, std::string(data ? data : "", size));
  g_bytes_unref(png);
  return written;
}

namespace {

// Owns itself from the request until finish() deletes it. Its references keep the widget and the
// clock alive while it waits.
struct Capture {
  GObjectPtr<GtkWidget> widget;
  GObjectPtr<GdkFrameClock> clock;
  std::string path;
  std::function<void(Status)> done;
  gulong painted = 0;
  guint timeout = 0;

  // Runs once, from the frame or from the time-out.
  static void finish(Capture* self, Status status) {
    // Both callbacks hold a bare pointer to this object, so both must be gone before it is
    // deleted.
    g_signal_handler_disconnect(self->clock.get(), self->painted);
    if (self->timeout) g_source_remove(self->timeout);
    // Moved out first, so that the callback can run after the object is gone.
    auto done = std::move(self->done);
    delete self;
    if (done) done(std::move(status));
  }
};

}  // namespace

void writeScreenshotAfterNextFrame(GtkWidget* widget, const std::string& path, std::function<void(Status)> done) {
  GdkFrameClock* clock = widget ? gtk_widget_get_frame_clock(widget) : nullptr;
  if (!clock) {
    // Reported from the main loop, so the caller never sees `done` run before this call returns.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::function<void(Status)>> callback(static_cast<std::function<void(Status)>*>(data));
          if (*callback) (*callback)(Error{ErrorDomain::Platform, 1, "the window is not on screen"});
          return G_SOURCE_REMOVE;
        },
        new std::function<void(Status)>(std::move(done)), nullptr);
    return;
  }
  auto* capture = new Capture{GObjectPtr<GtkWidget>::ref(widget), GObjectPtr<GdkFrameClock>::ref(clock), path,
                              std::move(done)};
  capture->painted = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                        auto* self = static_cast<Capture*>(data);
                                        Capture::finish(self, writeScreenshot(self->widget.get(), self->path));
                                      }),
                                      capture);
  capture->timeout = g_timeout_add_seconds(
      2,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Capture*>(data);
        self->timeout = 0;  // this source ends by returning
        Capture::finish(self, Error{ErrorDomain::Platform, 1, "the window painted no frame"});
        return G_SOURCE_REMOVE;
      },
      capture);
  gtk_widget_queue_draw(widget);
}

}  // namespace platform::gtk
