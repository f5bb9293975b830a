#pragma once
// Where the application is when something reaches it, as the phone names it.

namespace platform::ui {

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

}  // namespace platform::ui
