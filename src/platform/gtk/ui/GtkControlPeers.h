#pragma once
// The GTK peers of labels and buttons: a GtkLabel inside the view widget,
// and for a button a GtkButton filling it, so that it takes the focus,
// Space and Enter, and has the click action screen readers offer.
#include <functional>
#include <optional>
#include <string>

#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/ui/WordWrap.h"
#include "platform/ui/Controls.h"

namespace platform::gtk {

class LabelPeer : public PlainViewPeer {
 public:
  LabelPeer();
  void textChanged(const ui::TextContent& content) override;
  // Words too wide for the new width may break again.
  void frameChanged(const Rect& frame) override;
  // The text is read as a label or a heading; an empty one is not read.
  void accessibilityChanged(const ui::Accessibility& accessibility) override;

 protected:
  explicit LabelPeer(GtkWidget* label);
  GtkWidget* label_;  // the box's content
  ui::Accessibility accessibility_;
  bool empty_ = true;

 private:
  WrapFont font_;
  double width_ = 0;
};

class ButtonPeer : public LabelPeer {
 public:
  ButtonPeer();
  ~ButtonPeer() override;
  // The image of the button's current state fills it, below the title.
  void imageChanged(const std::optional<Image>& image) override;
  void textChanged(const ui::TextContent& content) override;
  void tapHandlerChanged(std::function<void()> handler) override { handler_ = std::move(handler); }
  // A button that takes no touches takes no keys either.
  void userInteractionChanged(bool enabled) override;
  // A push button or a switch with its checked state, named by its label or its title.
  void accessibilityChanged(const ui::Accessibility& accessibility) override;

  GtkWidget* button() const { return button_; }

 private:
  static void onClicked(GtkButton* button, gpointer self);
  static void onStateFlags(GtkWidget* button, GtkStateFlags old, gpointer self);
  void describe();
  std::function<void()> handler_;
  GtkWidget* button_;  // the box's content
  GtkWidget* image_;   // under the title, in the button
  std::string title_;
  struct Described {
    std::string name, description;
    std::optional<bool> checked;
    bool operator==(const Described&) const = default;
  };
  std::optional<Described> described_;  // what the button told screen readers last
};

}  // namespace platform::gtk
