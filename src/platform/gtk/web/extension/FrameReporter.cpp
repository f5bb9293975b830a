// Our web process extension. In every frame, before the page's scripts run,
// it puts its own alert, confirm and prompt in place of the window's. Each
// tells the web view which frame calls it and that frame's document
// address, then calls the window's own function, then says the call has
// returned. The page cannot reach the window's own functions or our
// messengers: they live in a closure. A page that gets a dialog past us
// (or a web process without us) only raises a dialog from an unknown
// frame, which counts for nothing.
#include <webkit/webkit-web-process-extension.h>

#include "platform/gtk/web/FrameReportMessages.h"

namespace {

namespace report = platform::gtk::frame_report;

// The frame and page a window's messengers speak for. Weak: the frame and
// the page may go before the window's functions are collected.
struct Speaker {
  GWeakRef frame, page;
};

void freeSpeaker(gpointer data) {
  auto* speaker = static_cast<Speaker*>(data);
  g_weak_ref_clear(&speaker->frame);
  g_weak_ref_clear(&speaker->page);
  delete speaker;
}

Speaker* newSpeaker(WebKitFrame* frame, WebKitWebPage* page) {
  auto* speaker = new Speaker;
  g_weak_ref_init(&speaker->frame, frame);
  g_weak_ref_init(&speaker->page, page);
  return speaker;
}

void send(WebKitWebPage* page, const char* name, GVariant* parameters) {
  // No reply is wanted: the web view answers nothing to these.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr, nullptr, nullptr);
}

// A GVariant string must be UTF-8; JavaScriptCore's conversion always is, but a
// message is never worth a critical warning. The dialog then simply does not match.
const char* validOrEmpty(const char* text) { return text && g_utf8_validate(text, -1, nullptr) ? text : ""; }

// announce(name, message): the window's frame is about to raise this dialog.
void announce(GPtrArray* arguments, gpointer data) {
  auto* speaker = static_cast<Speaker*>(data);
  if (arguments->len != 2) return;
  auto* function = static_cast<JSCValue*>(g_ptr_array_index(arguments, 0));
  auto* message = static_cast<JSCValue*>(g_ptr_array_index(arguments, 1));
  if (!jsc_value_is_string(function) || !jsc_value_is_string(message)) return;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&speaker->frame));
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&speaker->page));
  if (frame && page) {
    char* name = jsc_value_to_string(function);
    char* text = jsc_value_to_string(message);
    send(page, report::kDialog,
         g_variant_new(report::kDialogParameters, validOrEmpty(name), validOrEmpty(text),
                       webkit_frame_is_main_frame(frame), validOrEmpty(webkit_frame_get_uri(frame))));
    g_free(name);
    g_free(text);
  }
  if (frame) g_object_unref(frame);
  if (page) g_object_unref(page);
}

// ended(): the call that announced has returned.
void ended(GPtrArray*, gpointer data) {
  auto* speaker = static_cast<Speaker*>(data);
  if (auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&speaker->page))) {
    send(page, report::kDialogEnded, nullptr);
    g_object_unref(page);
  }
}

// Runs before any script of the page, with the window's own functions in
// place. Each argument is converted once, as the window's function would
// convert it (alert() shows "", alert(undefined) "undefined"; confirm and
// prompt take undefined for ""), and the converted text is what the dialog
// shows and what is announced. Built-ins are taken now, so that a page
// that replaces them later changes nothing here.
constexpr const char kInstall[] = R"js(
(function (announce, ended) {
  'use strict';
  const global = globalThis, apply = Reflect.apply, define = Object.defineProperty;
  const text = (value) => `${value}`;
  const optional = (args, i) => (args.length > i && args[i] !== undefined ? text(args[i]) : '');
  const replace = (name, texts) => {
    const original = global[name];
    if (typeof original !== 'function') return;
    const replacement = {
      [name](...args) {
        const converted = texts(args);
        announce(name, converted[0]);
        try {
          return apply(original, global, converted);
        } finally {
          ended();
        }
      },
    }[name];
    define(global, name, { value: replacement, writable: true, enumerable: true, configurable: true });
  };
  replace('alert', (args) => [args.length > 0 ? text(args[0]) : '']);
  replace('confirm', (args) => [optional(args, 0)]);
  replace('prompt', (args) => [optional(args, 0), optional(args, 1)]);
})
)js";

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* install = jsc_context_evaluate(context, kInstall, -1);
  if (jsc_value_is_function(install)) {
    JSCValue* announcer = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(announce),
                                                          newSpeaker(frame, page), freeSpeaker, G_TYPE_NONE);
    JSCValue* ender = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(ended), newSpeaker(frame, page),
                                                      freeSpeaker, G_TYPE_NONE);
    g_object_unref(
        jsc_value_function_call(install, JSC_TYPE_VALUE, announcer, JSC_TYPE_VALUE, ender, G_TYPE_NONE));
    g_object_unref(ender);
    g_object_unref(announcer);
  }
  // The frame's dialogs then come from an unknown frame: they count for nothing, which is safe.
  if (JSCException* failure = jsc_context_get_exception(context)) {
    g_warning("merova frame reporter: cannot install in %s: %s", validOrEmpty(webkit_frame_get_uri(frame)),
              jsc_exception_get_message(failure));
    jsc_context_clear_exception(context);
  }
  g_object_unref(install);
  g_object_unref(context);
}

void onPageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) { send(page, report::kReady, nullptr); }

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(WebKitWebProcessExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
