/*
 * Drives the start from the launch image to the main screen. viewDidLoad() seeds the stored
 * artwork, shows the launch image, arms the spinner timer and asks the store for the current
 * splash version. A newer version leads to an image download; the end of that download, and every
 * answer that brings no new version, leads to checkVersion(), which alone shows the main screen.
 * Failures on the way are logged or passed over, so trouble with the artwork does not stop the
 * start. Screen state is touched on the main queue, while a downloaded image is decoded and
 * written on a background queue.
 */
#include "app/IntroViewController.h"

#include <cstdio>

#include "app/AppDelegate.h"
#include "app/VersionManager.h"
#include "core/Keys.h"
#include "core/ServerAnswer.h"
#include "core/Settings.h"
#include "core/SplashArtwork.h"
#include "platform/Files.h"
#include "platform/Geometry.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/http/HttpClient.h"

namespace {

const char* const kSplashVersionKey = "SPLASH_VERSION";

// A stored or received splash version as a 32-bit number.
std::int32_t splashVersionNumber(const platform::OptionalValue& v) {
  // No value counts as 0, so a first start takes any announced version above 0, and an answer
  // without a version does not beat a stored 0 or more.
  if (!v) return 0;
  if (auto* i = v->asInteger()) return server_answer::clamp32(*i);
  if (auto* d = v->asReal()) {
    // Wrapped as JSON so that a stored real goes through the same conversion as a received number;
    // value() counts on that conversion yielding a result for a number.
    const nlohmann::json number = *d;
    return server_answer::clamp32(server_answer::integerValue(&number).value());
  }
  if (auto* s = v->asString()) return server_answer::clamp32(server_answer::leadingInteger(*s));
  return 0;
}

std::string describeValue(const platform::OptionalValue& v) {
  if (!v) return "(null)";
  if (auto* s = v->asString()) return *s;
  if (auto* i = v->asInteger()) return std::to_string(*i);
  if (auto* d = v->asReal()) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", *d);
    return text;
  }
  return "(value)";
}

// The received value as it is kept: a number stays a number, a text a text.
platform::OptionalValue storedForm(const nlohmann::json* v) {
  // Nullopt stands for missing, null and the kinds not handled below, such as booleans, arrays and
  // objects; splashVersionNumber() then reads it as 0.
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_number_integer()) return platform::Value(static_cast<long long>(server_answer::integerValue(v).value()));
  if (v->is_number_float()) return platform::Value(v->get<double>());
  if (v->is_string()) return platform::Value(v->get<std::string>());
  return std::nullopt;
}

bool isPng(const std::string& bytes) { return bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

}  // namespace

IntroViewController::IntroViewController() { platform::log(std::string(">>>>> ") + __func__); }
IntroViewController::~IntroViewController() { platform::log(std::string(">>>>> ") + __func__); }

void IntroViewController::viewDidLoad() {
  info.emplace();
  view()->setBackgroundColor(platform::Color::clear());
  launchImageView = std::make_shared<platform::ui::ImageView>(platform::device().screenBounds(), loadingSplashImage());
  describeSplash(*launchImageView);
  view()->addSubview(launchImageView);
  // The main screen's overlay shows it; decoded while the store answers.
  preloadSplashArtwork();
  // The timer is not cancelled when the start is answered; showWaitingIndicator() checks answered_
  // when it fires.
  platform::mainQueue().postAfter(kWaitingIndicatorDelay, liveness_.guard([this] { showWaitingIndicator(); }));
  requestSplahInfo();
}

void IntroViewController::showWaitingIndicator() {
  if (answered_ || waitingIndicator) return;
  // Centred, below the artwork's middle where the logo stands.
  constexpr double size = 37;
  const platform::Rect screen = platform::device().screenBounds();
  // On a 375 by 667 screen the spinner's left edge is at (375 - 37) / 2 = 169 and its top at 667 *
  // 0.72 = 480.24, well under the middle at 333.5.
  waitingIndicator = std::make_shared<platform::ui::ActivityIndicatorView>(
      platform::Rect{(screen.size.width - size) / 2, screen.size.height * 0.72, size, size});
  view()->addSubview(waitingIndicator);
  waitingIndicator->startAnimating();
  platform::trace().emit("launchSpinner", {{"phase", "shown"}});
}

void IntroViewController::startAnswered() {
  // Set before the early return: the timer may still be pending, and this flag is what keeps a
  // late spinner from appearing.
  answered_ = true;
  if (!waitingIndicator || !waitingIndicator->isAnimating()) return;
  waitingIndicator->stopAnimating();
  platform::trace().emit("launchSpinner", {{"phase", "hidden"}});
}

std::optional<platform::Image> IntroViewController::loadingSplashImage() {
  platform::log("loadingSplashImage");
  // Seeding is independent of the returned picture, which comes from the bundle; it runs first so
  // that it happens even when no launch image name is found.
  setSubSplashImage();
  const std::string name = platform::mainBundle().launchImageName(platform::device().screenBounds().size);
  if (name.empty()) return std::nullopt;
  return platform::mainBundle().imageNamed(name);
}

