#include "platform/gtk/ui/WordWrap.h"

#include <algorithm>
#include <cmath>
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

// Characters of the scripts the shop writes in, whose glyphs are about an em wide at most.
bool isNarrow(gunichar c) {
  return (c >= 0x20 && c < 0x7f) || (c >= 0x1100 && c < 0x1200) || (c >= 0x3000 && c < 0x3040) ||
         (c >= 0x3130 && c < 0x3190) || (c >= 0x4e00 && c < 0xa000) || (c >= 0xac00 && c < 0xd7a4);
}

int widthOf(PangoLayout* layout, std::string_view word) {
  pango_layout_set_text(layout, word.data(), static_cast<int>(word.size()));
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  return width;
}

// Whether a word of that many narrow characters fits in a line without measuring it: half an em to
// spare over the widest glyph, for bold and for fallback faces.
bool surelyFits(std::size_t characters, WrapFont font, double lineWidth) {
  return static_cast<double>(characters) * font.pixels * 1.5 <= lineWidth;
}

}  // namespace

std::optional<double> mostHeightOf(std::string_view text, WrapFont font, double lineWidth) {
  // Greedy wrapping ends a line only when the next word does not fit: every wrapped line is filled
  // to within the widest word and a space.
  const double em = font.pixels * 1.5;
  double lines = 0, paragraph = 0, widest = em;
  std::size_t word = 0;
  auto endParagraph = [&] {
    lines += 1 + std::floor(paragraph / std::max(1.0, lineWidth - widest - em));
    paragraph = 0;
  };
  for (std::size_t at = 0; at < text.size(); at = g_utf8_next_char(text.data() + at) - text.data()) {
    const gunichar c = g_utf8_get_char(text.data() + at);
    if (c == '\n') {
      endParagraph();
      word = 0;
      continue;
    }
    if (!isNarrow(c)) return std::nullopt;
    paragraph += em;
    word = c == ' ' ? 0 : word + 1;
    widest = std::max(widest, static_cast<double>(word) * em);
  }
  endParagraph();
  // A word that might not fit a line wraps inside itself, anywhere: no bound.
  if (widest + em >= lineWidth) return std::nullopt;
  return lines * 2 * font.pixels;
}

void keepWordsWhole(GtkLabel* label, WrapFont font, double lineWidth) {
  const std::string_view text = gtk_label_get_text(label);
  PangoAttrList* current = gtk_label_get_attributes(label);
  PangoAttrList* attrs = current ? pango_attr_list_copy(current) : pango_attr_list_new();
  // Rules from an earlier text no longer fit this one.
  PangoAttrList* stale = pango_attr_list_filter(
      attrs, [](PangoAttribute* a, gpointer) -> gboolean { return a->klass->type == PANGO_ATTR_ALLOW_BREAKS; },
      nullptr);
  if (stale) pango_attr_list_unref(stale);
  // Made only for a word that might not fit: the short words of most texts need no measuring.
  PangoLayout* layout = nullptr;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isSpace(text, at)) at = g_utf8_next_char(text.data() + at) - text.data();
    const std::size_t start = at;
    std::size_t characters = 0;
    bool narrow = true;
    while (at < text.size() && !isSpace(text, at)) {
      narrow = narrow && isNarrow(g_utf8_get_char(text.data() + at));
      ++characters;
      at = g_utf8_next_char(text.data() + at) - text.data();
    }
    if (at == start) continue;
    if (lineWidth > 0 && !(narrow && surelyFits(characters, font, lineWidth))) {
      if (!layout) layout = layoutFor(label, font);
      if (widthOf(layout, text.substr(start, at - start)) > lineWidth) continue;
    }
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
