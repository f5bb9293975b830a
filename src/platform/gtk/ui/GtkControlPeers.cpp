#include "platform/gtk/ui/GtkControlPeers.h"

#include <algorithm>

#include "platform/gtk/ui/ImageWidget.h"
#include "platform/gtk/ui/WordWrap.h"

namespace platform::gtk {
namespace {

guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0); }

}  // namespace

LabelPeer::LabelPeer() : label_(gtk_label_new(nullptr)) {
  gtk_widget_set_hexpand(label_, TRUE);
  gtk_widget_set_vexpand(label_, TRUE);
  view_widget::setContent(box_.get(), label_);
}

void LabelPeer::textChanged(const ui::TextContent& content) {
  GtkLabel* label = GTK_LABEL(label_);
  gtk_label_set_text(label, content.text.c_str());
  PangoAttrList* attrs = pango_attr_list_new();
  // Points are the window's pixels here, so the size is absolute.
  pango_attr_list_insert(attrs, pango_attr_size_new_absolute(static_cast<int>(content.font.size * PANGO_SCALE)));
  pango_attr_list_insert(attrs, pango_attr_weight_new(content.font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL));
  pango_attr_list_insert(
      attrs, pango_attr_foreground_new(channel(content.color.red), channel(content.color.green), channel(content.color.blue)));
  gtk_label_set_attributes(label, attrs);
  pango_attr_list_unref(attrs);
  font_ = {content.font.size, content.font.bold};
  keepWordsWhole(label, font_, width_);
  gtk_label_set_wrap(label, content.numberOfLines != 1);
  gtk_label_set_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  gtk_label_set_lines(label, content.numberOfLines);
  gtk_label_set_ellipsize(label, content.numberOfLines == 1 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  const float x = content.alignment == ui::TextAlignment::Left ? 0.0f
                  : content.alignment == ui::TextAlignment::Center ? 0.5f
                                                                   : 1.0f;
  gtk_label_set_xalign(label, x);
  gtk_label_set_selectable(label, content.selectable);
  gtk_label_set_justify(label, content.alignment == ui::TextAlignment::Center  ? GTK_JUSTIFY_CENTER
                               : content.alignment == ui::TextAlignment::Right ? GTK_JUSTIFY_RIGHT
                                                                               : GTK_JUSTIFY_LEFT);
}

void LabelPeer::frameChanged(const Rect& frame) {
  PlainViewPeer::frameChanged(frame);
  if (frame.size.width == width_) return;
  width_ = frame.size.width;
  keepWordsWhole(GTK_LABEL(label_), font_, width_);
}

ButtonPeer::ButtonPeer() : image_(image_widget::create()) {
  // The title moves into an overlay above the image; the ref keeps it while it changes parent.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), image_);
  g_object_ref(label_);
  view_widget::setContent(box_.get(), overlay);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label_);
  g_object_unref(label_);
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  // The box owns the gesture and so outlives no peer: the peer owns the box.
  g_signal_connect(click, "released", G_CALLBACK(&ButtonPeer::onReleased), this);
  gtk_widget_add_controller(box_.get(), GTK_EVENT_CONTROLLER(click));
  gtk_accessible_update_property(GTK_ACCESSIBLE(box_.get()), GTK_ACCESSIBLE_PROPERTY_LABEL, "button", -1);
  gtk_widget_set_cursor_from_name(box_.get(), "pointer");
}

void ButtonPeer::imageChanged(const std::optional<Image>& image) { image_widget::setImage(image_, image); }

void ButtonPeer::onReleased(GtkGestureClick* gesture, int, double x, double y, gpointer self) {
  auto* peer = static_cast<ButtonPeer*>(self);
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
  // Touch up inside: a release outside the button does nothing.
  if (x < 0 || y < 0 || x > gtk_widget_get_width(widget) || y > gtk_widget_get_height(widget)) return;
  if (peer->handler_) {
    auto handler = peer->handler_;
    handler();
  }
}

}  // namespace platform::gtk
