#pragma once
// A button with a configurable border for the interface files. Its three
// properties start at white, 2 and 0 without touching the layer: only an
// assignment reaches the layer, so a button that is given none of them
// shows no border.
#include "platform/ui/Controls.h"

class RoundedBoarderButton : public platform::ui::Button {
 public:
  explicit RoundedBoarderButton(const platform::Rect& frame = {}) : Button(frame) {}

  const platform::Color& borderColor() const { return borderColor_; }
  void setBorderColor(const platform::Color& color);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);

 private:
  platform::Color borderColor_ = platform::Color::white();
  double borderWidth_ = 2.0;
  double cornerRadius_ = 0.0;
};
