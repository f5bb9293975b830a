#include "platform/gtk/ui/ViewWidget.h"

#include <algorithm>
#include <vector>

#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/ui/ImageWidget.h"

namespace {

// A widget a modal view took input from, with what it had before.
struct Blocked {
  platform::gtk::GObjectPtr<GtkWidget> widget;
  bool canTarget, canFocus;
};

struct ViewState {
  platform::Rect frame;
  platform::Color background = platform::Color::clear();
  platform::Color borderColor;
  double cornerRadius = 0, borderWidth = 0;
  GtkWidget* content = nullptr;  // a child, not an extra reference
  GtkWidget* overlay = nullptr;  // a child above every subview, not an extra reference
  bool contentOpaque = false;
  double alpha = 1;
  bool ownsAlpha = false;  // translucent, but GTK's opacity is 1: the view paints its alpha itself
  platform::gtk::view_widget::Style style = platform::gtk::view_widget::Style::Plain;
  bool modal = false, focusRing = false;
  std::vector<Blocked> blocked;                       // while a mapped modal view
  platform::gtk::GObjectPtr<GtkWidget> focusBefore;  // where the keyboard was before the modal view came
  GtkWidget* ringWindow = nullptr;                    // while mapped with a ring: the window it follows
  gulong ringHandler = 0;
};

GdkRGBA rgba(const platform::Color& c) {
  return GdkRGBA{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                 static_cast<float>(c.alpha)};
}

}  // namespace

struct _MerovaViewWidget {
  GtkWidget parent_instance;
  ViewState* state;
};

G_DEFINE_FINAL_TYPE(MerovaViewWidget, merova_view_widget, GTK_TYPE_WIDGET)

static void merova_view_widget_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural,
                                       int* minimumBaseline, int* naturalBaseline) {
  const ViewState& s = *MEROVA_VIEW_WIDGET(widget)->state;
  // A view is as large as its frame says; its parent places it, nobody squeezes it.
  *minimum = 0;
  const double size = orientation == GTK_ORIENTATION_HORIZONTAL ? s.frame.size.width : s.frame.size.height;
  *natural = static_cast<int>(std::max(0.0, size) + 0.5);
  *minimumBaseline = *naturalBaseline = -1;
}

static void merova_view_widget_size_allocate(GtkWidget* widget, int width, int height, int) {
  const ViewState& s = *MEROVA_VIEW_WIDGET(widget)->state;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    if (!gtk_widget_should_layout(child)) continue;
    int ignoredMin = 0, ignoredNat = 0;
    // GTK wants every child measured before it is allocated.
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &ignoredMin, &ignoredNat, nullptr, nullptr);
    if (child == s.content || !MEROVA_IS_VIEW_WIDGET(child)) {
      gtk_widget_allocate(child, width, height, -1, nullptr);
      continue;
    }
    const platform::Rect f = MEROVA_VIEW_WIDGET(child)->state->frame;
    graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(f.origin.x), static_cast<float>(f.origin.y));
    GskTransform* at = gsk_transform_translate(nullptr, &origin);  // consumed by allocate
    gtk_widget_allocate(child, static_cast<int>(std::max(0.0, f.size.width) + 0.5),
                        static_cast<int>(std::max(0.0, f.size.height) + 0.5), -1, at);
  }
}

// A subview that paints every pixel of its bounds: shown, whole, square.
static bool paintsOpaquely(GtkWidget* child) {
  if (!MEROVA_IS_VIEW_WIDGET(child) || !gtk_widget_get_mapped(child) || gtk_widget_get_opacity(child) < 1.0)
    return false;
  const ViewState& s = *MEROVA_VIEW_WIDGET(child)->state;
  return !s.ownsAlpha && s.cornerRadius <= 0 && (s.background.alpha >= 1.0 || (s.content && s.contentOpaque));
}

