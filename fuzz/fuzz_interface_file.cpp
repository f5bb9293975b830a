// Interface files are read from the bundle on disk, where a damaged or
// planted file can be anything; building views from what parses must hold
// up too, with the app's own classes registered.
#include <cstdint>
#include <string_view>

#include "platform/ui/InterfaceFile.h"
#include "push/PopupManager.h"

namespace {

struct AnyOwner : platform::ui::InterfaceOwner {
  bool connectOutlet(const std::string&, const std::shared_ptr<platform::ui::View>&) override { return true; }
  std::function<void(platform::ui::Button&)> actionNamed(const std::string&) override {
    return [](platform::ui::Button& b) { b.setSelected(!b.isSelected()); };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const bool registered = (registerPushInterfaceClasses(), true);
  (void)registered;
  auto file = platform::ui::InterfaceFile::parse(std::string_view(reinterpret_cast<const char*>(data), size), "Fuzz");
  if (!file) return 0;
  AnyOwner owner;
  for (const auto& view : file.value().instantiate(&owner, nullptr)) {
    if (auto* button = dynamic_cast<platform::ui::Button*>(view.get())) button->sendTouchUpInside();
    if (auto* popup = dynamic_cast<PopupView*>(view.get())) popup->showPopup(std::make_shared<platform::ui::View>());
  }
  return 0;
}