void IntroViewController::setSubSplashImage() {
  platform::log("setSubSplashImage");
  // Neither the stored file nor the fallback is decoded here: this screen
  // never shows them, and the bundled PNG is already what is to be stored.
  if (storedSplashExists()) return;
  const double height = platform::device().screenBounds().size.height;
  auto bytes = bundledImageBytes(fallbackSplashName(height));
  if (!bytes) {
    platform::log(std::string(">>>>> setSubSplashImage - no bundled ") + fallbackSplashName(height));
    return;
  }
  auto written = platform::files::writeAtomically(storedSplashPath(), *bytes);
  if (!written) platform::log(">>>>> saveSplashImage - " + written.error().message);
}

namespace {

std::string splashInfoAddress(const globalInfo& info) { return info.domains() + "/estore/kr/ko/getSplashVersion"; }

}  // namespace

std::optional<platform::http::Request> splashInfoRequest(const globalInfo& info) {
  auto url = platform::URL::parse(splashInfoAddress(info));
  if (!url) return std::nullopt;
  platform::http::Request request;
  request.method = "POST";
  request.url = *url;
  request.body = "code=01&platformCode=02";
  // The phone's form post names its type; a server may not read the fields without it.
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.timeoutSeconds = siteSettings().startupRequestTimeout;
  // splashInfoAnswered() and what follows it touch this controller's state, so the answer has to
  // arrive on the main queue.
  request.answerQueue = platform::http::AnswerQueue::Main;
  return request;
}

void IntroViewController::requestSplahInfo() {
  auto request = splashInfoRequest(*info);
  if (!request) {
    // An address that does not form is reported as a failed answer, so that the start still
    // reaches checkVersion() by the usual path.
    splashInfoAnswered(
        platform::Error::url(platform::url_error::BadURL, "unsupported URL: " + splashInfoAddress(*info)));
    return;
  }
  platform::httpClient().send(*request, liveness_.guard([this](platform::Result<platform::http::Response> answer) {
    splashInfoAnswered(answer);
  }));
  // The version request goes out with this one; its answer is read only
  // after the splash artwork has been dealt with.
  VersionManager::sharedInstance().sendVersionRequestAhead();
}

// Each early return goes through checkVersion(), and the one remaining path hands it on as a
// callback; a path that ended without it would leave the user on the splash.
void IntroViewController::splashInfoAnswered(const platform::Result<platform::http::Response>& answer) {
  if (!answer) {
    platform::log("NSURLSessionDataTask error: " + answer.error().message);
    return checkVersion();
  }
  const auto& response = answer.value();
  platform::log("statusCode:" + std::to_string(response.status));
  if (response.status != 200) return checkVersion();
  auto parsed = server_answer::parse(response.body);
  // Written whatever came of the parse: "(null)" when nothing did.
  platform::log("dicResult : " + server_answer::describe(parsed.value ? &*parsed.value : nullptr));
  if (!parsed.value) {
    platform::log("NSJSONSerialization error: " + parsed.error);
    return checkVersion();
  }
  const auto& result = *parsed.value;
  if (!result.is_object() || result.empty()) return checkVersion();
  auto code = server_answer::integerValue(server_answer::field(result, "code"));
  // The answer carries a status of its own: HTTP 200 with a code of, say, 500 in the JSON still
  // counts as no splash news.
  if (!code || *code != 200) return checkVersion();
  const auto* body = server_answer::field(result, "result");
  // Stands in for a missing or malformed result, so the lookups below find no version; it is
  // declared here because body may point to it until the end of the method.
  const nlohmann::json empty = nlohmann::json::object();
  if (!body || !body->is_object()) body = &empty;
  if (!isNewSplashVersion(server_answer::field(*body, "version"))) return checkVersion();
  // The medias pointer leads into parsed, which ends with this method. That holds because
  // requestSplashImage() picks the address before it returns and passes on only the string.
  requestSplashImage(server_answer::field(*body, "medias"), liveness_.guard([this] { checkVersion(); }));
}

bool IntroViewController::isNewSplashVersion(const nlohmann::json* version) {
  auto& defaults = platform::standardUserDefaults();
  const auto current = defaults.object(kSplashVersionKey);
  const auto announced = storedForm(version);
  platform::log("splash currentVersion : " + describeValue(current) + ", newVersion : " + describeValue(announced));
  // Only a strictly higher number counts: with 3 stored, an announced 3 or 2 returns false and
  // leaves the defaults untouched, and 4 is recorded.
  if (splashVersionNumber(current) >= splashVersionNumber(announced)) return false;
  defaults.set(kSplashVersionKey, announced);
  if (!defaults.synchronize()) platform::log(">>>>> isNewSplashVersion - the user defaults were not written");
  return true;
}

