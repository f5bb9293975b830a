/*
 * Runs one callback just before and one just after GTK opens the display, by overriding the
 * startup step of a GtkApplication subclass. newApplication() stores the hooks in the instance,
 * and GApplication calls startup when the application registers as the primary instance.
 */
#include "platform/gtk/app/DisplayHookApplication.h"

#include <utility>

G_DECLARE_FINAL_TYPE(MerovaApplication, merova_application, MEROVA, APPLICATION, GtkApplication)

struct _MerovaApplication {
  GtkApplication parent_instance;
  // GObject zero-fills instance memory and runs no C++ constructors, so the hooks live behind a
  // pointer that init allocates and finalize deletes.
  platform::gtk::DisplayHooks* hooks;
};

G_DEFINE_FINAL_TYPE(MerovaApplication, merova_application, GTK_TYPE_APPLICATION)

static void merova_application_startup(GApplication* application) {
  platform::gtk::DisplayHooks& hooks = *MEROVA_APPLICATION(application)->hooks;
  // The exchange empties the stored hook before calling it, so it cannot run a second time.
  if (hooks.beforeDisplay) std::exchange(hooks.beforeDisplay, nullptr)();
  // GtkApplication's own startup opens the display.
  G_APPLICATION_CLASS(merova_application_parent_class)->startup(application);
  if (hooks.afterDisplay) std::exchange(hooks.afterDisplay, nullptr)();
}

static void merova_application_finalize(GObject* object) {
  delete MEROVA_APPLICATION(object)->hooks;
  G_OBJECT_CLASS(merova_application_parent_class)->finalize(object);
}

static void merova_application_class_init(MerovaApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = merova_application_startup;
  G_OBJECT_CLASS(klass)->finalize = merova_application_finalize;
}

static void merova_application_init(MerovaApplication* self) { self->hooks = new platform::gtk::DisplayHooks; }

namespace platform::gtk {

GObjectPtr<GtkApplication> newApplication(const char* id, GApplicationFlags flags, DisplayHooks hooks) {
  // g_object_new() runs init first, so hooks already points to an object when the move below fills
  // it.
  auto* app =
      MEROVA_APPLICATION(g_object_new(merova_application_get_type(), "application-id", id, "flags", flags, nullptr));
  *app->hooks = std::move(hooks);
  return GObjectPtr<GtkApplication>::adopt(GTK_APPLICATION(app));
}

}  // namespace platform::gtk
