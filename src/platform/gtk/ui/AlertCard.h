#pragma once
// The phone's alert, drawn with plain GTK widgets inside the alert's view
// (which dims the window): a rounded card of 270 points in the middle with
// the title in bold, the message, and the buttons in a row for two actions
// or stacked otherwise. It takes every click and key while it is up: Enter
// runs the default action, Escape the cancel action.
#include <gtk/gtk.h>

#include <vector>

#include "platform/gtk/GObjectPtr.h"
#include "platform/ui/AlertController.h"

namespace platform::gtk {

class AlertCard : public ui::AlertPeer {
 public:
  explicit AlertCard(ui::AlertController& alert) : alert_(alert) {}
  ~AlertCard() override;
  AlertCard(const AlertCard&) = delete;
  AlertCard& operator=(const AlertCard&) = delete;

  void build(ui::View& view) override;

  GtkWidget* card() const { return card_.get(); }
  // The button of actions()[index], null when there is none.
  GtkWidget* button(size_t index) const;

 private:
  static void onClicked(GtkButton* button, gpointer self);
  static gboolean onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer self);

  ui::AlertController& alert_;
  GObjectPtr<GtkWidget> card_;
  GtkEventController* keys_ = nullptr;  // owned by the card
  std::vector<GtkWidget*> buttons_;     // by action index; owned by the card
};

// Plain text for a label: invalid UTF-8 from outside is replaced, never passed to GTK.
std::string displayable(const std::string& text);

// The style sheet of the alert and the toast, added to the display once, when first needed.
void ensureOverlayStyles();

}  // namespace platform::gtk
