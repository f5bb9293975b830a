#include <gtest/gtest.h>

#include "support/AppHarness.h"
#include "support/RecordingShellHost.h"

namespace {

// Each step of the view's life re-arms the logout step on its own: loading
// the view, and each appearance and disappearance.
TEST(mainViewLifecycle, LoadingAndEachAppearanceStoreNotLoggedOut) {
  AppHarness h;
  RecordingShellHost host;
  h.install();
  auto onDisk = [&] {
    return platform::PlistUserDefaults(platform::layoutOf(h.app.options()).defaultsFile()).string("DF_IS_LOGOUT");
  };
  auto controller = std::make_shared<::mainView>(host);
  h.defaults().set("DF_IS_LOGOUT", "Y");
  ASSERT_TRUE(h.defaults().synchronize());

  controller->loadViewIfNeeded();
  EXPECT_EQ(onDisk(), "N");

  for (bool appearing : {true, false}) {
    h.defaults().set("DF_IS_LOGOUT", "Y");
    ASSERT_TRUE(h.defaults().synchronize());
    if (appearing) controller->viewDidAppear(false);
    else controller->viewDidDisappear(false);
    EXPECT_EQ(onDisk(), "N") << (appearing ? "appear" : "disappear");
  }
}

}  // namespace
