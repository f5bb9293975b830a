/*
 * Keeps one slot for the latest announced dialog and matches the next reported dialog against it
 * by kind and exact text.
 */
#include "platform/gtk/web/DialogAnnouncements.h"

#include <utility>

namespace platform::gtk {

std::optional<DialogKind> dialogKindNamed(std::string_view name) {
  if (name == "alert") return DialogKind::Alert;
  if (name == "confirm") return DialogKind::Confirm;
  if (name == "prompt") return DialogKind::Prompt;
  return std::nullopt;
}

void DialogAnnouncements::announced(DialogKind kind, std::string text, web::FrameInfo frame) {
  pending_ = Announcement{kind, std::move(text), std::move(frame)};
}

web::FrameInfo DialogAnnouncements::frameOf(DialogKind kind, const std::string& text) {
  // The slot is emptied before the comparison: with alert "a" announced, a report of alert "b"
  // gets a default FrameInfo, and so does a report of "a" after it.
  auto announcement = std::exchange(pending_, std::nullopt);
  if (!announcement || announcement->kind != kind || announcement->text != text) return web::FrameInfo{};
  return announcement->frame;
}

}  // namespace platform::gtk
