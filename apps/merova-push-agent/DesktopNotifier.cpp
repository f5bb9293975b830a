/*
 * Hands a push to the desktop's notification server and brings a click on it back. show() picks
 * the server anew at each call: org.gtk.Notifications carries the push inside the notification
 * itself, while for org.freedesktop.Notifications the JSON stays in `shown_` under the server's id
 * until signalled() sees the click or the closing. `mutex_` guards that map and the counter, since
 * show() can run on another thread than the signals.
 */
#include "DesktopNotifier.h"

#include <memory>

#include "platform/Log.h"

namespace agent {
namespace {

constexpr int kCallTimeoutMs = 5000;

bool hasOwner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                                nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// Takes over both the reply and the error and frees them; "" stands for success. The message is
// copied into the result before `owned` frees the error.
std::string called(GVariant* reply, GError* error) {
  std::unique_ptr<GError, decltype(&g_error_free)> owned(error, g_error_free);
  if (reply) {
    g_variant_unref(reply);
    return {};
  }
  return error ? error->message : "no answer";
}

}  // namespace

DesktopNotifier::DesktopNotifier(GDBusConnection* bus, std::string applicationId,
                                 std::function<void(const std::string&)> clicked)
    : bus_(bus), applicationId_(std::move(applicationId)), clicked_(std::move(clicked)) {
  // No signal name is given, so both ActionInvoked and NotificationClosed arrive, on the main
  // context of the constructing thread; `this` is passed bare, which is why the destructor has to
  // unsubscribe.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, nullptr, "org.freedesktop.Notifications", nullptr,
                                                     "/org/freedesktop/Notifications", nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, signalled, this, nullptr);
}

DesktopNotifier::~DesktopNotifier() { g_dbus_connection_signal_unsubscribe(bus_, subscription_); }

std::string DesktopNotifier::show(const platform::push::PushNotice& notice, const std::string& json) {
  std::string id;
  {
    std::lock_guard lock(mutex_);
    // value_or() works out its argument in any case, so the counter also rises for a push with an
    // id: with ids on the first two, the third becomes push-agent-3.
    id = notice.id.value_or("push-agent-" + std::to_string(++counter_));
  }
  if (hasOwner(bus_, "org.gtk.Notifications")) {
    // As GNotification sends it: the shell starts the app and activates app.open-push with the push.
    GVariantBuilder fields;
    g_variant_builder_init(&fields, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&fields, "{sv}", "title", g_variant_new_string(notice.title.c_str()));
    if (!notice.body.empty()) g_variant_builder_add(&fields, "{sv}", "body", g_variant_new_string(notice.body.c_str()));
    GIcon* icon = g_themed_icon_new(kAppIcon);
    if (GVariant* serialized = g_icon_serialize(icon)) g_variant_builder_add(&fields, "{sv}", "icon", serialized);
    g_object_unref(icon);
    g_variant_builder_add(&fields, "{sv}", "default-action", g_variant_new_string("app.open-push"));
    g_variant_builder_add(&fields, "{sv}", "default-action-target", g_variant_new_string(json.c_str()));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.gtk.Notifications", "/org/gtk/Notifications", "org.gtk.Notifications", "AddNotification",
        g_variant_new("(ssa{sv})", applicationId_.c_str(), id.c_str(), &fields), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &error);
    return called(reply, error);
  }
  // Key and label in pairs; "default" is the key a click on the notification itself sends back,
  // and signalled() accepts no other.
  const char* actions[] = {"default", "", nullptr};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(applicationId_.c_str()));
  GError* error = nullptr;
  // 0 replaces no earlier notification, and -1 leaves the time on screen to the server.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susss^asa{sv}i)", "메로바 면세점", 0u, kAppIcon, notice.title.c_str(), notice.body.c_str(), actions,
                    &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) return called(reply, error);
  guint32 shownId = 0;
  g_variant_get(reply, "(u)", &shownId);
  g_variant_unref(reply);
  std::lock_guard lock(mutex_);
  shown_[shownId] = json;
  return {};
}

void DesktopNotifier::signalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifier*>(data);
  const std::string signal = name;
  guint32 id = 0;
  std::string json;
  if (signal == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (std::string(action) != "default") return;
  } else if (signal == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // Drops a push nobody clicked, so the map does not grow; after a click the entry is gone
    // already and erase() does nothing.
    std::lock_guard lock(self->mutex_);
    self->shown_.erase(id);
    return;
  } else {
    return;
  }
  {
    // The push is moved out under the lock and `clicked_` runs without it, so the callback may
    // call show(); a second click on the same id finds nothing.
    std::lock_guard lock(self->mutex_);
    auto it = self->shown_.find(id);
    if (it == self->shown_.end()) return;  // not ours (the app's own, or another program's)
    json = std::move(it->second);
    self->shown_.erase(it);
  }
  self->clicked_(json);
}

}  // namespace agent
