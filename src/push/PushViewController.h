#pragma once
// The push settings screen: one switch for the member's consent to marketing
// pushes and a back button, laid out in the interface file "PushViewController".
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/ViewController.h"

class PushViewController : public platform::ui::ViewController, public platform::ui::InterfaceOwner {
 public:
  void loadView() override;
  // The switch shows the push client's marketing flag (selected: on).
  void viewDidLoad() override;
  std::string debugName() const override { return "PushViewController"; }

  // The switch changes at once; the consent update confirms with a toast.
  void onPushSwichBtn(platform::ui::Button& sender);
  void onBackBtn(platform::ui::Button& sender);
  // Escape leaves the screen as the back button does.
  bool accessibilityPerformEscape() override;

  bool connectOutlet(const std::string& name, const std::shared_ptr<platform::ui::View>& view) override;
  std::function<void(platform::ui::Button&)> actionNamed(const std::string& name) override;

  std::weak_ptr<platform::ui::Button> pushSwichBtn;
};
