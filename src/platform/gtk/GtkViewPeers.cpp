/*
 * Carries view changes over to GTK widgets. A box peer holds one widget and passes geometry, looks
 * and subview changes to the view_widget functions, while alpha and transitions go through its
 * opacity helper. The image peer puts a picture inside that box and keeps the decoded image, so
 * that it can build a new texture when the image or the frame's size changes. showImage() serves a
 * plain picture instead and hands over the pixels unscaled.
 */
#include "platform/gtk/GtkViewPeers.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>

#include "platform/web/WebEngine.h"

namespace platform::gtk {

// Null when the view has no peer or its peer is not a WidgetPeer; the subview calls below then
// leave the widget tree as it is.
GtkWidget* widgetOf(const ui::View& view) {
  auto* peer = dynamic_cast<WidgetPeer*>(view.peer());
  return peer ? peer->widget() : nullptr;
}

template <typename Base>
BoxPeer<Base>::BoxPeer(view_widget::Style style)
    : box_(GObjectPtr<GtkWidget>::ref(view_widget::create(style))), opacity_(box_.get()) {}

template <typename Base>
BoxPeer<Base>::~BoxPeer() {
  // box_ still holds its reference here, so the widget survives leaving its parent. Each kind of
  // parent needs its own way out: a view widget and a window keep track of their child themselves,
  // and a bare unparent would bypass that.
  GtkWidget* box = box_.get();
  if (GtkWidget* parent = gtk_widget_get_parent(box)) {
    if (view_widget::isViewWidget(parent)) view_widget::removeSubview(parent, box);
    else if (GTK_IS_WINDOW(parent)) gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    else gtk_widget_unparent(box);
  }
  // Subviews that outlive us (held elsewhere) let go of this widget now.
  for (GtkWidget* child = gtk_widget_get_first_child(box); child;) {
    // Read before the removal, which takes the child out of the sibling chain.
    GtkWidget* next = gtk_widget_get_next_sibling(child);
    // The content widget is part of the box, not a subview, so it is left in place.
    if (child != view_widget::content(box)) view_widget::removeSubview(box, child);
    child = next;
  }
}

template <typename Base>
void BoxPeer<Base>::frameChanged(const Rect& frame) {
  view_widget::setFrame(box_.get(), frame);
}

template <typename Base>
void BoxPeer<Base>::alphaChanged(double alpha, const std::optional<ui::AnimationSpec>& animation) {
  opacity_.setAlpha(alpha, animation);
}

template <typename Base>
void BoxPeer<Base>::hiddenChanged(bool hidden) {
  gtk_widget_set_visible(box_.get(), !hidden);
}

template <typename Base>
void BoxPeer<Base>::backgroundChanged(const Color& color) {
  view_widget::setBackground(box_.get(), color);
}

template <typename Base>
void BoxPeer<Base>::cornerRadiusChanged(double radius) {
  view_widget::setCornerRadius(box_.get(), radius);
}

template <typename Base>
void BoxPeer<Base>::borderChanged(double width, const Color& color) {
  view_widget::setBorder(box_.get(), width, color);
}

template <typename Base>
void BoxPeer<Base>::transitionAdded(const ui::Transition& transition) {
  // Every transition type shows as a fade of the new content: the desktop has no layer snapshots to push.
  opacity_.fadeIn(transition);
}

template <typename Base>
void BoxPeer<Base>::subviewInserted(ui::View& child, size_t index) {
  if (GtkWidget* w = widgetOf(child)) view_widget::insertSubview(box_.get(), w, index);
}

template <typename Base>
void BoxPeer<Base>::subviewRemoved(ui::View& child) {
  if (GtkWidget* w = widgetOf(child)) view_widget::removeSubview(box_.get(), w);
}

template <typename Base>
void BoxPeer<Base>::userInteractionChanged(bool enabled) {
  // A widget that cannot be a target passes clicks to the widgets beneath it.
  gtk_widget_set_can_target(box_.get(), enabled);
}

// The member bodies are visible in this source only, so each base the template is used with needs
// its instantiation here.
template class BoxPeer<ui::ViewPeer>;
template class BoxPeer<web::WebEngine>;

ImageViewPeer::ImageViewPeer() : picture_(gtk_picture_new()) {
  // Lets the frame be smaller than the image; with the fill below, the picture takes the frame's
  // exact size, whatever the image's proportions.
  gtk_picture_set_can_shrink(GTK_PICTURE(picture_), TRUE);
  gtk_picture_set_content_fit(GTK_PICTURE(picture_), GTK_CONTENT_FIT_FILL);
  view_widget::setContent(box_.get(), picture_);
}

void showImage(GtkPicture* picture, const std::optional<Image>& image) {
  // Four bytes per pixel must be there, as the texture reads that many: a 10 by 5 image needs at
  // least 200.
  const bool drawable = image && image->width() > 0 && image->height() > 0 &&
                        image->rgba().size() >= static_cast<size_t>(image->width()) * image->height() * 4;
  if (!drawable) {
    gtk_picture_set_paintable(picture, nullptr);
    return;
  }
  // The texture borrows the image's shared pixels: no copy, and they live as long as it does.
  auto* keep = new std::shared_ptr<const Image>(std::make_shared<const Image>(*image));
  // Taken from the kept copy, not from the argument, since the bytes must stay valid after the
  // caller's image is gone. The free function drops that copy with the last reference to the
  // bytes.
  const auto& pixels = (*keep)->rgba();
  GBytes* bytes = g_bytes_new_with_free_func(
      pixels.data(), pixels.size(), [](gpointer p) { delete static_cast<std::shared_ptr<const Image>*>(p); }, keep);
  GdkTexture* texture = gdk_memory_texture_new(image->width(), image->height(), GDK_MEMORY_R8G8B8A8, bytes,
                                               static_cast<gsize>(image->width()) * 4);
  g_bytes_unref(bytes);
  gtk_picture_set_paintable(picture, GDK_PAINTABLE(texture));
  g_object_unref(texture);
}

void ImageViewPeer::imageChanged(const std::optional<Image>& image) {
  const bool drawable = image && image->width() > 0 && image->height() > 0 &&
                        image->rgba().size() >= static_cast<size_t>(image->width()) * image->height() * 4;
  // An image that cannot be drawn is stored as none, so makeTexture() may rely on positive sizes
  // and enough pixels.
  image_ = drawable ? image : std::nullopt;
  textureSize_ = {};
  makeTexture();
}

void ImageViewPeer::frameChanged(const Rect& frame) {
  // The box gets its frame first, because makeTexture() reads the size back from it. A move
  // without a new size keeps the texture.
  BoxPeer::frameChanged(frame);
  if (image_ && frame.size != textureSize_) makeTexture();
}

// The picture keeps ownership of the returned texture; null when it shows none.
GdkTexture* ImageViewPeer::texture() const {
  GdkPaintable* paintable = gtk_picture_get_paintable(GTK_PICTURE(picture_));
  return paintable && GDK_IS_TEXTURE(paintable) ? GDK_TEXTURE(paintable) : nullptr;
}

// The software renderer converts and scales a texture on every frame it
// draws it; one in its own format and at the size shown costs it a copy.
void ImageViewPeer::makeTexture() {
  if (!image_) {
    gtk_picture_set_paintable(GTK_PICTURE(picture_), nullptr);
    return;
  }
  const Size frame = view_widget::frame(box_.get()).size;
  const int scale = std::max(1, gtk_widget_get_scale_factor(box_.get()));
  const int w = image_->width(), h = image_->height();
  // Frame units become device pixels, rounded to the nearest: a width of 100.4 at scale 2 gives
  // 201. A side shorter than 1 falls back to the image's own, so the surface is never empty.
  const int tw = frame.width >= 1 ? static_cast<int>(frame.width * scale + 0.5) : w;
  const int th = frame.height >= 1 ? static_cast<int>(frame.height * scale + 0.5) : h;
  textureSize_ = frame;

  cairo_surface_t* full = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  const int fullStride = cairo_image_surface_get_stride(full);
  unsigned char* out = cairo_image_surface_get_data(full);
  const std::uint8_t* in = image_->rgba().data();
  for (int y = 0; y < h; ++y) {
    // Rows are found by cairo's stride, which may be wider than the pixels in them.
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<size_t>(y) * fullStride);
    for (int x = 0; x < w; ++x, in += 4) {
      const unsigned a = in[3];
      // Cairo's ARGB32 wants colours premultiplied by alpha, here with rounding: 200 at alpha 128
      // becomes 25727 / 255 = 100, and alpha 255 leaves a colour unchanged.
      auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
      row[x] = a << 24 | pre(in[0]) << 16 | pre(in[1]) << 8 | pre(in[2]);
    }
  }
  // Cairo must be told that its pixels were written directly before it draws from them.
  cairo_surface_mark_dirty(full);
  cairo_surface_t* shown = full;
  if (tw != w || th != h) {
    shown = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
    cairo_t* cr = cairo_create(shown);
    cairo_scale(cr, static_cast<double>(tw) / w, static_cast<double>(th) / h);
    cairo_set_source_surface(cr, full, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Padding repeats the edge pixels, so the filter does not blend transparency into the borders.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The unscaled surface is released only in this branch; otherwise shown is that same surface
    // and the bytes take it over.
    cairo_surface_destroy(full);
    cairo_surface_flush(shown);
  }
  // The texture owns the surface's pixels: no further copy.
  const int stride = cairo_image_surface_get_stride(shown);
  // Freeing the bytes destroys the surface, so shown must not be destroyed here as well.
  GBytes* bytes = g_bytes_new_with_free_func(cairo_image_surface_get_data(shown), static_cast<gsize>(stride) * th,
                                             reinterpret_cast<GDestroyNotify>(cairo_surface_destroy), shown);
  GdkTexture* texture = gdk_memory_texture_new(tw, th, GDK_MEMORY_DEFAULT, bytes, static_cast<gsize>(stride));
  g_bytes_unref(bytes);
  gtk_picture_set_paintable(GTK_PICTURE(picture_), GDK_PAINTABLE(texture));
  g_object_unref(texture);
  // The decoder's and the conversion's buffers are freed by now; without
  // a trim the heap would keep them for the rest of the session.
  malloc_trim(0);
}

}  // namespace platform::gtk
