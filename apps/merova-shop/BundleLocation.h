#pragma once
#include <string>

// The bundle (Info.plist, images) of this binary: the one installed next to
// it under <prefix>/share/merova-shop/resources, else the source tree's.
std::string bundleResourcesDir();
