/*
 * Answers desktop notification calls on the session bus and keeps a record of each one for the
 * tests to read. The constructor starts a thread that opens a bus connection, exports one of two
 * interfaces, asks for the matching name and then runs a GLib loop until the destructor quits it.
 * Calls arrive on that thread and are appended to a list; test threads wait on that list through a
 * condition variable. One mutex guards the list, the id counter and the pointer through which
 * other threads reach the loop and its connection.
 */
#include "NotificationServer.h"

#include <gio/gio.h>

#include <chrono>

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// The argument types here must agree with the format strings in run()'s handler: Notify's s, u, s,
// s, s, as, a{sv}, i is what "(&su&s&s&sasa{sv}i)" unpacks. Change both together.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

constexpr const char* kGtkName = "org.gtk.Notifications";
constexpr const char* kGtkPath = "/org/gtk/Notifications";
constexpr const char* kGtkInterface = R"(<node>
  <interface name="org.gtk.Notifications">
    <method name="AddNotification">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    </method>
    <method name="RemoveNotification"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// Gives an empty string both when the key is absent and when its value is not a string. The "&s"
// format borrows from the dictionary, so the text is copied into the result before the caller
// releases it.
std::string stringIn(GVariant* dict, const char* key) {
  const gchar* s = nullptr;
  return g_variant_lookup(dict, key, "&s", &s) && s ? s : "";
}

}  // namespace

// Lives on the stack of run(); loop_ points to it only while it may be used from other threads.
// Defining it here keeps GLib types out of the header.
struct NotificationServer::Loop {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  guint registration = 0, owner = 0;
};

// Waits for settled_ rather than ready_, so a failed setup ends the wait as promptly as a
// successful one. If nothing settles within 30 s, ready_ keeps its initial false.
NotificationServer::NotificationServer(Kind kind) : kind_(kind) {
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(30), [this] { return settled_; });
}

NotificationServer::~NotificationServer() {
  {
    // run() needs this mutex to clear loop_, so the Loop on its stack cannot go away during the
    // quit call. The lock must be released before the join, or run() would block on it and the
    // join would never return.
    std::lock_guard lock(mutex_);
    if (loop_ && loop_->loop) g_main_loop_quit(loop_->loop);
  }
  if (thread_.joinable()) thread_.join();
}