// The picture that alone makes up all the view shows: opaque, on top,
// covering the view whole, with nothing translucent, clipped or bordered
// on the way down to it. Then the view fades by painting that picture with
// its alpha: GTK's opacity would paint it into a group the size of the view
// on every frame of the fade, a full window of memory more.
static GtkWidget* solePicture(GtkWidget* view) {
  const ViewState& s = *MEROVA_VIEW_WIDGET(view)->state;
  if (s.cornerRadius > 0 || s.borderWidth > 0) return nullptr;
  GtkWidget* top = gtk_widget_get_last_child(view);
  while (top && !gtk_widget_get_mapped(top)) top = gtk_widget_get_prev_sibling(top);
  if (!top) return nullptr;
  if (top == s.content)
    return platform::gtk::image_widget::isImageWidget(top) && platform::gtk::image_widget::isOpaque(top) ? top
                                                                                                         : nullptr;
  if (!MEROVA_IS_VIEW_WIDGET(top) || gtk_widget_get_opacity(top) < 1.0 || MEROVA_VIEW_WIDGET(top)->state->ownsAlpha)
    return nullptr;
  graphene_rect_t cover;
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(view)),
                                                    static_cast<float>(gtk_widget_get_height(view)));
  if (!gtk_widget_compute_bounds(top, view, &cover) || !graphene_rect_contains_rect(&cover, &bounds)) return nullptr;
  return solePicture(top);
}

// Whether a later sibling hides the child's bounds entirely. The splash
// overlay hides the page for seconds, while the page keeps drawing frames.
static bool hiddenBySiblingAbove(GtkWidget* widget, GtkWidget* child) {
  graphene_rect_t below;
  if (!gtk_widget_compute_bounds(child, widget, &below)) return false;
  for (GtkWidget* above = gtk_widget_get_next_sibling(child); above; above = gtk_widget_get_next_sibling(above)) {
    graphene_rect_t cover;
    if (paintsOpaquely(above) && gtk_widget_compute_bounds(above, widget, &cover) &&
        graphene_rect_contains_rect(&cover, &below))
      return true;
  }
  return false;
}

static void merova_view_widget_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
  const ViewState& s = *MEROVA_VIEW_WIDGET(widget)->state;
  const float w = static_cast<float>(gtk_widget_get_width(widget));
  const float h = static_cast<float>(gtk_widget_get_height(widget));
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
  if (s.ownsAlpha) {
    graphene_rect_t at;
    if (GtkWidget* picture = solePicture(widget); picture && gtk_widget_compute_bounds(picture, widget, &at)) {
      cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
      cairo_translate(cr, at.origin.x, at.origin.y);
      platform::gtk::image_widget::paint(picture, cr, s.alpha);
      cairo_destroy(cr);
      return;
    }
    // Something was added above the picture since the alpha was set.
    gtk_snapshot_push_opacity(snapshot, s.alpha);
  }
  GskRoundedRect outline;
  gsk_rounded_rect_init_from_rect(&outline, &bounds, static_cast<float>(s.cornerRadius));

  // Rounded corners clip the content too, as a layer that masks to its bounds.
  const bool clip = s.cornerRadius > 0;
  if (clip) gtk_snapshot_push_rounded_clip(snapshot, &outline);
  if (s.background.alpha > 0) {
    const GdkRGBA c = rgba(s.background);
    gtk_snapshot_append_color(snapshot, &c, &bounds);
  } else if (s.style == platform::gtk::view_widget::Style::Bar) {
    // A bar without a colour of its own draws the platform's translucent one and a hairline.
    const GdkRGBA bar{0.97f, 0.97f, 0.97f, 0.94f}, line{0, 0, 0, 0.3f};
    gtk_snapshot_append_color(snapshot, &bar, &bounds);
    const graphene_rect_t top = GRAPHENE_RECT_INIT(0, 0, w, 0.5f);
    gtk_snapshot_append_color(snapshot, &line, &top);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    if (!hiddenBySiblingAbove(widget, child)) gtk_widget_snapshot_child(widget, child, snapshot);
  if (clip) gtk_snapshot_pop(snapshot);

  // The border goes above the content, like a layer's.
  if (s.borderWidth > 0 && s.borderColor.alpha > 0) {
    const float bw = static_cast<float>(s.borderWidth);
    const float widths[4] = {bw, bw, bw, bw};
    const GdkRGBA c = rgba(s.borderColor);
    const GdkRGBA colors[4] = {c, c, c, c};
    gtk_snapshot_append_border(snapshot, &outline, widths, colors);
  }
  if (s.focusRing && s.content && gtk_widget_has_visible_focus(s.content)) {
    using namespace platform::gtk::view_widget;
    // Around the view where its parent has room, else just inside it (a button flush with a card's
    // edges, whose rounded corners would clip a ring outside).
    const float offset = static_cast<float>(kFocusRingOffset), rw = static_cast<float>(kFocusRingWidth);
    const float grow = offset + rw;
    GtkWidget* parent = gtk_widget_get_parent(widget);
    const platform::Rect f = s.frame;
    const bool room = parent && f.origin.x >= grow && f.origin.y >= grow &&
                      f.origin.x + w + grow <= gtk_widget_get_width(parent) &&
                      f.origin.y + h + grow <= gtk_widget_get_height(parent);
    const graphene_rect_t at = room ? GRAPHENE_RECT_INIT(-grow, -grow, w + 2 * grow, h + 2 * grow)
                                    : GRAPHENE_RECT_INIT(offset, offset, w - 2 * offset, h - 2 * offset);
    const float radius = s.cornerRadius > 0 ? static_cast<float>(std::max(0.0, s.cornerRadius + (room ? grow : -offset)))
                                            : 4.0f;
    GskRoundedRect ring;
    gsk_rounded_rect_init_from_rect(&ring, &at, radius);
    const float widths[4] = {rw, rw, rw, rw};
    const GdkRGBA c = rgba(kFocusRingColor);
    const GdkRGBA colors[4] = {c, c, c, c};
    gtk_snapshot_append_border(snapshot, &ring, widths, colors);
  }
  if (s.ownsAlpha) gtk_snapshot_pop(snapshot);
}

