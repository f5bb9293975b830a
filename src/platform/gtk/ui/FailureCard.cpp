/*
 * Builds the page that stands in for a failed load: a backdrop box that fills its parent, a
 * centred card inside it, and two labels and two buttons inside the card. The two callbacks hang
 * on the backdrop as object data, so they live exactly as long as that widget does. Button clicks
 * and the backdrop's key controller both end in run(), which looks the callbacks up there and
 * defers the chosen one to the main loop. The widget that create() returns, and that the helpers
 * call the card, is therefore the backdrop and not the white box.
 */
#include "platform/gtk/ui/FailureCard.h"

#include "platform/gtk/ui/AlertCard.h"
#include "platform/gtk/ui/StyleSheets.h"
#include "platform/gtk/ui/WordWrap.h"

namespace platform::gtk::failure_card {
namespace {

// Text gets the card's width less the inset on both sides: 280 - 2 * 20 = 240 pixels. The margins
// set in create() have to use the same inset, or words would be fitted to a width the labels don't
// have.
constexpr int kCardWidth = 280, kInset = 20;

constexpr const char* kStyles = R"css(
.merova-failure { background-color: rgba(245, 245, 247, 1); }
.merova-failure-card { background-color: white; border-radius: 14px; color: black;
                       font-family: "Noto Sans CJK KR", "Noto Sans", sans-serif;
                       box-shadow: 0 2px 12px rgba(0, 0, 0, 0.12); }
.merova-failure-card .merova-failure-title { font-weight: 600; font-size: 17px; }
.merova-failure-card .merova-failure-message { font-size: 13px; color: #555555; }
.merova-failure-card button { min-height: 44px; border-radius: 8px; font-size: 15px; box-shadow: none; }
.merova-failure-card button.merova-failure-retry { background: #1d1a2f; color: white; border: none; }
.merova-failure-card button.merova-failure-cancel { background: white; color: #1d1a2f; border: 1px solid #1d1a2f; }
)css";

struct Actions {
  // Either may be empty; its button and key then do nothing.
  std::function<void()> retry, cancel;
};

GtkWidget* text(const std::string& value, const char* cssClass, WrapFont font) {
  GtkWidget* l = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(l), displayable(value).c_str());
  gtk_label_set_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(l), 1);  // the card's width decides the lines
  gtk_widget_add_css_class(l, cssClass);
  keepWordsWhole(GTK_LABEL(l), font, kCardWidth - 2 * kInset);
  return l;
}

// Runs a callback from the card's actions, after the signal: it may destroy the card.
void run(GtkWidget* card, bool retry) {
  // The data sits on the backdrop alone, so passing the inner card box here would find nothing and
  // return silently.
  auto* actions = static_cast<Actions*>(g_object_get_data(G_OBJECT(card), "merova-failure-actions"));
  if (!actions) return;
  // A copy, not a reference: the idle source owns it, so the call still works if the backdrop and
  // its Actions are gone by then.
  auto call = retry ? actions->retry : actions->cancel;
  if (call) g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run only; removing the source also calls the destroy notify, which deletes the
        // copied function.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(call)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GtkWidget* actionButton(GtkWidget* card, const char* label, const char* which, bool retry) {
  GtkWidget* b = gtk_button_new_with_label(label);
  gtk_widget_add_css_class(b, retry ? "merova-failure-retry" : "merova-failure-cancel");
  gtk_widget_set_hexpand(b, TRUE);
  // The widget name is what button() searches for later.
  gtk_widget_set_name(b, which);
  // Swapped, so the handler's first argument is the backdrop rather than the clicked button.
  if (retry) g_signal_connect_swapped(b, "clicked", G_CALLBACK(+[](GtkWidget* c) { run(c, true); }), card);
  else g_signal_connect_swapped(b, "clicked", G_CALLBACK(+[](GtkWidget* c) { run(c, false); }), card);
  return b;
}

}  // namespace

GtkWidget* create(const Content& content, std::function<void()> retry, std::function<void()> cancel) {
  ensureStyleSheet(kStyles);
  // The backdrop covers the page under it and takes its clicks.
  GtkWidget* backdrop = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(backdrop, "merova-failure");
  gtk_widget_set_hexpand(backdrop, TRUE);
  gtk_widget_set_vexpand(backdrop, TRUE);
  g_object_set_data_full(G_OBJECT(backdrop), "merova-failure-actions", new Actions{std::move(retry), std::move(cancel)},
                         [](gpointer data) { delete static_cast<Actions*>(data); });

  GtkWidget* card = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL, "spacing", 8,
                                            "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG, nullptr));
  gtk_widget_add_css_class(card, "merova-failure-card");
  gtk_widget_set_size_request(card, kCardWidth, -1);
  gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
  // Without this the vertical backdrop would give the card just its natural height at the top, and
  // centring would have no spare room to work in.
  gtk_widget_set_vexpand(card, TRUE);
  GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_margin_top(inner, 24);
  gtk_widget_set_margin_bottom(inner, kInset);
  gtk_widget_set_margin_start(inner, kInset);
  gtk_widget_set_margin_end(inner, kInset);
  // Size and weight are given apart from the style sheet, so a change to the title's or message's
  // font there has to be made here too.
  gtk_box_append(GTK_BOX(inner), text(content.title, "merova-failure-title", {17, true}));
  gtk_box_append(GTK_BOX(inner), text(content.message, "merova-failure-message", {13, false}));
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  // Equal widths: the row's 240 pixels less 8 of spacing leave 116 for each button.
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  gtk_widget_set_margin_top(buttons, 12);
  gtk_box_append(GTK_BOX(buttons), actionButton(backdrop, "취소", "cancel", false));
  GtkWidget* again = actionButton(backdrop, "다시 시도", "retry", true);
  gtk_box_append(GTK_BOX(buttons), again);
  gtk_box_append(GTK_BOX(inner), buttons);
  gtk_box_append(GTK_BOX(card), inner);
  gtk_box_append(GTK_BOX(backdrop), card);
  gtk_accessible_update_property(GTK_ACCESSIBLE(card), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 displayable(content.title).c_str(), -1);

  GtkEventController* keys = gtk_event_controller_key_new();
  // In the capture phase the backdrop sees a key before the focused button does, so Enter retries
  // even while the cancel button has the focus. Keys arrive only while the focus is inside the
  // backdrop.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
                     if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) run(GTK_WIDGET(data), true);
                     else if (keyval == GDK_KEY_Escape) run(GTK_WIDGET(data), false);
                     else return FALSE;
                     // Handled keys stop here, so the focused button is not activated as well;
                     // others, such as Tab and Space, go on to it.
                     return TRUE;
                   }),
                   backdrop);
  gtk_widget_add_controller(backdrop, keys);
  return backdrop;
}

// Searches depth first below the given widget, which is not tested itself. The name alone is not
// enough: the match must also be a button.
GtkWidget* button(GtkWidget* card, const char* which) {
  for (GtkWidget* child = gtk_widget_get_first_child(card); child; child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_BUTTON(child) && g_strcmp0(gtk_widget_get_name(child), which) == 0) return child;
    if (GtkWidget* found = button(child, which)) return found;
  }
  return nullptr;
}

}  // namespace platform::gtk::failure_card
