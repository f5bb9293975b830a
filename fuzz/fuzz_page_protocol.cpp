// Alert texts and navigation addresses come from pages: the bridge reads
// the first as commands, the policy judges the second.
#include <cstdint>
#include <string>

#include "shell/PageProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string row = shell::readAlert(text);
  // A hand-over object exists only for the hand-over row.
  if (shell::handOverObject(text) && row != "login-hand-over") __builtin_trap();
  if (auto member = shell::parseHandOver(text)) {
    if (size > shell::kMaxHandOverBytes) __builtin_trap();
    for (const auto& [key, value] : *member)
      if (!value.isString()) __builtin_trap();
  }
  if (auto url = platform::URL::parse(text)) {
    shell::NavigationInputs in{*url, platform::web::Frame::Main, platform::URL::parse("https://127.0.0.1:8443/"),
                               "https://127.0.0.1:8443", std::string("N"), true, "https://apps.apple.com/kr/app/"};
    const auto out = shell::decideNavigation(in);
    if (out.rule.empty()) __builtin_trap();
    // Only the web rule lets the view load.
    if ((out.policy == platform::web::NavigationActionPolicy::Allow) != (out.rule == "web")) __builtin_trap();
  }
  return 0;
}
