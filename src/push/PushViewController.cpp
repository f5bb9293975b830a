/*
 * Runs a settings screen whose views come from an interface file: the names in that file are
 * resolved through connectOutlet and actionNamed, and taps become calls on the application
 * delegate. No consent state is kept here; the button's selected state decides which way a tap
 * goes.
 */
#include "push/PushViewController.h"

#include "app/AppDelegate.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Trace.h"
#include "push/PopupManager.h"

using namespace platform;

namespace {

void traceSwitch(const char* phase, bool selected) {
  trace().emit("pushSetting", {{"phase", phase}, {"selected", selected}});
}

}  // namespace

void PushViewController::loadView() {
  // Must come before the load, because the interface file may name classes that are known only
  // once registered.
  registerPushInterfaceClasses();
  (void)ui::loadInterface("PushViewController", this);
  if (!isViewLoaded()) {
    log("interface file PushViewController gave no view; the screen is empty");
    ViewController::loadView();
  }
}

void PushViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // The outlet is weak and stays empty when the file gave no such button; the screen then opens
  // without a switch state.
  auto button = pushSwichBtn.lock();
  if (!button) return;
  auto& delegate = AppDelegate::shared();
  // Without a push client the switch shows off.
  button->setSelected(delegate.m_pushClient && delegate.m_pushClient->marketingFlag());
  traceSwitch("loaded", button->isSelected());
}

void PushViewController::onPushSwichBtn(ui::Button& sender) {
  if (sender.isSelected()) {
    sender.setSelected(false);
    traceSwitch("tapped", false);
    AppDelegate::shared().offSettingPush();
  } else {
    sender.setSelected(true);
    traceSwitch("tapped", true);
    AppDelegate::shared().onSettingPush();
  }
}

void PushViewController::onBackBtn(ui::Button&) { dismissViewController(true); }

bool PushViewController::accessibilityPerformEscape() {
  dismissViewController(true);
  return true;
}

bool PushViewController::connectOutlet(const std::string& name, const std::shared_ptr<ui::View>& view) {
  if (name == "view") {
    setView(view);
    return true;
  }
  if (name == "pushSwichBtn") {
    auto button = std::dynamic_pointer_cast<ui::Button>(view);
    // A view of another type is refused, so pushSwichBtn never points at something that is not a
    // Button.
    if (!button) return false;
    pushSwichBtn = button;
    return true;
  }
  return false;
}

std::function<void(ui::Button&)> PushViewController::actionNamed(const std::string& name) {
  // The handlers hold the controller weakly: a button does not keep its screen alive, and a tap
  // after the screen is gone does nothing.
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto bound = [weak](void (PushViewController::*member)(ui::Button&)) {
    return [weak, member](ui::Button& sender) {
      if (auto self = std::static_pointer_cast<PushViewController>(weak.lock())) (self.get()->*member)(sender);
    };
  };
  if (name == "onPushSwichBtn:") return bound(&PushViewController::onPushSwichBtn);
  if (name == "onBackBtn:") return bound(&PushViewController::onBackBtn);
  return {};
}
