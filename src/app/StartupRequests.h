#pragma once
// What every start asks the store before its main screen, known before the
// start runs: the platform sends these as the process comes up, and the
// splash screen's and the version check's own requests take their answers.
#include <vector>

#include "platform/http/HttpClient.h"

// From the site settings in force: the splash information, then the version record.
std::vector<platform::http::Request> startupRequests();
