#include "platform/gtk/ui/AlertCard.h"

#include <algorithm>

#include "platform/Platform.h"

#include "platform/gtk/ui/AccessibleWidget.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/ui/StyleSheets.h"
#include "platform/gtk/ui/ViewWidget.h"
#include "platform/gtk/ui/WordWrap.h"

namespace platform::gtk {
namespace {

// The phone's alert and toast, in points; the fonts name a Korean face first.
constexpr const char* kStyles = R"css(
.merova-alert, .merova-toast { font-family: "Noto Sans CJK KR", "Noto Sans", sans-serif; }
.merova-alert { background-color: rgba(242, 242, 242, 0.98); border-radius: 14px; color: black; }
.merova-alert .merova-alert-title { font-weight: 600; font-size: 17px; }
.merova-alert .merova-alert-message { font-size: 13px; }
.merova-alert button { background: none; border: none; border-radius: 0; box-shadow: none; outline-offset: -3px;
                       min-height: 44px; padding: 0 8px; margin: 0; font-size: 17px; color: #007aff; }
.merova-alert button:focus-visible { outline: 3px solid #2f6fde; }
.merova-alert button:hover { background-color: rgba(0, 0, 0, 0.04); }
.merova-alert button:active { background-color: rgba(0, 0, 0, 0.10); }
.merova-alert button.merova-line-top { border-top: 1px solid rgba(60, 60, 67, 0.29); }
.merova-alert button.merova-line-left { border-left: 1px solid rgba(60, 60, 67, 0.29); }
.merova-alert button.merova-bold { font-weight: 600; }
.merova-alert button.merova-destructive { color: #ff3b30; }
.merova-toast { background-color: rgba(0, 0, 0, 0.8); color: white; border-radius: 10px; padding: 10px 14px;
                font-size: 14px; }
)css";

// The card keeps this far from the screen's top and bottom edges; a button row is this tall.
constexpr double kScreenMargin = 44, kButtonHeight = 44;

// The card's text inset on each side, above and below it, and between the title and the message.
constexpr double kTextInset = 16, kTextMargin = 19, kTextSpacing = 2;
constexpr WrapFont kTitleFont{17, true}, kMessageFont{13, false};
constexpr double kLineWidth = ui::AlertController::kCardWidth - 2 * kTextInset;

GtkWidget* label(const std::string& text, const char* cssClass, WrapFont font) {
  GtkWidget* l = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(l), displayable(text).c_str());  // text, never markup
  gtk_label_set_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
  // A small natural width, so the card's own width decides where lines break.
  gtk_label_set_max_width_chars(GTK_LABEL(l), 1);
  gtk_widget_add_css_class(l, cssClass);
  keepWordsWhole(GTK_LABEL(l), font, kLineWidth);
  return l;
}

}  // namespace

std::string displayable(const std::string& text) {
  GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

void ensureOverlayStyles() { ensureStyleSheet(kStyles); }

AlertCard::~AlertCard() {
  if (!card_) return;
  for (GtkWidget* b : buttons_) g_signal_handlers_disconnect_by_data(b, this);
  if (keys_) g_signal_handlers_disconnect_by_data(keys_, this);
  GtkWidget* parent = gtk_widget_get_parent(card_.get());
  if (parent && view_widget::isViewWidget(parent)) {
    view_widget::setFirstFocus(parent, nullptr);
    view_widget::setContent(parent, nullptr);
  }
}

GtkWidget* AlertCard::button(size_t index) const { return index < buttons_.size() ? buttons_[index] : nullptr; }

void AlertCard::build(ui::View& view) {
  GtkWidget* host = widgetOf(view);
  if (!host || card_) return;
  ensureOverlayStyles();
  card_ = GObjectPtr<GtkWidget>::ref(GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL,
                                                             "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG,
                                                             nullptr)));
  GtkWidget* card = card_.get();
  gtk_widget_add_css_class(card, "merova-alert");
  // Exactly the card's width, however long the texts: the margins take the rest of the screen's width.
  const double side = std::max(0.0, (device().screenBounds().size.width - ui::AlertController::kCardWidth) / 2);
  gtk_widget_set_margin_start(card, static_cast<int>(side));
  gtk_widget_set_margin_end(card, static_cast<int>(side + 0.5));
  gtk_widget_set_halign(card, GTK_ALIGN_FILL);
  gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_overflow(card, GTK_OVERFLOW_HIDDEN);  // the buttons' highlight keeps to the rounded corners

