#include "platform/gtk/ui/GtkControlPeers.h"

#include <algorithm>

#include "platform/gtk/ui/AccessibleWidget.h"
#include "platform/gtk/ui/ImageWidget.h"
#include "platform/gtk/ui/StyleSheets.h"
#include "platform/gtk/ui/WordWrap.h"

namespace platform::gtk {
namespace {

guint16 channel(double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0); }

// The view draws a button's look; GTK's own is taken away, its focus ring too (the view draws one that shows).
constexpr const char* kButtonStyle = R"css(
button.merova-button { background: none; border: none; border-radius: 0; box-shadow: none; outline: none;
                       padding: 0; margin: 0; min-width: 0; min-height: 0; color: inherit; }
)css";

}  // namespace

LabelPeer::LabelPeer() : LabelPeer(gtk_label_new(nullptr)) { view_widget::setContent(box_.get(), label_); }

LabelPeer::LabelPeer(GtkWidget* label) : label_(label) {
  gtk_widget_set_hexpand(label_, TRUE);
  gtk_widget_set_vexpand(label_, TRUE);
  accessible::setHidden(label_, true);  // no text yet
}

void LabelPeer::accessibilityChanged(const ui::Accessibility& a) {
  accessibility_ = a;
  // The box is a group around the text; the label itself is what is read.
  ui::Accessibility box;
  box.hidden = a.hidden;
  PlainViewPeer::accessibilityChanged(box);
  accessible::setRole(label_, has(a.traits, ui::AccessibilityTrait::Header) ? GTK_ACCESSIBLE_ROLE_HEADING
                                                                           : GTK_ACCESSIBLE_ROLE_LABEL);
  if (a.label) accessible::setName(label_, a.label);
  accessible::setDescription(label_, a.hint);
  accessible::setHidden(label_, a.hidden || (empty_ && !a.label));
}

void LabelPeer::textChanged(const ui::TextContent& content) {
  GtkLabel* label = GTK_LABEL(label_);
  gtk_label_set_text(label, content.text.c_str());
  if (empty_ != content.text.empty()) {
    empty_ = content.text.empty();
    accessible::setHidden(label_, accessibility_.hidden || (empty_ && !accessibility_.label));
  }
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

ButtonPeer::ButtonPeer() : LabelPeer(gtk_label_new(nullptr)), button_(gtk_button_new()), image_(image_widget::create()) {
  ensureStyleSheet(kButtonStyle);
  gtk_widget_add_css_class(button_, "merova-button");
  // A click leaves the keyboard where it was (the page), as a tap on the phone does.
  gtk_widget_set_focus_on_click(button_, FALSE);
  // The title lies in an overlay above the image, inside the button.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), image_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label_);
  gtk_button_set_child(GTK_BUTTON(button_), overlay);
  view_widget::setContent(box_.get(), button_);
  view_widget::setFocusRing(box_.get(), true);
  // The title is the button's name: read once, as the button.
  accessible::setHidden(label_, true);
  // The button is named by its title or label: what it holds is not read apart from it.
  accessible::setHidden(overlay, true);
  // GTK's button runs "clicked" for a release inside it (touch up inside) and for Space and Enter.
  g_signal_connect(button_, "clicked", G_CALLBACK(&ButtonPeer::onClicked), this);
  g_signal_connect(button_, "state-flags-changed", G_CALLBACK(&ButtonPeer::onStateFlags), this);
  gtk_widget_set_cursor_from_name(box_.get(), "pointer");
}

ButtonPeer::~ButtonPeer() { g_signal_handlers_disconnect_by_data(button_, this); }

void ButtonPeer::imageChanged(const std::optional<Image>& image) { image_widget::setImage(image_, image); }

void ButtonPeer::userInteractionChanged(bool enabled) {
  LabelPeer::userInteractionChanged(enabled);
  gtk_widget_set_focusable(button_, enabled);
}

void ButtonPeer::textChanged(const ui::TextContent& content) {
  LabelPeer::textChanged(content);
  accessible::setHidden(label_, true);
  title_ = content.text;
  describe();
}

void ButtonPeer::accessibilityChanged(const ui::Accessibility& a) {
  accessibility_ = a;
  ui::Accessibility box;
  box.hidden = a.hidden;
  PlainViewPeer::accessibilityChanged(box);
  describe();
}

void ButtonPeer::describe() {
  const ui::Accessibility& a = accessibility_;
  const bool isSwitch = has(a.traits, ui::AccessibilityTrait::Switch);
  accessible::setRole(button_, isSwitch ? GTK_ACCESSIBLE_ROLE_SWITCH : GTK_ACCESSIBLE_ROLE_BUTTON);
  // Only what changed goes out: every update is an event a screen reader may speak.
  const Described now{a.label ? *a.label : title_, a.hint.value_or(""),
                      isSwitch ? std::optional<bool>(a.value.value_or(false)) : std::nullopt};
  if (described_ && *described_ == now) return;
  if (!described_ || described_->name != now.name) accessible::setName(button_, now.name);
  if (!described_ || described_->description != now.description) accessible::setDescription(button_, now.description);
  if (now.checked && (!described_ || described_->checked != now.checked))
    gtk_accessible_update_state(GTK_ACCESSIBLE(button_), GTK_ACCESSIBLE_STATE_CHECKED,
                                *now.checked ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
  described_ = now;
}

void ButtonPeer::onClicked(GtkButton*, gpointer self) {
  auto* peer = static_cast<ButtonPeer*>(self);
  if (peer->handler_) {
    auto handler = peer->handler_;  // the action may replace it
    handler();
  }
}

void ButtonPeer::onStateFlags(GtkWidget* button, GtkStateFlags old, gpointer self) {
  // The ring is drawn by the view around the button: it follows the button's focus.
  if ((old ^ gtk_widget_get_state_flags(button)) & (GTK_STATE_FLAG_FOCUS_VISIBLE | GTK_STATE_FLAG_FOCUSED))
    gtk_widget_queue_draw(static_cast<ButtonPeer*>(self)->widget());
}

}  // namespace platform::gtk
