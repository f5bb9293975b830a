#include "platform/gtk/ui/GtkWindowPeer.h"

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/ui/ViewWidget.h"

namespace platform::gtk {

std::string applicationDisplayName() {
  if (auto name = mainBundle().infoValue("CFBundleDisplayName"))
    if (const std::string* s = name->asString(); s && !s->empty()) return *s;
  return "Merova";
}

GtkWindowPeer::GtkWindowPeer(ui::Window& window, GtkApplication* app, std::function<bool()> closeRequested,
                             std::function<void(GdkFrameClock*)> clockStarted)
    : window_(GObjectPtr<GtkWindow>::ref(GTK_WINDOW(app ? gtk_application_window_new(app) : gtk_window_new()))),
      closeRequested_(std::move(closeRequested)),
      clockStarted_(std::move(clockStarted)) {
  const Size screen = device().screenBounds().size;
  const int w = static_cast<int>(screen.width + 0.5), h = static_cast<int>(screen.height + 0.5);
  gtk_window_set_title(window_.get(), applicationDisplayName().c_str());
  gtk_window_set_default_size(window_.get(), w, h);
  gtk_window_set_resizable(window_.get(), FALSE);
  if (GtkWidget* content = widgetOf(window)) {
    content_ = content;
    // The content is the screen: exactly its size, whatever the decorations take.
    gtk_widget_set_size_request(content, w, h);
    gtk_window_set_child(window_.get(), content);
    view_widget::setOverlay(content, spinner_.widget());
  }
  // Escape and Alt+Left (the back key too) leave a screen that says it can be left so, before any
  // widget sees the key; a screen that cannot lets the key go on (to the page, an alert's card).
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), &window);
  gtk_widget_add_controller(GTK_WIDGET(window_.get()), keys);
  // A key that comes before the keyboard has moved into a presentation moves it first.
  GtkEventController* early = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(early, GTK_PHASE_CAPTURE);
  g_signal_connect(early, "key-pressed", G_CALLBACK(onKeyBeforeFocus), this);
  gtk_widget_add_controller(GTK_WIDGET(window_.get()), early);
  g_signal_connect(window_.get(), "close-request", G_CALLBACK(onCloseRequest), this);
  g_signal_connect(window_.get(), "realize", G_CALLBACK(onRealize), this);
}

GtkWindowPeer::~GtkWindowPeer() {
  if (clock_ && painted_) g_signal_handler_disconnect(clock_.get(), painted_);
  if (clock_ && nextPainted_) g_signal_handler_disconnect(clock_.get(), nextPainted_);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  gtk_window_set_child(window_.get(), nullptr);
  gtk_window_destroy(window_.get());
}

void GtkWindowPeer::backgroundChanged(const Color&) {
  // The Window view draws its own background; the toplevel shows only that view.
}

void GtkWindowPeer::setNetworkActivity(bool on) { spinner_.setSpinning(on); }

void GtkWindowPeer::present() { gtk_window_present(window_.get()); }

void GtkWindowPeer::modalViewChanged(ui::View* top) {
  for (auto& b : blocked_) {
    gtk_widget_set_can_target(b.widget.get(), b.canTarget);
    gtk_widget_set_can_focus(b.widget.get(), b.canFocus);
  }
  blocked_.clear();
  GtkWidget* topWidget = top ? widgetOf(*top) : nullptr;
  if (!topWidget || !content_ || gtk_widget_get_parent(topWidget) != content_) {
    // Nothing presented: the keyboard goes back to where it was before.
    pendingFocus_.reset();
    GObjectPtr<GtkWidget> before = std::move(focusBefore_);
    if (before && gtk_widget_get_root(before.get()) == GTK_ROOT(window_.get())) gtk_widget_grab_focus(before.get());
    return;
  }
  if (!focusBefore_) {
    if (GtkWidget* focus = gtk_window_get_focus(window_.get())) focusBefore_ = GObjectPtr<GtkWidget>::ref(focus);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(content_); child && child != topWidget;
       child = gtk_widget_get_next_sibling(child)) {
    blocked_.push_back({GObjectPtr<GtkWidget>::ref(child), gtk_widget_get_can_target(child) != FALSE,
                        gtk_widget_get_can_focus(child) != FALSE});
    gtk_widget_set_can_target(child, FALSE);
    gtk_widget_set_can_focus(child, FALSE);
  }
  // The keyboard goes into the presentation, also when nothing had it: a keyboard user starts there.
  // The page lets go of it at once; the move into the presentation (its focus styles, the screen
  // reader's focus event) waits for the frame that first shows it, or for the first key before that.
  GtkWidget* focus = gtk_window_get_focus(window_.get());
  if (!focus || (focus != topWidget && !gtk_widget_is_ancestor(focus, topWidget))) {
    gtk_window_set_focus(window_.get(), nullptr);
    const bool waiting = pendingFocus_.get() != nullptr;
    pendingFocus_ = GObjectPtr<GtkWidget>::ref(topWidget);
    if (!waiting) afterNextFrame(liveness_.guard([this] { movePendingFocus(); }));
  }
}

