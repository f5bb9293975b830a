/*
 * Copies the screen's accessible elements, in the order the screen gives them, into plain structs
 * that compare field by field, so one equality check covers a whole screen.
 */
#pragma once
// What a screen reader reads on the headless screen, as values a test compares whole.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/headless/ui/HeadlessScreen.h"

struct ReadElement {
  std::string label;
  platform::ui::AccessibilityTrait traits = platform::ui::AccessibilityTrait::None;
  std::optional<bool> value = std::nullopt;
  std::optional<std::string> hint = std::nullopt;
  bool operator==(const ReadElement&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in ReadElement's namespace.
// An unset value is left out, which keeps it distinct from false, printed as 0.
inline void PrintTo(const ReadElement& e, std::ostream* os) {
  *os << "{\"" << e.label << "\", traits " << static_cast<unsigned>(e.traits);
  if (e.value) *os << ", value " << *e.value;
  if (e.hint) *os << ", hint \"" << *e.hint << "\"";
  *os << "}";
}

inline std::vector<ReadElement> readOut(const platform::headless::HeadlessScreen& screen) {
  std::vector<ReadElement> out;
  for (const auto& e : screen.accessibleElements()) out.push_back({e.label, e.traits, e.value, e.hint});
  return out;
}
