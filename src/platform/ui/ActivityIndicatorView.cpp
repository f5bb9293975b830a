/*
 * Keeps a spinner's visibility in step with its animating flag and tells the backend's peer of
 * each change.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include "platform/ui/UiBackend.h"

namespace platform::ui {
namespace {

std::unique_ptr<ViewPeer> indicatorPeer() {
  UiBackend* b = backend();
  // With no backend the peer is null, hence the checks below.
  return b ? b->makeViewPeer(ViewKind::ActivityIndicator) : nullptr;
}

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(const Rect& frame) : View(ViewKind::ActivityIndicator, indicatorPeer(), frame) {
  setUserInteractionEnabled(false);
  setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  if (peer()) peer()->animatingChanged(true);
}

void ActivityIndicatorView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  // The reverse of startAnimating(): the peer is told before the view is hidden.
  if (peer()) peer()->animatingChanged(false);
  setHidden(true);
}

}  // namespace platform::ui