void GtkWindowPeer::movePendingFocus() {
  GObjectPtr<GtkWidget> top = std::move(pendingFocus_);
  if (!top || gtk_widget_get_parent(top.get()) != content_ || !gtk_widget_get_mapped(top.get())) return;
  // Something that took the keyboard meanwhile keeps it.
  if (gtk_window_get_focus(window_.get())) return;
  GtkWidget* first = view_widget::isViewWidget(top.get()) ? view_widget::firstFocus(top.get()) : nullptr;
  if (first && gtk_widget_is_ancestor(first, top.get()) && gtk_widget_grab_focus(first)) return;
  gtk_widget_child_focus(top.get(), GTK_DIR_TAB_FORWARD);
}

gboolean GtkWindowPeer::onKeyBeforeFocus(GtkEventControllerKey* keys, guint, guint, GdkModifierType, gpointer data) {
  auto* self = static_cast<GtkWindowPeer*>(data);
  if (!self->pendingFocus_.get()) return FALSE;
  GObjectPtr<GtkWidget> top = GObjectPtr<GtkWidget>::ref(self->pendingFocus_.get());
  self->movePendingFocus();
  GtkWidget* focus = gtk_window_get_focus(self->window_.get());
  if (!focus || (focus != top.get() && !gtk_widget_is_ancestor(focus, top.get()))) return FALSE;
  // The key goes where it would have gone had the keyboard been there: down from the presentation.
  std::vector<GtkWidget*> path;
  for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w)) {
    path.push_back(w);
    if (w == top.get()) break;
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    if (gtk_event_controller_key_forward(keys, *it)) return TRUE;
  return FALSE;
}

void GtkWindowPeer::afterFirstFrame(std::function<void()> done) {
  if (firstFramePainted_) {
    mainQueue().post(std::move(done));
    return;
  }
  afterFirstFrame_.push_back(std::move(done));
  if (afterFirstFrame_.size() > 1) return;
  (void)mainQueue().postAfter(Duration(kFirstFrameWaitMs), liveness_.guard([this] {
    if (afterFirstFrame_.empty()) return;
    log("window: no frame painted within " + std::to_string(kFirstFrameWaitMs) + " ms; going on");
    firstFrameDone();
  }));
}

void GtkWindowPeer::afterNextFrame(std::function<void()> done) {
  if (!clock_ || !content_) {
    afterFirstFrame(std::move(done));  // nothing painted yet: the first frame is the next one
    return;
  }
  afterNextFrame_.push_back(std::move(done));
  if (nextPainted_) return;
  nextPainted_ = g_signal_connect(clock_.get(), "after-paint", G_CALLBACK(onNextPaint), this);
  gtk_widget_queue_draw(content_);
  (void)mainQueue().postAfter(Duration(kFirstFrameWaitMs), liveness_.guard([this] {
    if (!afterNextFrame_.empty()) nextFrameDone();
  }));
}

void GtkWindowPeer::onNextPaint(GdkFrameClock*, gpointer data) { static_cast<GtkWindowPeer*>(data)->nextFrameDone(); }

void GtkWindowPeer::nextFrameDone() {
  if (nextPainted_) g_signal_handler_disconnect(clock_.get(), nextPainted_);
  nextPainted_ = 0;
  auto waiting = std::move(afterNextFrame_);
  afterNextFrame_.clear();
  for (auto& done : waiting) mainQueue().post(std::move(done));
}

void GtkWindowPeer::firstFrameDone() {
  firstFramePainted_ = true;
  auto waiting = std::move(afterFirstFrame_);
  afterFirstFrame_.clear();
  for (auto& done : waiting) mainQueue().post(std::move(done));
}

void GtkWindowPeer::onRealize(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<GtkWindowPeer*>(data);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (!clock || self->clock_) return;
  self->clock_ = GObjectPtr<GdkFrameClock>::ref(clock);
  if (self->clockStarted_) self->clockStarted_(clock);
  self->painted_ = g_signal_connect(clock, "after-paint", G_CALLBACK(onAfterPaint), self);
}

void GtkWindowPeer::onAfterPaint(GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<GtkWindowPeer*>(data);
  g_signal_handler_disconnect(clock, self->painted_);
  self->painted_ = 0;
  trace().emit("frame", {{"phase", "first"}});
  self->firstFrameDone();
}

gboolean GtkWindowPeer::onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                     gpointer window) {
  const auto mods = state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK);
  const bool escape = keyval == GDK_KEY_Escape && mods == 0;
  const bool back = ((keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left) && mods == GDK_ALT_MASK) ||
                    (keyval == GDK_KEY_Back && mods == 0);
  if (!escape && !back) return FALSE;
  return static_cast<ui::Window*>(window)->performEscape() ? TRUE : FALSE;
}

gboolean GtkWindowPeer::onCloseRequest(GtkWindow*, gpointer data) {
  auto* self = static_cast<GtkWindowPeer*>(data);
  return self->closeRequested_ && self->closeRequested_() ? TRUE : FALSE;
}

}  // namespace platform::gtk
