// Interface files: what they build and connect, and what a damaged or
// planted file does (nothing worse than a log line and no views).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/Files.h"
#include "platform/posix/TemporaryFolder.h"
#include "platform/ui/InterfaceFile.h"
#include "push/PopupManager.h"
#include "support/AppHarness.h"

namespace {

using platform::Color;
using platform::Rect;
namespace ui = platform::ui;

// Stands in for a screen that owns an interface. Returning false, or an empty function, is how it
// says a name is unknown; the builder then logs a line and goes on. The outlets and taps it
// records are what the tests read back.
struct Owner : ui::InterfaceOwner {
  bool connectOutlet(const std::string& name, const std::shared_ptr<ui::View>& view) override {
    if (name != "title" && name != "toggle") return false;
    outlets[name] = view;
    return true;
  }
  std::function<void(ui::Button&)> actionNamed(const std::string& name) override {
    if (name != "tapped:") return {};
    // The title is read when the tap happens, not when the action is connected, so taps shows
    // which state the button was in. The lambda keeps a bare this, so the Owner must outlive any
    // tap sent to the button.
    return [this](ui::Button& b) { taps.push_back(b.title().text); };
  }
  std::map<std::string, std::shared_ptr<ui::View>> outlets;
  std::vector<std::string> taps;
};

// EXPECT_TRUE does not stop the test, so a failed parse falls back to an empty interface rather
// than calling value() on an error. The caller then sees no views. The name "Test" is the one that
// appears in the expected log lines.
ui::InterfaceFile parsed(const std::string& xml) {
  auto f = ui::InterfaceFile::parse(xml, "Test");
  EXPECT_TRUE(f.ok()) << (f.ok() ? "" : f.error().message);
  return f.ok() ? f.value() : ui::InterfaceFile::parse("<interface/>", "Empty").value();
}

struct InterfaceFiles : ::testing::Test {
  void SetUp() override { h.install(); }
  AppHarness h;
};

TEST_F(InterfaceFiles, TopLevelObjectsComeInFileOrderWithTheirLookAndTheirOutletsAndActionsConnected) {
  const auto file = parsed(R"(<?xml version="1.0" encoding="UTF-8"?>
<interface>
  <view restorationIdentifier="first" frame="0 0 320 200" background="#1d1a2f80" cornerRadius="8" borderWidth="1" borderColor="#d8c9a3">
    <label outlet="title" frame="10 10 300 20" text="알림 &amp; 혜택" fontSize="15" bold="true" textColor="#ff0000" align="center" lines="2"/>
    <button outlet="toggle" frame="10 40 51 31" title="끔" selectedTitle="켬" selected="true" action="tapped:"/>
    <image frame="0 0 10 10" image="splash_sub_1334" hidden="true"/>
  </view>
  <view restorationIdentifier="second" alpha="0.5"/>
</interface>)");
  Owner owner;
  auto views = file.instantiate(&owner, &platform::mainBundle());
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]->restorationIdentifier, "first");
  EXPECT_EQ(views[1]->restorationIdentifier, "second");
  EXPECT_EQ(views[1]->alpha(), 0.5);
  EXPECT_EQ(views[0]->frame(), Rect(0, 0, 320, 200));
  // The last two of the eight hex digits are alpha: 80 is 128, so 128 / 255, about 0.502. The
  // comparison allows for rounding.
  EXPECT_NEAR(views[0]->backgroundColor().alpha, 128 / 255.0, 1e-9);
  EXPECT_EQ(views[0]->layer().cornerRadius(), 8);
  EXPECT_EQ(views[0]->layer().borderWidth(), 1);
  ASSERT_EQ(views[0]->subviews().size(), 3u);

  auto label = std::dynamic_pointer_cast<ui::Label>(owner.outlets["title"]);
  ASSERT_TRUE(label);
  // Compares pointers: the outlet must be the very view in the tree, not a copy, or changes made
  // through it would not show.
  EXPECT_EQ(label, views[0]->subviews()[0]);
  EXPECT_EQ(label->text(), "알림 & 혜택");
  EXPECT_EQ(label->content().font, (ui::Font{15, true}));
  // Six hex digits carry no alpha, and the colour comes out opaque.
  EXPECT_EQ(label->content().color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(label->content().alignment, ui::TextAlignment::Center);
  EXPECT_EQ(label->content().numberOfLines, 2);

  auto button = std::dynamic_pointer_cast<ui::Button>(owner.outlets["toggle"]);
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->isSelected());
  EXPECT_EQ(button->title().text, "켬");
  // The first tap is sent while selected and records the selectedTitle; after setSelected(false)
  // the second records the plain title. Swapping these steps would change the order expected in
  // taps.
  button->sendTouchUpInside();
  button->setSelected(false);
  EXPECT_EQ(button->title().text, "끔");
  button->sendTouchUpInside();
  EXPECT_EQ(owner.taps, (std::vector<std::string>{"켬", "끔"}));

  auto image = std::dynamic_pointer_cast<ui::ImageView>(views[0]->subviews()[2]);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->image());
  EXPECT_TRUE(image->isHidden());
}

