#pragma once
// The messages our web process extension sends to the web view, and their
// parameters (GVariant type strings). Shared by both sides, so a rename
// cannot leave one behind. A dialog is announced just before it is raised
// and ended when the page's call returns, shown or suppressed.
namespace platform::gtk::frame_report {

// The extension runs in this page's process: (none).
inline constexpr const char kReady[] = "merova.frames.ready";
// A page script calls alert, confirm or prompt: the function's name, its
// message as the dialog will carry it, whether the calling window's frame
// is the main frame, and that frame's document address.
inline constexpr const char kDialog[] = "merova.frames.dialog";
inline constexpr const char kDialogParameters[] = "(ssbs)";
// That call has returned: (none).
inline constexpr const char kDialogEnded[] = "merova.frames.dialogEnded";

}  // namespace platform::gtk::frame_report
