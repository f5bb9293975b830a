/*
 * Writes one log line telling whether the process has root rights; nothing is returned or stored.
 */
#include "app/JailbreakDetection.h"

#include "platform/Device.h"
#include "platform/Log.h"

void JailbreakDetection::check() {
  platform::log(platform::processRunsAsRoot() ? ">>>>>> JailbreakDetection - the process runs as root"
                                              : ">>>>>> JailbreakDetection - the process does not run as root");
}
