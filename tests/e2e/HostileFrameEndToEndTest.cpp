// Which document raised each alert or navigated to each command address,
// in the real app: the store's pages and a second site (a partner's shop on
// another port, with the same pinned certificate) that the store embeds in
// an iframe or sends the main frame to. Each alert command and each URL
// command of the page protocol comes from each kind of document; the trace
// says which frame (and for alerts, origin) the platform saw.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <tuple>

#include "AppProcess.h"
#include "StoreEndToEnd.h"
#include "StoreProcess.h"

namespace {

using nlohmann::json;

enum class Site { Store, Partner, None };

struct Source {
  const char* name;
  // The alerts page's address, on the store or the partner site, with its
  // query; the page the app is sent to, given that.
  Site served;
  const char* alertsQuery;  // before "say=": "" or "from=blank&"
  enum class Holder { None, Frame, MainFrame } held;
  // What the platform must report.
  const char* frame;
  Site origin;
  // Only the store's own main document may run the page protocol.
  bool counts;
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

const Source kSources[] = {
    {"StoreDocument", Site::Store, "", Source::Holder::None, "main", Site::Store, true},
    // A frame of the store's own origin is still not the page: the safe default.
    {"StoreFrame", Site::Store, "", Source::Holder::Frame, "sub", Site::Store, false},
    {"ForeignFrame", Site::Partner, "", Source::Holder::Frame, "sub", Site::Partner, false},
    {"BlankFrameInForeignFrame", Site::Partner, "from=blank&", Source::Holder::Frame, "sub", Site::None, false},
    {"ForeignMainDocument", Site::Partner, "", Source::Holder::MainFrame, "main", Site::Partner, false},
};

struct Command {
  const char* name;
  const char* text;
};

void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

const Command kCommands[] = {
    {"HandOver", R"(getUserInfoForOstanPromotion:{"userName":"침입자","userId":"intruder","memberId":"666"})"},
    {"PushOk", "tarneth.PushOk"},
    {"PushNo", "tarneth.PushNo"},
};

const char* const kURLCommands[] = {"setUID", "showPushSettingView", "loginAppleID"};

std::string escaped(const std::string& text) {
  char* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out(e);
  g_free(e);
  return out;
}

class HostileFrameSites : public StoreEndToEnd {
 protected:
  void SetUp() override {
    StoreEndToEnd::SetUp();
    startPartner();
  }
  // The partner site: another store process, serving with the store's own
  // certificate, which the app trusts for 127.0.0.1 on any port.
  void startPartner() {
    const std::string data = dir.path() + "/partner";
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    const auto from = std::filesystem::path(store->certificatePath()).parent_path();
    std::filesystem::copy_file(from / "store-cert.pem", data + "/store-cert.pem");
    std::filesystem::copy_file(from / "store-key.pem", data + "/store-key.pem");
    ASSERT_EQ(::chmod((data + "/store-key.pem").c_str(), 0600), 0);
    partner = std::make_unique<merova::store::test::StoreProcess>(data);
    ASSERT_TRUE(partner->running()) << partner->startupError();
  }
  std::string originOf(Site site) const {
    return site == Site::Store ? base() : "https://127.0.0.1:" + std::to_string(partner->port());
  }
  // Where the app is sent for the source to raise `text`, or with `param`
  // "visit", to navigate to the address `text`.
  std::string pathFor(const Source& source, const std::string& text, const std::string& param = "say") const {
    const std::string alerts =
        "/estore/kr/ko/protocol/alerts?" + std::string(source.alertsQuery) + param + "=" + escaped(text);
    switch (source.held) {
      case Source::Holder::None: return alerts;
      case Source::Holder::Frame: return "/estore/kr/ko/protocol/frames?src=" + escaped(originOf(source.served) + alerts);
      case Source::Holder::MainFrame:
        return "/estore/kr/ko/protocol/frames?go=" + escaped(originOf(source.served) + alerts);
    }
    return alerts;
  }
  void startOn(const std::string& path) {
    auto set = client->send("POST", "/admin/settings", json{{"autoNavigate", path}}.dump(),
                            {{"Content-Type", "application/json"}});
    ASSERT_EQ(set.status, 200u) << set.body;
  }

