#pragma once
// The app's top-level window: as large as the phone's screen in points,
// not resizable, showing the Window view's own widget.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Liveness.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/ui/ActivitySpinner.h"
#include "platform/ui/Window.h"

namespace platform::gtk {

// The bundle's display name: the window's title, and what the desktop shows the app as.
std::string applicationDisplayName();

class GtkWindowPeer : public ui::WindowPeer {
 public:
  // `app` may be null (tests without a GtkApplication). `closeRequested`
  // decides what the window's close button does; true keeps the window.
  // `clockStarted`, if set, gets the window's frame clock once it is realized.
  GtkWindowPeer(ui::Window& window, GtkApplication* app, std::function<bool()> closeRequested,
                std::function<void(GdkFrameClock*)> clockStarted = {});
  ~GtkWindowPeer() override;

  // The root view is already a subview of the Window view: nothing to move.
  void contentChanged(ui::View*) override {}
  void backgroundChanged(const Color& color) override;
  void present() override;
  // The window's content under `top` takes no pointer input and no focus;
  // the keyboard moves into `top`, and back where it was once nothing is presented.
  void modalViewChanged(ui::View* top) override;
  // After the first frame painted; a window that gets none in
  // kFirstFrameWait (hidden, never mapped) does not hold anyone up.
  void afterFirstFrame(std::function<void()> done) override;
  static constexpr int kFirstFrameWaitMs = 500;
  // After the frame that paints the current content; a window that paints
  // none in kFirstFrameWait does not hold anyone up either.
  void afterNextFrame(std::function<void()> done) override;

  GtkWindow* window() const { return window_.get(); }
  // The network-activity spinner in the status-bar strip.
  void setNetworkActivity(bool on);
  GtkWidget* activitySpinner() const { return spinner_.widget(); }

 private:
  struct Blocked {
    GObjectPtr<GtkWidget> widget;
    bool canTarget, canFocus;
  };
  static gboolean onCloseRequest(GtkWindow*, gpointer self);
  static gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer window);
  static gboolean onKeyBeforeFocus(GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer self);
  static void onRealize(GtkWidget*, gpointer self);
  static void onAfterPaint(GdkFrameClock*, gpointer self);
  static void onNextPaint(GdkFrameClock*, gpointer self);
  void movePendingFocus();
  void firstFrameDone();
  void nextFrameDone();
  GObjectPtr<GtkWindow> window_;
  GtkWidget* content_ = nullptr;  // the Window view's widget, the toplevel's child
  std::function<bool()> closeRequested_;
  std::function<void(GdkFrameClock*)> clockStarted_;
  std::vector<Blocked> blocked_;
  GObjectPtr<GtkWidget> focusBefore_;
  GObjectPtr<GtkWidget> pendingFocus_;  // the presentation the keyboard moves into after its first frame
  ActivitySpinner spinner_;
  GObjectPtr<GdkFrameClock> clock_;
  gulong painted_ = 0;
  bool firstFramePainted_ = false;
  std::vector<std::function<void()>> afterFirstFrame_;
  gulong nextPainted_ = 0;
  std::vector<std::function<void()>> afterNextFrame_;
  Liveness liveness_;
};

}  // namespace platform::gtk
