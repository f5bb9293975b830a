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
  // The height that shows the whole text at this width.
  double heightThatFits(double width) const { return estimatedTextHeight(content_, width); }

 private:
  void changed();
  TextContent content_;
};

class Button : public View {
 public:
  explicit Button(const Rect& frame = {});
  const TextContent& title() const { return title_; }
  void setTitle(std::string text, const Font& font, const Color& color);
  // Runs on touch up inside, with this button.
  void setTouchUpInside(std::function<void(Button&)> action);
  // What the backend (or a test) calls for a tap that ended inside the button.
  void sendTouchUpInside();
  // A value the owner attaches to the button and reads back in the action.
  std::optional<std::string> representedText;

 private:
  TextContent title_;
  std::function<void(Button&)> action_;
};

}  // namespace platform::ui
