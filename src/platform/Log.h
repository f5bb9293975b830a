#pragma once
// Diagnostic output for the system console (stderr here); never shown to
// the user. Every line also goes to the trace as a "log" event. Lines are
// written masked and cut (LogText.h): callers may pass outside text as it is.
#include <string>

namespace platform {

void log(const std::string& line);

}  // namespace platform
