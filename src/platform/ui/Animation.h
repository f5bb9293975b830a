#pragma once
#include <functional>
#include <optional>
#include <string>

namespace platform::ui {

enum class TimingFunction { Linear, EaseIn, EaseOut, EaseInEaseOut };

// A property animation, as a block animation describes it.
struct AnimationSpec {
  double duration = 0;  // seconds
  double delay = 0;
  bool allowUserInteraction = false;
  TimingFunction timing = TimingFunction::EaseInEaseOut;
};

enum class TransitionType { Fade, Push, MoveIn, Reveal };
enum class TransitionSubtype { None, Fade, FromLeft, FromRight, FromTop, FromBottom };

// A layer transition: how the layer's next content change is shown.
struct Transition {
  double duration = 0.25;
  TransitionType type = TransitionType::Fade;
  TransitionSubtype subtype = TransitionSubtype::None;
  TimingFunction timing = TimingFunction::EaseInEaseOut;
  bool operator==(const Transition&) const = default;
};

std::string name(TransitionType t);
std::string name(TransitionSubtype s);
std::string name(TimingFunction f);

// Runs `changes` now; the view properties they set are shown animated with
// `spec`. `completion(finished)` runs on the main queue when the animation
// ends: finished is false when it was interrupted (the property was set
// again, or the view left its superview, before the end).
void animate(const AnimationSpec& spec, const std::function<void()>& changes,
             std::function<void(bool finished)> completion = {});

class View;
// For views: the animation that encloses the current property change, if any,
// and the note that a view changed inside it.
std::optional<AnimationSpec> currentAnimation();
void noteAnimatedChange(View& view);

}  // namespace platform::ui
