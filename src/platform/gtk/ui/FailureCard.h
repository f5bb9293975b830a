#pragma once
// What a window shows in place of a page that could not load: a white card
// in the middle, in the shop's style, with what happened in plain Korean
// and two buttons, 다시 시도 (navy) and 취소. It covers what is under it and
// takes its clicks; Enter retries, Escape cancels.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace platform::gtk::failure_card {

struct Content {
  std::string title;
  std::string message;
};

// A new card (floating reference) over a backdrop that fills its parent.
// The callbacks run on the main loop when a button is pressed; the card
// holds them until it is finalized.
GtkWidget* create(const Content& content, std::function<void()> retry, std::function<void()> cancel);
// The button of the card, "retry" or "cancel"; null when there is none (tests).
GtkWidget* button(GtkWidget* card, const char* which);

}  // namespace platform::gtk::failure_card