std::string splashImageAddress(const nlohmann::json& medias, double screenHeight) {
  struct Keys {
    const char* first;
    const char* second;
  };
  // The default for heights not listed below. The comparisons are exact, so 667 and 800 both end
  // up here.
  Keys keys{"750X1334", nullptr};
  if (screenHeight == 480) keys = {"640X960", nullptr};
  else if (screenHeight == 568) keys = {"640X1136", nullptr};
  else if (screenHeight == 736) keys = {"1242X2208", "1440X2560"};
  else if (screenHeight == 812) keys = {"1125X2436", "1242X2688"};
  else if (screenHeight == 896) keys = {"1242X2688", "1125X2436"};
  const nlohmann::json* candidate = server_answer::field(medias, keys.first);
  // The second key is consulted only when the first is absent. At height 812 that means 1125X2436,
  // then 1242X2688; a first entry that is present but empty or not text goes on to 750X1334
  // instead.
  if (!candidate && keys.second) candidate = server_answer::field(medias, keys.second);
  const nlohmann::json* fallback = server_answer::field(medias, "750X1334");
  char height[32];
  std::snprintf(height, sizeof height, "%f", screenHeight);
  platform::log(">>>>> requestSplashImage " + server_answer::describe(candidate) + ", " +
                server_answer::describe(fallback) + ", " + height);
  auto usable = [](const nlohmann::json* v) { return v && v->is_string() && !v->get<std::string>().empty(); };
  if (usable(candidate)) return candidate->get<std::string>();
  if (usable(fallback)) return fallback->get<std::string>();
  return "";
}

void IntroViewController::requestSplashImage(const nlohmann::json* medias, std::function<void()> done) {
  // Each path calls done exactly once, since the version check hangs on it.
  if (!medias || !medias->is_object() || medias->empty()) return done();
  const std::string address = splashImageAddress(*medias, platform::device().screenBounds().size.height);
  if (address.empty()) return done();
  saveSplashImageForUrl(address, [done](bool) { done(); });
}

void IntroViewController::saveSplashImageForUrl(const std::string& address, std::function<void(bool)> done) {
  auto url = platform::URL::parse(address);
  // A refused address calls done at once, before this method returns, unlike the other outcomes,
  // which are posted.
  if (!url || url->scheme() != "https") {
    platform::log(">>>>> saveSplashImageForUrl - not an https address: " + address);
    return done(false);
  }
  platform::http::Request request;
  request.url = *url;
  request.timeoutSeconds = siteSettings().splashDownloadTimeout;
  request.answerQueue = platform::http::AnswerQueue::Background;
  // Copied out beforehand so that the background callback needs neither the settings nor this
  // controller, which may be gone by then.
  const std::size_t limit = siteSettings().splashDownloadLimit;
  const std::string path = storedSplashPath();
  // Decoding and writing run on the background queue with plain values;
  // only the outcome comes back to the main queue.
  platform::httpClient().send(request, [done, limit, path](platform::Result<platform::http::Response> answer) {
    auto finish = [done](bool written, std::string why) {
      if (!why.empty()) platform::log(">>>>> saveSplashImageForUrl - " + why);
      platform::mainQueue().post([done, written] { done(written); });
    };
    if (!answer) return finish(false, answer.error().message);
    const auto& response = answer.value();
    if (response.status != 200) return finish(false, "HTTP status " + std::to_string(response.status));
    // Checked before decoding, so an oversized body costs no decoding work or memory.
    if (response.body.size() > limit)
      return finish(false, "image of " + std::to_string(response.body.size()) + " bytes exceeds the limit");
    auto image = platform::Image::decode(response.body);
    if (!image) return finish(false, "the content is not an image");
    // A PNG that decodes is kept as it came: re-encoding would only cost time.
    std::string png;
    if (isPng(response.body)) {
      png = response.body;
    } else {
      auto encoded = image->pngData();
      if (!encoded) return finish(false, encoded.error().message);
      png = std::move(encoded.value());
    }
    auto written = platform::files::writeAtomically(path, png);
    finish(written.ok(), written.ok() ? "" : written.error().message);
  });
}

bool IntroViewController::saveSplashImage(const std::optional<platform::Image>& image) {
  if (!image) return false;
  auto png = image->pngData();
  if (!png) {
    platform::log(">>>>> saveSplashImage - " + png.error().message);
    return false;
  }
  auto written = platform::files::writeAtomically(storedSplashPath(), png.value());
  if (!written) platform::log(">>>>> saveSplashImage - " + written.error().message);
  return written.ok();
}

void IntroViewController::checkVersion() {
  VersionManager::sharedInstance().checkVersionWithCompletion(liveness_.guard([this](bool goAhead) {
    if (!goAhead) return;
    startAnswered();
    // Guarded a second time because afterFirstFrame() may run it later, when this controller might
    // no longer exist.
    auto showMain = liveness_.guard([this] {
      AppDelegate::shared().showMain();
      // This screen is not shown again: its picture need not stay decoded.
      if (launchImageView) launchImageView->setImage(std::nullopt);
    });
    // The launch image reaches the screen before the main screen is built
    // (a quick store would otherwise answer before the first frame).
    if (auto window = platform::application().firstWindow()) window->afterFirstFrame(std::move(showMain));
    else showMain();
  }));
}