// Takes pointer input and focus from every view drawn below the modal one, up to the window.
static void blockBeneath(GtkWidget* modal) {
  ViewState& s = *MEROVA_VIEW_WIDGET(modal)->state;
  if (!s.blocked.empty()) return;
  GtkRoot* root = gtk_widget_get_root(modal);
  if (GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr; focus && !gtk_widget_is_ancestor(focus, modal))
    s.focusBefore = platform::gtk::GObjectPtr<GtkWidget>::ref(focus);
  for (GtkWidget* w = modal; w && MEROVA_IS_VIEW_WIDGET(w); w = gtk_widget_get_parent(w))
    for (GtkWidget* below = gtk_widget_get_prev_sibling(w); below; below = gtk_widget_get_prev_sibling(below)) {
      s.blocked.push_back({platform::gtk::GObjectPtr<GtkWidget>::ref(below), gtk_widget_get_can_target(below) != FALSE,
                           gtk_widget_get_can_focus(below) != FALSE});
      gtk_widget_set_can_target(below, FALSE);
      gtk_widget_set_can_focus(below, FALSE);
    }
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  if (!focus || !gtk_widget_is_ancestor(focus, modal)) {
    if (root) gtk_root_set_focus(root, nullptr);
    // The card takes the keyboard, and shows where it is: its default button's ring, as a dialog shows it.
    if (gtk_widget_child_focus(modal, GTK_DIR_TAB_FORWARD) && GTK_IS_WINDOW(root))
      gtk_window_set_focus_visible(GTK_WINDOW(root), TRUE);
  }
}

static void unblockBeneath(GtkWidget* modal) {
  ViewState& s = *MEROVA_VIEW_WIDGET(modal)->state;
  for (auto& b : s.blocked) {
    gtk_widget_set_can_target(b.widget.get(), b.canTarget);
    gtk_widget_set_can_focus(b.widget.get(), b.canFocus);
  }
  s.blocked.clear();
  platform::gtk::GObjectPtr<GtkWidget> before = std::move(s.focusBefore);
  if (before && gtk_widget_get_root(before.get()) && gtk_widget_is_drawable(before.get()))
    gtk_widget_grab_focus(before.get());
}

// The window shows focus rings only once the keyboard is used (focus-visible); the ring follows it.
static void followFocusVisible(GtkWidget* widget, bool follow) {
  ViewState& s = *MEROVA_VIEW_WIDGET(widget)->state;
  if (s.ringHandler) g_signal_handler_disconnect(s.ringWindow, s.ringHandler);
  s.ringHandler = 0;
  s.ringWindow = nullptr;
  GtkRoot* root = follow && s.focusRing ? gtk_widget_get_root(widget) : nullptr;
  if (!root || !GTK_IS_WINDOW(root)) return;
  s.ringWindow = GTK_WIDGET(root);
  s.ringHandler = g_signal_connect_swapped(root, "notify::focus-visible", G_CALLBACK(gtk_widget_queue_draw), widget);
}

