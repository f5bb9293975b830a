/*
 * Parses "{w, h}" text, ignoring spaces between the parts and leaving `out` untouched when it
 * fails.
 */
#include "platform/Geometry.h"

#include <cstdio>

namespace platform {

bool parseSizeText(const std::string& text, Size& out) {
  double w = 0, h = 0;
  char close = 0;
  if (std::sscanf(text.c_str(), " { %lf , %lf %c", &w, &h, &close) != 3 || close != '}') return false;
  out = {w, h};
  return true;
}

}  // namespace platform