TEST_F(InterfaceFiles, WhatIsMissingIsOneLogLineAndTheRestStillBuilds) {
  // Each row is a file that parses but holds one thing that cannot be honoured. views counts the
  // top-level objects that remain: the NoSuchView row has two in the file and keeps one, while an
  // unknown outlet, action, image, attribute or property costs only itself.
  struct Case {
    const char* xml;
    const char* logLine;
    size_t views;
  } cases[] = {
      {R"(<interface><label outlet="nothere"/></interface>)", "interface file Test: the owner has no outlet nothere",
       1},
      {R"(<interface><button action="missing:"/></interface>)",
       "interface file Test: no action missing: on the target owner", 1},
      {R"(<interface><button action="tapped:" target="nobody"/></interface>)",
       "interface file Test: no action tapped: on the target nobody", 1},
      {R"(<interface><view class="NoSuchView"/><view/></interface>)",
       "interface file Test: no class \"NoSuchView\" for <view>; the object is left out", 1},
      {R"(<interface><image image="no_such_image"/></interface>)", "interface file Test: no image \"no_such_image\"",
       1},
      {R"(<interface><view colour="#fff"/></interface>)",
       "interface file Test: <view> has no attribute colour; it is ignored", 1},
      {R"(<interface><view><property name="x" number="1"/></view></interface>)",
       "interface file Test: the object has no property x of that type; it is ignored", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    Owner owner;
    auto views = parsed(c.xml).instantiate(&owner, &platform::mainBundle());
    EXPECT_EQ(views.size(), c.views);
    EXPECT_TRUE(h.logged(c.logLine));
  }
  // A file that is not there gives a false result, which differs from a file that loads with no
  // views in it. The log line carries the full path that was tried.
  EXPECT_FALSE(ui::loadInterface("NoSuchScreen", nullptr));
  EXPECT_TRUE(h.logged("interface file NoSuchScreen not loaded: no file " + platform::mainBundle().resourcesDir() +
                       "/interfaces/NoSuchScreen.xml"));
}

TEST_F(InterfaceFiles, ValuesThatDoNotParseLeaveTheViewAsItWas) {
  // Each string breaks the frame differently: too few or too many numbers, a negative width, not a
  // number, a value past the range of double (1e400), hex, nothing at all, commas, and a width
  // that is too large. The five-number row must not be applied as its first four.
  const char* frames[] = {"1 2 3",      "1 2 3 4 5", "0 0 -1 10", "nan 0 1 1",   "1e400 0 1 1",
                          "0x10 0 1 1", "",          "1,2,3,4",   "0 0 100001 1"};
  for (const char* f : frames) {
    SCOPED_TRACE(f);
    // The background has five hex digits and the alpha is a letter, so all three attributes are
    // bad at once and each must keep its default. Null owner and bundle are fine here, as the file
    // names no outlet, action or image.
    auto views =
        parsed(std::string(R"(<interface><view frame=")") + f + R"(" background="#12345" alpha="x"/></interface>)")
            .instantiate(nullptr, nullptr);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->frame(), Rect());
    EXPECT_EQ(views[0]->backgroundColor(), Color::clear());
    EXPECT_EQ(views[0]->alpha(), 1.0);
  }
}

TEST_F(InterfaceFiles, AccessibilityAttributesReachTheViewAndTraitsThatDoNotReadLeaveTheDefault) {
  using T = ui::AccessibilityTrait;
  struct Case {
    const char* traits;
    T expected;
  } cases[] = {
      {"switch", T::Switch},
      {"staticText header", T::StaticText | T::Header},
      {"  modal   busy ", T::Modal | T::Busy},
      {"image", T::Image},
      {"none", T::None},
      {"", T::None},
      {"buton", T::Button},               // unknown: the button keeps its own trait
      {"button Switch", T::Button},       // names are case-sensitive
      {"button,switch", T::Button},       // spaces only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.traits);
    auto views = parsed(std::string(R"(<interface><button accessibilityTraits=")") + c.traits +
                        R"(" accessibilityLabel="뒤로" accessibilityHint="이전 화면" accessibilityHidden="yes"/></interface>)")
                     .instantiate(nullptr, nullptr);
    ASSERT_EQ(views.size(), 1u);
    const ui::Accessibility a = views[0]->accessibility();
    EXPECT_EQ(a.traits, c.expected);
    EXPECT_EQ(a.label, "뒤로");
    EXPECT_EQ(a.hint, "이전 화면");
    EXPECT_TRUE(a.hidden);
    // Only a switch has a value: its selected state.
    EXPECT_EQ(a.value, has(c.expected, T::Switch) ? std::optional<bool>(false) : std::nullopt);
  }
}

// Depth counts the views and not the root: nested(2) is
// <interface><view><view></view></view></interface>.
std::string nested(int depth) {
  std::string s = "<interface>";
  for (int i = 0; i < depth; ++i) s += "<view>";
  for (int i = 0; i < depth; ++i) s += "</view>";
  return s + "</interface>";
}

// Files as an attacker or a damaged disk may leave them.
TEST_F(InterfaceFiles, HostileFilesAreRefusedWithTheirReason) {
  std::string many = "<interface>";
  // The <= makes one object more than the cap: a cap of 3 would give 4.
  for (size_t i = 0; i <= ui::kInterfaceObjectCap; ++i) many += "<view/>";
  many += "</interface>";
  // If entities were expanded, lol2 would become "lol" four times over; longer chains of this kind
  // grow exponentially.
  const std::string laughs =
      R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]>
<interface><label text="&lol2;"/></interface>)";
  // text is a std::string because some rows are built at run time and must outlive the table's
  // setup. The size row exceeds its cap by just the 23 characters of the two tags. In the encoding
  // rows, C3 needs a continuation byte and 28 is not one, while ED A0 80 would be U+D800.
  struct Case {
    const char* what;
    std::string text;
    int code;
  } cases[] = {
      {"over the size cap", "<interface>" + std::string(ui::kInterfaceFileCap, ' ') + "</interface>",
       ui::interface_error::TooLarge},
      {"nested past the cap", nested(ui::kInterfaceDepthCap + 1), ui::interface_error::TooDeep},
      {"more objects than the cap", many, ui::interface_error::TooManyObjects},
      {"not XML", "interface", ui::interface_error::NotXml},
      {"cut off", "<interface><view>", ui::interface_error::NotXml},
      {"not UTF-8", "<interface><label text=\"\xC3\x28\"/></interface>", ui::interface_error::NotXml},
      {"an encoded surrogate", "<interface><label text=\"\xED\xA0\x80\"/></interface>", ui::interface_error::NotXml},
      {"another root", "<plist><view/></plist>", ui::interface_error::Invalid},
      {"an element of no view", "<interface><script>x</script></interface>", ui::interface_error::Invalid},
      {"a property at the top", "<interface><property name=\"a\" number=\"1\"/></interface>",
       ui::interface_error::Invalid},
      {"a property inside a property",
       "<interface><view><property name=\"a\"><property name=\"b\"/></property></view></interface>",
       ui::interface_error::Invalid},
      {"empty", "", ui::interface_error::NotXml},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = ui::InterfaceFile::parse(c.text, "Hostile");
    // Must stop here on success, since error() is read next.
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().code, c.code) << f.error().message;
  }
  // Exactly at the caps is still a file.
  EXPECT_TRUE(ui::InterfaceFile::parse(nested(ui::kInterfaceDepthCap), "Deep").ok());
  // Entities of a DOCTYPE are never expanded: the reference stays as written.
  auto f = ui::InterfaceFile::parse(laughs, "Laughs");
  // Refusing the DOCTYPE outright is also accepted; only if the file parses must the text be the
  // unexpanded reference.
  if (f.ok()) {
    auto views = f.value().instantiate(nullptr, nullptr);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(views[0])->text(), "&lol2;");
  }
}

