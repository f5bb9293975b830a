/*
 * Stores each border property for its getter and hands the same value to the layer, so both agree
 * after an assignment.
 */
#include "push/RoundedBoarderButton.h"

void RoundedBoarderButton::setBorderColor(const platform::Color& color) {
  borderColor_ = color;
  layer().setBorderColor(color);
}

void RoundedBoarderButton::setBorderWidth(double width) {
  borderWidth_ = width;
  layer().setBorderWidth(width);
}

void RoundedBoarderButton::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  layer().setCornerRadius(radius);
}
