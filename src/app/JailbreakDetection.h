#pragma once

// The device-integrity check. On a desktop there is no jailbreak to find;
// it says in the log whether the process runs with root rights.
class JailbreakDetection {
 public:
  static void check();
};