TEST_F(InterfaceFiles, OnlyRegularFilesOfTheBundleAreReadAndNeverBlock) {
  platform::TemporaryFolder folder;
  // load looks for its files in the interfaces folder beneath the bundle's own folder, with .xml
  // added to the name.
  const std::string dir = folder.path() + "/interfaces";
  ASSERT_TRUE(platform::files::ensurePrivateDirectory(dir).ok());
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // blocking open would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((dir + "/Fifo.xml").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/Folder.xml").c_str(), 0700), 0);
  // Reading /dev/zero never reaches an end, so reading until end of file would not finish.
  ASSERT_EQ(symlink("/dev/zero", (dir + "/Device.xml").c_str()), 0);
  // One byte past the cap. The content is not XML either, so the TooLarge result shows that size
  // is judged before parsing. Each temporary stream closes at the end of its statement, so the
  // bytes are on disk before load runs.
  std::ofstream(dir + "/Big.xml") << std::string(ui::kInterfaceFileCap + 1, ' ');
  // This file is valid and "../Outside" would resolve to it, so NotFound can only come from
  // refusing the name.
  std::ofstream(folder.path() + "/Outside.xml") << "<interface><view/></interface>";
  std::ofstream(dir + "/Good.xml") << "<interface><view/></interface>";
  platform::Bundle bundle(folder.path());
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"Fifo", ui::interface_error::Unreadable},   {"Folder", ui::interface_error::Unreadable},
      {"Device", ui::interface_error::Unreadable}, {"Big", ui::interface_error::TooLarge},
      {"Missing", ui::interface_error::NotFound},  {"../Outside", ui::interface_error::NotFound},
      {"", ui::interface_error::NotFound},         {".hidden", ui::interface_error::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = ui::InterfaceFile::load(bundle, c.name);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().code, c.code) << f.error().message;
  }
  // The same content as Outside.xml loads from within the folder, which shows that the refusals
  // above are not due to a wrong folder layout.
  EXPECT_TRUE(ui::InterfaceFile::load(bundle, "Good").ok());
}

