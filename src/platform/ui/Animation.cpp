/*
 * Runs a block of view changes as one animation and later reports whether the views involved were
 * left undisturbed. While the block runs, current points at its transaction, so code inside can
 * read the spec through currentAnimation() and enter a view through noteAnimatedChange().
 * Afterwards animate() notes each view's generation counters, and a task on the main queue
 * compares them once delay and duration have passed.
 */
#include "platform/ui/Animation.h"

#include <memory>
#include <vector>

#include "platform/Platform.h"
#include "platform/ui/View.h"

namespace platform::ui {
namespace {

struct Transaction {
  AnimationSpec spec;
  std::vector<std::weak_ptr<View>> views;
};
// Block animations nest rarely; the innermost one wins, as on the phone.
Transaction* current = nullptr;

}  // namespace

std::optional<AnimationSpec> currentAnimation() {
  if (!current) return std::nullopt;
  return current->spec;
}

void noteAnimatedChange(View& view) {
  // Held weakly, so an animation does not keep a view alive. A view entered twice is just compared
  // twice.
  if (current) current->views.push_back(view.weak_from_this());
}

std::string name(TransitionType t) {
  switch (t) {
    case TransitionType::Fade: return "fade";
    case TransitionType::Push: return "push";
    case TransitionType::MoveIn: return "moveIn";
    case TransitionType::Reveal: return "reveal";
  }
  return "";
}

std::string name(TransitionSubtype s) {
  switch (s) {
    case TransitionSubtype::None: return "none";
    case TransitionSubtype::Fade: return "fade";
    case TransitionSubtype::FromLeft: return "fromLeft";
    case TransitionSubtype::FromRight: return "fromRight";
    case TransitionSubtype::FromTop: return "fromTop";
    case TransitionSubtype::FromBottom: return "fromBottom";
  }
  return "";
}

std::string name(TimingFunction f) {
  switch (f) {
    case TimingFunction::Linear: return "linear";
    case TimingFunction::EaseIn: return "easeIn";
    case TimingFunction::EaseOut: return "easeOut";
    case TimingFunction::EaseInEaseOut: return "easeInEaseOut";
  }
  return "";
}

void animate(const AnimationSpec& spec, const std::function<void()>& changes,
             std::function<void(bool finished)> completion) {
  Transaction t{spec, {}};
  // Put back after the block, so changes that follow a nested animate() count for the outer one
  // again.
  Transaction* outer = current;
  current = &t;
  changes();
  current = outer;

  struct Watched {
    std::weak_ptr<View> view;
    unsigned alphaGeneration, detachGeneration;
  };
  // The counters are read after changes() has run, so the block's own changes do not look like
  // interruptions. Views already gone by now are left out.
  std::vector<Watched> watched;
  for (auto& weak : t.views)
    if (auto v = weak.lock()) watched.push_back({weak, v->alphaGeneration(), v->detachGeneration()});

  // Seconds to thousandths, cut to a whole number: a delay of 0.5 and a duration of 0.25 give 750.
  const auto total = Duration(static_cast<long>((spec.delay + spec.duration) * 1000.0));
  mainQueue().postAfter(total, [watched = std::move(watched), completion = std::move(completion)] {
    // Stays true when no view was entered. A view that has died, or whose alpha or detach counter
    // has moved on, makes it false, but the completion runs either way.
    bool finished = true;
    for (const auto& w : watched) {
      auto v = w.view.lock();
      if (!v || v->alphaGeneration() != w.alphaGeneration || v->detachGeneration() != w.detachGeneration)
        finished = false;
    }
    if (completion) completion(finished);
  });
}

}  // namespace platform::ui
