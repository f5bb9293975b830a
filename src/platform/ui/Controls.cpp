/*
 * Holds the content of labels and buttons in the object and hands the full text or image to the
 * peer after a change, so the peer never has to merge partial updates. The peer comes from the
 * backend and may be null; the setters then still keep their values. Taps travel the other way:
 * the peer calls the handler it was given, and the button checks its own state before it runs the
 * action.
 */
#include "platform/ui/Controls.h"

#include <cmath>

#include "platform/ui/UiBackend.h"

namespace platform::ui {
namespace {

std::unique_ptr<ViewPeer> peerFor(ViewKind kind) {
  UiBackend* b = backend();
  return b ? b->makeViewPeer(kind) : nullptr;
}

// Rough advance widths: Latin text runs about half an em, Hangul and other
// wide scripts a full em.
double advance(unsigned char lead, double size) {
  if (lead == ' ') return 0.28 * size;
  if (lead < 0x80) return 0.55 * size;
  return 1.0 * size;
}

}  // namespace

double lineHeight(const Font& font) { return std::ceil(font.size * 1.2); }

// Walks the text byte by byte and breaks a line as soon as the next character would pass the
// width, at any character and not only at spaces. Three letters at size 17 advance 9.35 each, so
// at width 20 the third one wraps: two lines of 21 points, 42 in all.
double estimatedTextHeight(const TextContent& content, double width) {
  if (content.text.empty()) return 0;
  double lines = 1, x = 0;
  for (unsigned char c : content.text) {
    if ((c & 0xC0) == 0x80) continue;  // continuation bytes add no width
    if (c == '\n') {
      ++lines;
      x = 0;
      continue;
    }
    double w = advance(c, content.font.size);
    // A character wider than the whole width still takes the line it starts; without the x > 0
    // test it would add an empty line first.
    if (x + w > width && x > 0) {
      ++lines;
      x = 0;
    }
    x += w;
  }
  if (content.numberOfLines > 0 && lines > content.numberOfLines) lines = content.numberOfLines;
  return lines * lineHeight(content.font);
}

Label::Label(const Rect& frame) : View(ViewKind::Label, peerFor(ViewKind::Label), frame) {
  setUserInteractionEnabled(false);
  setAccessibilityTraits(AccessibilityTrait::StaticText);
  changed();
}

void Label::setText(std::string text) {
  content_.text = std::move(text);
  changed();
}
void Label::setFont(const Font& font) {
  content_.font = font;
  changed();
}
void Label::setTextColor(const Color& color) {
  content_.color = color;
  changed();
}
void Label::setTextAlignment(TextAlignment alignment) {
  content_.alignment = alignment;
  changed();
}
void Label::setNumberOfLines(int lines) {
  content_.numberOfLines = lines;
  changed();
}
void Label::setSelectable(bool selectable) {
  content_.selectable = selectable;
  changed();
}
void Label::changed() {
  if (peer()) peer()->textChanged(content_);
}

Button::Button(const Rect& frame) : View(ViewKind::Button, peerFor(ViewKind::Button), frame) {
  title_.alignment = TextAlignment::Center;
  setAccessibilityTraits(AccessibilityTrait::Button);
}

std::optional<bool> Button::accessibilityValue() const {
  if (!has(accessibilityTraits(), AccessibilityTrait::Switch)) return std::nullopt;
  return selected_;
}

const TextContent& Button::title() const { return selected_ && selectedTitle_ ? *selectedTitle_ : title_; }

void Button::setTitle(std::string text, const Font& font, const Color& color, ControlState state) {
  // The selected title starts as a copy of the normal one, which gives it the centred alignment
  // and the line count that this call does not set. It is a snapshot: a later change of the normal
  // title does not reach it.
  TextContent& target = state == ControlState::Selected ? selectedTitle_.emplace(title_) : title_;
  target.text = std::move(text);
  target.font = font;
  target.color = color;
  showState();
}

const std::optional<Image>& Button::image() const { return selected_ && selectedImage_ ? selectedImage_ : normalImage_; }

void Button::setImage(std::optional<Image> image, ControlState state) {
  (state == ControlState::Selected ? selectedImage_ : normalImage_) = std::move(image);
  showState();
}

void Button::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  showState();
  if (has(accessibilityTraits(), AccessibilityTrait::Switch)) accessibilityChanged();
}

void Button::showState() {
  if (!peer()) return;
  peer()->textChanged(title());
  peer()->imageChanged(image());
}

void Button::setTouchUpInside(std::function<void(Button&)> action) {
  action_ = std::move(action);
  if (!peer()) return;
  if (!action_) {
    peer()->tapHandlerChanged({});
    return;
  }
  // The peer outlives no view: it is owned by this button.
  peer()->tapHandlerChanged([this] { sendTouchUpInside(); });
}

void Button::sendTouchUpInside() {
  if (!action_ || isHidden() || !isUserInteractionEnabled()) return;
  auto action = action_;  // the action may replace itself
  action(*this);
}

}  // namespace platform::ui