// A typo in the app's own files (an image name, an attribute) shows only as a log line: catch it here.
TEST_F(InterfaceFiles, TheAppsOwnFilesBuildWithoutAProblem) {
  // Accepts just the names that the two files below may use. A new outlet or action in either file
  // has to be added here too, or its log line fails the test.
  struct ScreenOwner : ui::InterfaceOwner {
    bool connectOutlet(const std::string& name, const std::shared_ptr<ui::View>&) override {
      return name == "view" || name == "pushSwichBtn";
    }
    std::function<void(ui::Button&)> actionNamed(const std::string& name) override {
      if (name == "onPushSwichBtn:" || name == "onBackBtn:") return [](ui::Button&) {};
      return {};
    }
  } owner;
  // Comes before the loads, because a class still unknown when a file is built leaves its object
  // out and logs a line.
  registerPushInterfaceClasses();
  for (const char* name : {"PushViewController", "Popup"}) {
    SCOPED_TRACE(name);
    auto views = ui::loadInterface(name, &owner);
    ASSERT_TRUE(views);
    EXPECT_FALSE(views->empty());
  }
  // A problem does not make loadInterface fail, so the log is searched for the prefix that the
  // loader's messages share; the offending line is printed on failure.
  for (const auto& line : h.logLines()) EXPECT_EQ(line.find("interface file"), std::string::npos) << line;
}

}  // namespace
