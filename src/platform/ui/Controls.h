#pragma once
// Labels and buttons: text drawn by the backend in the window, and a button
// whose touch-up-inside runs its action.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace platform::ui {

enum class TextAlignment { Left, Center, Right };

struct Font {
  double size = 17;
  bool bold = false;
  bool operator==(const Font&) const = default;
};

// What a label or a button's title shows.
struct TextContent {
  std::string text;  // UTF-8
  Font font;
  Color color{0, 0, 0, 1};
  TextAlignment alignment = TextAlignment::Left;
  int numberOfLines = 1;  // 0: as many as needed
  bool selectable = false;  // the user can select and copy the text
  bool operator==(const TextContent&) const = default;
};

// The height of a line of this font, in points.
double lineHeight(const Font& font);
// An estimate of the text's height when wrapped to `width` points. Backends
// measure the real glyphs when they draw; layout needs a height before that.
double estimatedTextHeight(const TextContent& content, double width);

class Label : public View {
 public:
  explicit Label(const Rect& frame = {});
  const TextContent& content() const { return content_; }
  const std::string& text() const { return content_.text; }
  void setText(std::string text);
  void setFont(const Font& font);
  void setTextColor(const Color& color);
  void setTextAlignment(TextAlignment alignment);
  void setNumberOfLines(int lines);
  void setSelectable(bool selectable);
  // The height that shows the whole text at this width.
  double heightThatFits(double width) const { return estimatedTextHeight(content_, width); }

 private:
  void changed();
  TextContent content_;
};

// A button's look by state: a selected button shows its selected title and
// image where it has them, its normal ones otherwise.
enum class ControlState { Normal, Selected };

class Button : public View {
 public:
  explicit Button(const Rect& frame = {});
  // The title shown now, for the current state.
  const TextContent& title() const;
  void setTitle(std::string text, const Font& font, const Color& color, ControlState state = ControlState::Normal);
  // The image shown now (drawn to fill the button, below its title), nullopt for none.
  const std::optional<Image>& image() const;
  void setImage(std::optional<Image> image, ControlState state = ControlState::Normal);
  const std::optional<Image>& imageForState(ControlState state) const {
    return state == ControlState::Selected ? selectedImage_ : normalImage_;
  }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  // Runs on touch up inside, with this button.
  void setTouchUpInside(std::function<void(Button&)> action);
  // What the backend (or a test) calls for a tap that ended inside the button.
  void sendTouchUpInside();
  // A value the owner attaches to the button and reads back in the action.
  std::optional<std::string> representedText;

 protected:
  // A switch is on while it is selected.
  std::optional<bool> accessibilityValue() const override;

 private:
  void showState();
  TextContent title_;
  std::optional<TextContent> selectedTitle_;
  std::optional<Image> normalImage_, selectedImage_;
  bool selected_ = false;
  std::function<void(Button&)> action_;
};

}  // namespace platform::ui