static void merova_view_widget_map(GtkWidget* widget) {
  GTK_WIDGET_CLASS(merova_view_widget_parent_class)->map(widget);
  followFocusVisible(widget, true);
  if (MEROVA_VIEW_WIDGET(widget)->state->modal) blockBeneath(widget);
}

static void merova_view_widget_unmap(GtkWidget* widget) {
  if (MEROVA_VIEW_WIDGET(widget)->state->modal) unblockBeneath(widget);
  followFocusVisible(widget, false);
  GTK_WIDGET_CLASS(merova_view_widget_parent_class)->unmap(widget);
}

static void merova_view_widget_dispose(GObject* object) {
  GtkWidget* widget = GTK_WIDGET(object);
  MEROVA_VIEW_WIDGET(object)->state->blocked.clear();
  MEROVA_VIEW_WIDGET(object)->state->focusBefore = {};
  while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
  MEROVA_VIEW_WIDGET(object)->state->content = nullptr;
  MEROVA_VIEW_WIDGET(object)->state->overlay = nullptr;
  G_OBJECT_CLASS(merova_view_widget_parent_class)->dispose(object);
}

static void merova_view_widget_finalize(GObject* object) {
  delete MEROVA_VIEW_WIDGET(object)->state;
  G_OBJECT_CLASS(merova_view_widget_parent_class)->finalize(object);
}

static void merova_view_widget_class_init(MerovaViewWidgetClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  objectClass->dispose = merova_view_widget_dispose;
  objectClass->finalize = merova_view_widget_finalize;
  GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
  widgetClass->measure = merova_view_widget_measure;
  widgetClass->size_allocate = merova_view_widget_size_allocate;
  widgetClass->snapshot = merova_view_widget_snapshot;
  widgetClass->map = merova_view_widget_map;
  widgetClass->unmap = merova_view_widget_unmap;
  // A plain view is a group of what it holds; its peer gives controls and dialogs their own roles.
  gtk_widget_class_set_accessible_role(widgetClass, GTK_ACCESSIBLE_ROLE_GROUP);
}

static void merova_view_widget_init(MerovaViewWidget* self) { self->state = new ViewState; }

namespace platform::gtk::view_widget {
namespace {

ViewState& state(GtkWidget* view) { return *MEROVA_VIEW_WIDGET(view)->state; }

}  // namespace

GtkWidget* create(Style style) {
  GtkWidget* widget = GTK_WIDGET(g_object_new(MEROVA_TYPE_VIEW_WIDGET, nullptr));
  state(widget).style = style;
  return widget;
}

bool isViewWidget(GtkWidget* widget) { return widget && MEROVA_IS_VIEW_WIDGET(widget); }

void setFrame(GtkWidget* view, const Rect& frame) {
  ViewState& s = state(view);
  const bool resized = s.frame.size != frame.size;
  s.frame = frame;
  if (resized) gtk_widget_queue_resize(view);
  // A move is the parent's layout.
  if (GtkWidget* parent = gtk_widget_get_parent(view)) gtk_widget_queue_allocate(parent);
}

Rect frame(GtkWidget* view) { return state(view).frame; }

void setBackground(GtkWidget* view, const Color& color) {
  state(view).background = color;
  gtk_widget_queue_draw(view);
}

void setCornerRadius(GtkWidget* view, double radius) {
  state(view).cornerRadius = std::max(0.0, radius);
  gtk_widget_queue_draw(view);
}

void setBorder(GtkWidget* view, double width, const Color& color) {
  state(view).borderWidth = std::max(0.0, width);
  state(view).borderColor = color;
  gtk_widget_queue_draw(view);
}

namespace {

enum class Place { Lowest, Highest };

// The view's child in `slot` becomes `child`, first (lowest) or last (highest) among its children.
void replaceChild(GtkWidget* view, GtkWidget*& slot, GtkWidget* child, Place place) {
  if (slot == child) return;
  if (slot) gtk_widget_unparent(slot);
  slot = child;
  if (!child) return;
  if (place == Place::Lowest) gtk_widget_insert_after(child, view, nullptr);
  else gtk_widget_insert_before(child, view, nullptr);
}

}  // namespace

void setContent(GtkWidget* view, GtkWidget* content) { replaceChild(view, state(view).content, content, Place::Lowest); }

GtkWidget* content(GtkWidget* view) { return state(view).content; }

void setOverlay(GtkWidget* view, GtkWidget* overlay) {
  replaceChild(view, state(view).overlay, overlay, Place::Highest);
}

void setAlpha(GtkWidget* view, double alpha) {
  ViewState& s = state(view);
  const bool own = alpha > 0 && alpha < 1 && solePicture(view);
  const bool owned = s.ownsAlpha;
  s.alpha = alpha;
  s.ownsAlpha = own;
  gtk_widget_set_opacity(view, own ? 1.0 : alpha);
  // GTK's opacity may not have changed. Leaving, the view draws its
  // subviews again: until it does, their own redraws stop at them.
  if (own || owned) gtk_widget_queue_draw(view);
}

void setContentOpaque(GtkWidget* view, bool opaque) {
  state(view).contentOpaque = opaque;
  gtk_widget_queue_draw(view);
}

void setFirstFocus(GtkWidget* view, GtkWidget* widget) {
  // Held weakly: the widget goes with its own parent, whatever the view still says.
  auto* slot = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(view), "merova-first-focus"));
  if (!slot) {
    slot = g_new0(GWeakRef, 1);
    g_weak_ref_init(slot, nullptr);
    g_object_set_data_full(G_OBJECT(view), "merova-first-focus", slot, [](gpointer p) {
      g_weak_ref_clear(static_cast<GWeakRef*>(p));
      g_free(p);
    });
  }
  g_weak_ref_set(slot, widget);
}