void NotificationServer::run() {
  Loop loop;
  loop.context = g_main_context_new();
  // GDBus delivers the calls of a registered object to the context that is the thread's default at
  // registration, so this has to come before the object is registered.
  g_main_context_push_thread_default(loop.context);
  loop.loop = g_main_loop_new(loop.context, FALSE);
  auto settle = [this](bool ok) {
    std::lock_guard lock(mutex_);
    ready_ = ok;
    settled_ = true;
    changed_.notify_all();
  };
  // Shared by the calls below, but set at most once: without an address no connection is tried,
  // and without a connection no name is requested.
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // A connection of its own instead of the process-wide shared one, so that run() can close it at
  // the end without affecting other users of the bus.
  if (address)
    loop.connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  g_free(address);
  const bool gtk = kind_ == Kind::Gtk;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(gtk ? kGtkInterface : kInterface, nullptr);
  if (loop.connection && node) {
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          // The handler captures nothing, as it must convert to a C function pointer; the server
          // comes in through the user data given at registration.
          auto* self = static_cast<NotificationServer*>(data);
          const std::string name = method;
          if (name == "AddNotification") {
            const gchar *app, *id;
            GVariant* dict;
            // The "&s" strings are borrowed from parameters, while "@a{sv}" hands over a reference
            // that is released below.
            g_variant_get(parameters, "(&s&s@a{sv})", &app, &id, &dict);
            RecordedNotification n;
            n.appName = app;
            n.gtkId = id;
            n.summary = stringIn(dict, "title");
            n.body = stringIn(dict, "body");
            n.defaultAction = stringIn(dict, "default-action");
            if (GVariant* icon = g_variant_lookup_value(dict, "icon", nullptr)) {
              if (GIcon* parsed = g_icon_deserialize(icon)) {
                // An icon of another kind, such as a file icon, leaves the name empty.
                if (G_IS_THEMED_ICON(parsed)) n.icon = g_themed_icon_get_names(G_THEMED_ICON(parsed))[0];
                g_object_unref(parsed);
              }
              g_variant_unref(icon);
            }
            if (GVariant* target = g_variant_lookup_value(dict, "default-action-target", nullptr)) {
              if (g_variant_is_of_type(target, G_VARIANT_TYPE_STRING)) n.defaultTarget = g_variant_get_string(target, nullptr);
              g_variant_unref(target);
            }
            g_variant_unref(dict);
            std::lock_guard lock(self->mutex_);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            self->received_.push_back(n);
            self->changed_.notify_all();
          } else if (name == "Notify") {
            const gchar *app, *icon, *summary, *body;
            guint32 replaces;
            GVariantIter *actions, *hints;
            gint32 timeout;
            g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                          &timeout);
            RecordedNotification n;
            n.appName = app;
            n.icon = icon;
            n.summary = summary;
            n.body = body;
            const gchar* action;
            while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
            const gchar* key;
            GVariant* value;
            // Each step hands over a reference to the value, so it is released whether or not the
            // hint is kept.
            while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
              if (std::string(key) == "desktop-entry" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                n.desktopEntry = g_variant_get_string(value, nullptr);
              g_variant_unref(value);
            }
            g_variant_iter_free(actions);
            g_variant_iter_free(hints);
            std::lock_guard lock(self->mutex_);
            // With replaces 0 the first notification gets id 1 and the next 2. With replaces 1 the
            // id stays 1 and the counter does not move, but the call is still appended as a
            // further record, so it counts in waitForCount().
            n.id = replaces != 0 ? replaces : self->nextId_++;
            // Answered before it is seen as received: a click the test sends next must
            // reach the app after the id it belongs to.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
            self->received_.push_back(n);
            self->changed_.notify_all();
          } else if (name == "GetCapabilities") {
            const gchar* caps[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
          } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "merova-test", "merova", "1", "1.2"));
          } else {
            // Closing or removing a notification gets an empty reply and leaves the records
            // unchanged.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr, nullptr, {nullptr}};
    loop.registration =
        g_dbus_connection_register_object(loop.connection, gtk ? kGtkPath : kPath, node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
    // The name is asked for synchronously: the tests start the app only once it is ours.
    GVariant* reply = g_dbus_connection_call_sync(loop.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", gtk ? kGtkName : kName, 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    guint32 result = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
    }
    {
      // Published before settle(), so that invoke() finds the connection once the constructor has
      // seen success. The block ends first because settle() locks the same mutex, which is not
      // recursive.
      std::lock_guard lock(mutex_);
      loop_ = &loop;
    }
    // If another process already owns the name, the result is not 1 and ready_ becomes false, yet
    // the loop still runs until the destructor quits it.
    settle(loop.registration != 0 && result == 1 /* primary owner */);
    g_main_loop_run(loop.loop);
    {
      std::lock_guard lock(mutex_);
      loop_ = nullptr;
    }
    g_dbus_connection_unregister_object(loop.connection, loop.registration);
  } else {
    settle(false);
  }
  if (error) g_error_free(error);
  if (node) g_dbus_node_info_unref(node);
  if (loop.connection) {
    // Closing the connection makes the bus release the name, so a later server can take it.
    g_dbus_connection_close_sync(loop.connection, nullptr, nullptr);
    g_object_unref(loop.connection);
  }
  g_main_loop_unref(loop.loop);
  g_main_context_pop_thread_default(loop.context);
  g_main_context_unref(loop.context);
}

// After a timeout the list can be shorter than count, so callers need to check its size before
// indexing.
std::vector<RecordedNotification> NotificationServer::waitForCount(size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(30), [&] { return received_.size() >= count; });
  return received_;
}

std::vector<RecordedNotification> NotificationServer::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

bool NotificationServer::invoke(std::uint32_t id, const std::string& action) {
  std::lock_guard lock(mutex_);
  // ActionInvoked belongs to the freedesktop interface only, so a Gtk server refuses. The id is
  // not checked against the records, and true means the signal was emitted, not that an app acted
  // on it.
  if (!loop_ || !loop_->connection || kind_ != Kind::Freedesktop) return false;
  return g_dbus_connection_emit_signal(loop_->connection, nullptr, kPath, kName, "ActionInvoked",
                                       g_variant_new("(us)", id, action.c_str()), nullptr) != FALSE;
}