  const auto& title = alert_.title();
  const auto& message = alert_.message();
  const bool hasTitle = title && !title->empty(), hasMessage = message && !message->empty();
  if (hasTitle || hasMessage) {
    GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, static_cast<int>(kTextSpacing));
    gtk_widget_set_margin_top(text, static_cast<int>(kTextMargin));
    gtk_widget_set_margin_bottom(text, static_cast<int>(kTextMargin));
    gtk_widget_set_margin_start(text, static_cast<int>(kTextInset));
    gtk_widget_set_margin_end(text, static_cast<int>(kTextInset));
    if (hasTitle) gtk_box_append(GTK_BOX(text), label(*title, "merova-alert-title", kTitleFont));
    if (hasMessage) gtk_box_append(GTK_BOX(text), label(*message, "merova-alert-message", kMessageFont));
    // A text too long for the screen scrolls inside the card, as on the phone: the buttons stay in reach.
    const size_t rows = alert_.actions().size() == 2 ? 1 : alert_.actions().size();
    const int room = static_cast<int>(
        std::max(kButtonHeight, device().screenBounds().size.height - 2 * kScreenMargin - kButtonHeight * rows));
    // Measured only when a bound leaves doubt: the card is laid out again once it is in the window,
    // and the short texts of most alerts fit whatever their font.
    const std::optional<double> titleHeight =
        hasTitle ? mostHeightOf(displayable(*title), kTitleFont, kLineWidth) : 0.0;
    const std::optional<double> messageHeight =
        hasMessage ? mostHeightOf(displayable(*message), kMessageFont, kLineWidth) : 0.0;
    int minimum = 0, natural = 0;
    // Margins included.
    if (!titleHeight || !messageHeight || 2 * kTextMargin + kTextSpacing + *titleHeight + *messageHeight > room)
      gtk_widget_measure(text, GTK_ORIENTATION_VERTICAL, static_cast<int>(ui::AlertController::kCardWidth), &minimum,
                         &natural, nullptr, nullptr);
    if (natural > room) {
      GtkWidget* scroll = gtk_scrolled_window_new();
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
      gtk_widget_set_size_request(scroll, -1, room);
      gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), text);
      text = scroll;
    }
    gtk_box_append(GTK_BOX(card), text);
  }

  const auto& actions = alert_.actions();
  buttons_.assign(actions.size(), nullptr);
  const auto order = alert_.buttonOrder();
  const bool row = order.size() == 2;
  GtkWidget* buttons = gtk_box_new(row ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_set_homogeneous(GTK_BOX(buttons), row);
  for (size_t n = 0; n < order.size(); ++n) {
    const size_t i = order[n];
    GtkWidget* b = gtk_button_new_with_label(displayable(actions[i].title()).c_str());
    if (GtkWidget* child = gtk_button_get_child(GTK_BUTTON(b)); child && GTK_IS_LABEL(child))
      gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(b, TRUE);
    // Hairlines between the text and the buttons and between buttons, as borders so a row stays even.
    if (n > 0 ? !row : hasTitle || hasMessage) gtk_widget_add_css_class(b, "merova-line-top");
    if (row && n > 0) gtk_widget_add_css_class(b, "merova-line-left");
    if (row && (hasTitle || hasMessage)) gtk_widget_add_css_class(b, "merova-line-top");
    if (alert_.isBold(i)) gtk_widget_add_css_class(b, "merova-bold");
    if (actions[i].style() == ui::AlertActionStyle::Destructive) gtk_widget_add_css_class(b, "merova-destructive");
    g_object_set_data(G_OBJECT(b), "merova-action", GSIZE_TO_POINTER(i));
    g_signal_connect(b, "clicked", G_CALLBACK(onClicked), this);
    gtk_box_append(GTK_BOX(buttons), b);
    buttons_[i] = b;
  }
  gtk_box_append(GTK_BOX(card), buttons);

  // Screen readers hear the title as the dialog's name and the message as its description. Both are
  // properties, not relations to the labels: GTK reads a name from the property and the relation
  // together (the title twice), and a description only from the other widget's own description (none).
  gtk_accessible_update_property(GTK_ACCESSIBLE(card), GTK_ACCESSIBLE_PROPERTY_MODAL, TRUE, -1);
  accessible::setName(card, hasTitle ? title : message);
  accessible::setDescription(card, hasTitle ? message : std::nullopt);

  // Before any button sees the key: Enter and Escape mean the alert's actions, wherever the focus is.
  keys_ = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys_, GTK_PHASE_CAPTURE);
  g_signal_connect(keys_, "key-pressed", G_CALLBACK(onKey), this);
  gtk_widget_add_controller(card, keys_);

  view_widget::setContent(host, card);
  // The window moves the keyboard there right after the card's first frame.
  auto index = alert_.actionForKey(ui::AlertKey::Enter);
  view_widget::setFirstFocus(host, index ? button(*index) : (buttons_.empty() ? nullptr : buttons_.front()));
}

void AlertCard::onClicked(GtkButton* button, gpointer data) {
  auto* self = static_cast<AlertCard*>(data);
  self->alert_.tapAction(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "merova-action")));
}

gboolean AlertCard::onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
  auto* self = static_cast<AlertCard*>(data);
  if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) return FALSE;
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // Without a default action Enter does nothing, rather than activate whichever button has the focus.
      (void)self->alert_.pressKey(ui::AlertKey::Enter);
      return TRUE;
    case GDK_KEY_Escape:
      (void)self->alert_.pressKey(ui::AlertKey::Escape);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace platform::gtk