GtkWidget* firstFocus(GtkWidget* view) {
  auto* slot = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(view), "merova-first-focus"));
  GObject* widget = slot ? static_cast<GObject*>(g_weak_ref_get(slot)) : nullptr;
  if (!widget) return nullptr;
  g_object_unref(widget);  // the view's child keeps it alive for the caller's moment
  return GTK_WIDGET(widget);
}

void setModal(GtkWidget* view, bool modal) {
  ViewState& s = state(view);
  if (s.modal == modal) return;
  s.modal = modal;
  if (!gtk_widget_get_mapped(view)) return;
  if (modal) blockBeneath(view);
  else unblockBeneath(view);
}

bool isModal(GtkWidget* view) { return state(view).modal; }

void setFocusRing(GtkWidget* view, bool ring) {
  state(view).focusRing = ring;
  followFocusVisible(view, gtk_widget_get_mapped(view));
  gtk_widget_queue_draw(view);
}

void insertSubview(GtkWidget* view, GtkWidget* child, size_t index) {
  if (!child || child == view) return;
  if (GtkWidget* old = gtk_widget_get_parent(child); old && old != view) {
    if (isViewWidget(old)) removeSubview(old, child);
    else if (GTK_IS_WINDOW(old)) gtk_window_set_child(GTK_WINDOW(old), nullptr);
    else gtk_widget_unparent(child);
  }
  // The sibling to go after: the content, then `index` subviews other than the child itself.
  GtkWidget* after = state(view).content;
  GtkWidget* next = after ? gtk_widget_get_next_sibling(after) : gtk_widget_get_first_child(view);
  for (size_t i = 0; next && next != state(view).overlay && i < index; next = gtk_widget_get_next_sibling(next)) {
    if (next == child) continue;
    after = next;
    ++i;
  }
  if (after == child) return;
  gtk_widget_insert_after(child, view, after);  // also reorders a child already here
  if (GtkWidget* overlay = state(view).overlay; overlay && overlay != child && gtk_widget_get_next_sibling(overlay))
    gtk_widget_insert_before(overlay, view, nullptr);
}

void removeSubview(GtkWidget* view, GtkWidget* child) {
  if (!child || gtk_widget_get_parent(child) != view) return;
  if (child == state(view).content) state(view).content = nullptr;
  if (child == state(view).overlay) state(view).overlay = nullptr;
  gtk_widget_unparent(child);
}

}  // namespace platform::gtk::view_widget