  std::unique_ptr<merova::store::test::StoreProcess> partner;
};

class HostileFrameEndToEnd : public HostileFrameSites,
                             public ::testing::WithParamInterface<std::tuple<Source, Command>> {};

TEST_P(HostileFrameEndToEnd, ThePlatformSaysWhichFrameAndOriginRaisedTheAlert) {
  const auto& [source, command] = GetParam();
  startOn(pathFor(source, command.text));
  AppProcess app(appArgs("a"), dir.path() + "/a.trace.jsonl");
  const json alert = app.waitFor("alert", {{"message", command.text}});
  AppRun r = app.finish(SIGTERM);
  ASSERT_FALSE(alert.is_null()) << r.stderrText;
  EXPECT_EQ(alert["kind"], "alert");
  EXPECT_EQ(alert["frame"], source.frame) << alert.dump();
  EXPECT_EQ(alert["origin"], source.origin == Site::None ? json() : json(originOf(source.origin))) << alert.dump();
}

// What the shell does with it: the command runs for the store's own main
// document only; from anywhere else the text is shown as an ordinary alert.
TEST_P(HostileFrameEndToEnd, ShellRefusesForeignFrames) {
  const auto& [source, command] = GetParam();
  startOn(pathFor(source, command.text));
  AppProcess app(appArgs("a"), dir.path() + "/a.trace.jsonl");
  const bool handOver = std::string(command.name) == "HandOver";
  const std::string ran = command.text == std::string("tarneth.PushOk") ? ">>>>>> onSettingPush" : ">>>>>> offSettingPush";
  const json seen = !source.counts ? app.waitFor("alertShown", {{"message", command.text}})
                    : handOver     ? app.waitFor("login", {{"memberId", "666"}})
                                   : app.waitFor("log", {{"line", ran}});
  AppRun r = app.finish(SIGTERM);
  ASSERT_FALSE(seen.is_null()) << r.stderrText;
  EXPECT_EQ(r.first("login", {{"memberId", "666"}}).is_null(), !(source.counts && handOver));
  EXPECT_EQ(r.logged(ran), source.counts && !handOver);
  EXPECT_EQ(r.first("alertShown", {{"message", command.text}}).is_null(), source.counts);
}

INSTANTIATE_TEST_SUITE_P(Documents, HostileFrameEndToEnd,
                         ::testing::Combine(::testing::ValuesIn(kSources), ::testing::ValuesIn(kCommands)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
                         });

class HostileFrameURLCommand : public HostileFrameSites,
                               public ::testing::WithParamInterface<std::tuple<Source, const char*>> {};

// A command address counts only for the store's own main document; a frame
// inside the page that navigates itself (or a blank frame of its own) to it
// is refused and traced with the frame. Either way nothing loads: no page
// load starts or fails for a command.
TEST_P(HostileFrameURLCommand, RunsOnlyForTheStoresMainDocument) {
  const auto& [source, name] = GetParam();
  const std::string address = std::string("merovaostan://") + name;
  startOn(pathFor(source, address, "visit"));
  AppProcess app(appArgs("a"), dir.path() + "/a.trace.jsonl");
  const json seen = source.counts ? app.waitFor("command", {{"kind", "url"}, {"name", name}})
                                  : app.waitFor("command", {{"kind", "url"}, {"refused", address}});
  AppRun r = app.finish(SIGTERM);
  ASSERT_FALSE(seen.is_null()) << r.stderrText;
  EXPECT_EQ(r.first("navigation", {{"url", address}})["frame"], source.frame);
  EXPECT_EQ(r.first("command", {{"kind", "url"}, {"name", name}}).is_null(), !source.counts);
  // From a frame inside a store page the refusal names the frame; a
  // foreign page in the main frame is refused as no store page.
  const bool inFrame = source.held == Source::Holder::Frame;
  if (!source.counts) {
    EXPECT_EQ(seen.value("frame", ""), inFrame ? "sub" : "") << seen.dump();
  }
  for (const char* phase : {"failed", "failedProvisional"})
    EXPECT_TRUE(r.first("load", {{"phase", phase}}).is_null()) << r.first("load", {{"phase", phase}}).dump();
  // When the command is asked about, no load is under way: its own never started.
  std::string lastLoad;
  for (const json& e : r.trace) {
    if (e.value("event", "") == "navigation" && e.value("url", "") == address) break;
    if (e.value("event", "") == "load") lastLoad = e.value("phase", "");
  }
  EXPECT_EQ(lastLoad, "finished");
}

INSTANTIATE_TEST_SUITE_P(Documents, HostileFrameURLCommand,
                         ::testing::Combine(::testing::ValuesIn(kSources), ::testing::ValuesIn(kURLCommands)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param);
                         });

}  // namespace
