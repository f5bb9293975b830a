#pragma once
#include <string>

// The bundle (Info.plist, images) of this binary: the one installed next to
// it under <prefix>/share/merova-shop/resources, else the source tree's.
std::string bundleResourcesDir();

// The folder of our web process extension: the one installed under
// <prefix>/lib/merova-shop/web-extensions, else the build tree's.
std::string webExtensionsDir();
