#include "platform/gtk/ui/WordWrap.h"

#include <string_view>

namespace platform::gtk {
namespace {

bool isSpace(std::string_view text, std::size_t at) {
  return g_unichar_isspace(g_utf8_get_char(text.data() + at));
}

// A layout in `font`, from the label's own font family: one for all the label's words.
PangoLayout* layoutFor(GtkLabel* label, WrapFont font) {
  PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(label), nullptr);
  PangoFontDescription* description =
      pango_font_description_copy(pango_context_get_font_description(pango_layout_get_context(layout)));
  pango_font_description_set_absolute_size(description, font.pixels * PANGO_SCALE);
  pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  return layout;
}

int widthOf(PangoLayout* layout, std::string_view word) {
  pango_layout_set_text(layout, word.data(), static_cast<int>(word.size()));
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  return width;
}

}  // namespace

void keepWordsWhole(GtkLabel* label, WrapFont font, double lineWidth) {
  const std::string_view text = gtk_label_get_text(label);
  PangoAttrList* current = gtk_label_get_attributes(label);
  PangoAttrList* attrs = current ? pango_attr_list_copy(current) : pango_attr_list_new();
  // Rules from an earlier text no longer fit this one.
  PangoAttrList* stale = pango_attr_list_filter(
      attrs, [](PangoAttribute* a, gpointer) -> gboolean { return a->klass->type == PANGO_ATTR_ALLOW_BREAKS; },
      nullptr);
  if (stale) pango_attr_list_unref(stale);
  PangoLayout* layout = lineWidth > 0 ? layoutFor(label, font) : nullptr;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isSpace(text, at)) at = g_utf8_next_char(text.data() + at) - text.data();
    const std::size_t start = at;
    while (at < text.size() && !isSpace(text, at)) at = g_utf8_next_char(text.data() + at) - text.data();
    if (at == start) continue;
    if (layout && widthOf(layout, text.substr(start, at - start)) > lineWidth) continue;
    PangoAttribute* whole = pango_attr_allow_breaks_new(FALSE);
    whole->start_index = static_cast<guint>(start);
    whole->end_index = static_cast<guint>(at);
    pango_attr_list_insert(attrs, whole);
  }
  if (layout) g_object_unref(layout);
  gtk_label_set_attributes(label, attrs);
  pango_attr_list_unref(attrs);
}

}  // namespace platform::gtk
