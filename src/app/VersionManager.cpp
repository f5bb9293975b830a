/*
 * Decides at start whether the app may go on or must be updated first. A version request can be
 * sent ahead and parked in ahead_; the check then takes that answer or sends its own request,
 * reads the record on a background queue and posts the outcome to the main queue. There it either
 * calls the completion or covers the window with the update card. A failed request or an unusable
 * answer lets the start go on. The card's button opens the store address and ends the process, and
 * a failed opening rebuilds the same card with a note.
 */
#include "app/VersionManager.h"

#include "app/AppDelegate.h"
#include "app/IntroViewController.h"

#include <cctype>
#include <ctime>
#include <mutex>

#include "core/ServerAnswer.h"
#include "core/Settings.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/http/AnswerHandover.h"
#include "platform/http/HttpClient.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"

namespace {

// Guards instance both in creation and in reset, so two threads cannot build two managers.
std::mutex creationLock;
std::unique_ptr<VersionManager> instance;

const char* const kTag = "[VersionManager] ";

void say(const std::string& text) { platform::log(kTag + text); }

// Splits at dots and keeps empty pieces: "1.2.3" gives three parts, "1." gives "1" and "", and ""
// gives one empty part. The result therefore has at least one element.
std::vector<std::string> components(const std::string& version) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto dot = version.find('.', start);
    out.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

// "yyyy-MM-dd" read strictly: digits only, a real day of a real month.
std::optional<std::tm> parseDay(const std::string& text) {
  // Index 0 is the year, 1 the month, 2 the day; part moves on at each hyphen.
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int part = 0;
  for (char c : text) {
    if (c == '-') {
      if (++part > 2) return std::nullopt;
      continue;
    }
    // The caps of four and two digits also keep the sums far from int overflow. Shorter groups
    // pass, so "2024-3-5" reads like "2024-03-05".
    if (!std::isdigit(static_cast<unsigned char>(c)) || ++digits[part] > (part == 0 ? 4 : 2)) return std::nullopt;
    parts[part] = parts[part] * 10 + (c - '0');
  }
  // Exactly two hyphens and no empty group: "2024-03" and "2024--05" both stop here.
  if (part != 2 || digits[0] == 0 || digits[1] == 0 || digits[2] == 0) return std::nullopt;
  const int year = parts[0], month = parts[1], day = parts[2];
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // For 2024-02-29 the limit is 28 + 1 = 29 and the day passes; for 2023-02-29 it is 28 and the
  // day is refused.
  if (day > lengths[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;  // the zone's rule for that day decides
  return tm;
}

}  // namespace

// A version request sent before the check.
struct VersionManager::Ahead {
  std::string address;
  platform::http::AnswerHandover answer;
};

namespace {

std::optional<platform::URL> versionURL(const globalInfo& info) {
  auto endpoint = info.endpoint("getAppVersion");
  if (!endpoint) return std::nullopt;
  return platform::URL::parse(*endpoint + "?ncode=01&pcode=02");
}

// The answer is asked for on the background queue because the check's handler parses and logs
// right where it is called.
platform::http::Request versionRequestTo(const platform::URL& url) {
  platform::http::Request request;
  request.method = "GET";
  request.url = url;
  request.timeoutSeconds = siteSettings().startupRequestTimeout;
  request.answerQueue = platform::http::AnswerQueue::Background;
  return request;
}

}  // namespace

std::optional<platform::http::Request> versionRequest(const globalInfo& info) {
  auto url = versionURL(info);
  if (!url) return std::nullopt;
  return versionRequestTo(*url);
}

// Fills info at once, since the request code dereferences it without testing it.
VersionManager::VersionManager() { info.emplace(); }

void VersionManager::sendVersionRequestAhead() {
  // One request at a time waits here; a further call does nothing until the check has taken or
  // dropped it.
  if (ahead_) return;
  auto url = versionURL(*info);
  if (!url) return;
  auto ahead = std::make_shared<Ahead>();
  ahead->address = url->absoluteString();
  ahead_ = ahead;
  // The callback captures the shared record and not this, so it does not depend on the manager
  // being alive.
  platform::httpClient().send(versionRequestTo(*url), [ahead](platform::Result<platform::http::Response> answer) {
    ahead->answer.arrive(std::move(answer));
  });
}

VersionManager& VersionManager::sharedInstance() {
  std::lock_guard lock(creationLock);
  if (!instance) instance.reset(new VersionManager());
  return *instance;
}

// References handed out earlier end with the instance and must not be used after this call. Tokens
// from its liveness_ tell queued work that it is gone.
void VersionManager::resetSharedInstance() {
  std::lock_guard lock(creationLock);
  instance.reset();
}

// Builds the address step by step instead of through versionURL, so that a missing endpoint and an
// address that does not parse get their own log lines. Both early exits drop the request sent
// ahead, which would otherwise block a later one.
void VersionManager::checkVersionWithCompletion(std::function<void(bool)> completion) {
  auto endpoint = info->endpoint("getAppVersion");
  if (!endpoint) {
    ahead_.reset();
    say("getAppVersion URL not configured");
    if (completion) completion(true);
    return;
  }
  const std::string text = *endpoint + "?ncode=01&pcode=02";
  auto url = platform::URL::parse(text);
  if (!url) {
    ahead_.reset();
    say("Invalid URL: " + text);
    if (completion) completion(true);
    return;
  }
  say("Valid URL: " + url->absoluteString());

  // Read here and captured as a value, so the background handler need not ask the bundle.
  const std::string installed = platform::mainBundle().shortVersion();
  auto token = liveness_.token();
  // Runs on a background queue: only values, no state of this object, until
  // the hand-over to the main queue.
  auto handle = [completion, installed, token](platform::Result<platform::http::Response> answer) {
    // Shared way out for the failures below: the completion is posted to the main queue with true,
    // so a store that is down or answers badly does not keep the user out.
    auto goAhead = [completion] {
      platform::mainQueue().post([completion] {
        if (completion) completion(true);
      });
    };
    if (!answer) {
      say("API error: " + answer.error().message);
      return goAhead();
    }
    const auto& response = answer.value();
    if (response.status != 200) {
      say("HTTP status: " + std::to_string(response.status));
      return goAhead();
    }
    auto parsed = server_answer::parse(response.body);
    // An empty object is an object: it fails on its missing "code" below.
    if (!parsed.value || !parsed.value->is_object()) {
      say("JSON parse error: " + parsed.error);
      return goAhead();
    }
    const auto& record = *parsed.value;
    const auto* code = server_answer::field(record, "code");
    // The code may come as a number or as numeric text, so 200 and "200" both pass.
    auto codeValue = server_answer::integerValue(code);
    if (!codeValue || *codeValue != 200) {
      say("Server response code: " + server_answer::describe(code));
      return goAhead();
    }
    auto remote = server_answer::textField(record, "version");
    auto startDate = server_answer::textField(record, "updateStartDate");
    if (!remote || !startDate) {
      say("Missing version or updateStartDate");
      return goAhead();
    }
    say("local: " + installed + ", remote: " + *remote + ", updateStartDate: " + *startDate);
    // Static and fed only with values, so it can run on this background queue.
    const bool forced = isForceUpdateRequiredWithLocal(installed, *remote, *startDate, platform::clock().now());
    auto storeUrl = server_answer::textField(record, "storeUrl");
    platform::mainQueue().post([completion, forced, storeUrl, token] {
      if (!forced) {
        if (completion) completion(true);
        return;
      }
      // The token is tested first because sharedInstance() would otherwise build a new manager
      // after a reset. With a dead token neither the card nor the completion follows.
      if (platform::Liveness::alive(token)) sharedInstance().showForceUpdateAlertWithStoreUrl(storeUrl);
    });
  };
  // Moving the pointer out leaves ahead_ empty: an answer sent ahead serves one check, and the
  // next check sends a fresh request.
  auto ahead = std::move(ahead_);
  // If info changed since the request went out, the addresses differ and the old answer is not
  // used.
  if (!ahead || ahead->address != url->absoluteString()) {
    platform::httpClient().send(versionRequestTo(*url), std::move(handle));
    return;
  }
  // Gives back the answer if it is already there; otherwise handle is left to be called on
  // arrival. It is passed as a copy because the code below still needs it.
  auto answer = ahead->answer.takeOrWait(handle);
  if (!answer) return;
  // The answer came before the check, so the handler would run on the caller's thread; posting it
  // keeps the parsing off that thread.
  platform::backgroundQueue().post(
      [handle = std::move(handle), answer = std::move(*answer)]() mutable { handle(std::move(answer)); });
}

// Compares position by position as numbers, not as text: "1.9.3" against "1.10" is equal at 1,
// then 9 < 10, so installed is lower. The date is looked at only after that, and an unreadable one
// forces nothing.
bool VersionManager::isForceUpdateRequiredWithLocal(const std::string& local, const std::string& remote,
                                                    const std::string& forceStartDate,
                                                    std::chrono::system_clock::time_point now) {
  const auto installed = components(local), required = components(remote);
  bool lower = false;
  for (std::size_t i = 0; i < 3; ++i) {
    // Missing positions count as 0, so "2.1" equals "2.1.0"; a fourth position is not compared.
    const std::int64_t a = i < installed.size() ? server_answer::leadingInteger(installed[i]) : 0;
    const std::int64_t b = i < required.size() ? server_answer::leadingInteger(required[i]) : 0;
    if (a < b) {
      lower = true;
      break;
    }
    // The first difference settles it: 2.0.0 against 1.9.9 stops here, whatever the later
    // positions hold.
    if (a > b) return false;
  }
  if (!lower) return false;
  auto day = parseDay(forceStartDate);
  if (!day) {
    say("Invalid forceStartDate format: " + forceStartDate);
    return false;
  }
  const std::time_t start = std::mktime(&*day);  // 00:00 of that day in the local zone
  // mktime reports failure as -1.
  if (start == static_cast<std::time_t>(-1)) {
    say("Invalid forceStartDate format: " + forceStartDate);
    return false;
  }
  return now >= std::chrono::system_clock::from_time_t(start);
}

// Must run on the main queue, as it builds views. The pending address and the main screen are
// dealt with before the window test, so those two steps happen even when no card can be shown.
void VersionManager::showForceUpdateAlertWithStoreUrl(const std::optional<std::string>& storeUrl) {
  using namespace platform::ui;
  AppDelegate::shared().keepPendingAddressForGood();
  // The main screen made ahead never shows: its load stops, and nothing of it reaches the screen.
  AppDelegate::shared().discardMain();
  auto window = platform::application().firstWindow();
  if (!window || !window->isKeyWindow()) return;
  // The root's view covers the window, and the backends draw the root's
  // tree: on top of it, the layer is on top of everything in the window.
  std::shared_ptr<View> host = window;
  if (auto root = window->rootViewController()) host = root->view();
  // The update is the answer the launch image waited for.
  if (auto intro = std::dynamic_pointer_cast<IntroViewController>(window->rootViewController())) intro->startAnswered();

  const platform::Rect bounds = window->bounds();
  auto dim = std::make_shared<View>(bounds);
  dim->setBackgroundColor({0, 0, 0, 0.4});
  // Starts transparent; the animation at the end fades it in.
  dim->setAlpha(0);

  constexpr double cardWidth = 270, inset = 16;
  const double textWidth = cardWidth - 2 * inset;
  auto title = std::make_shared<Label>();
  title->setText("최신버전 업데이트");
  title->setFont({17, true});
  title->setTextColor({0, 0, 0, 1});
  title->setTextAlignment(TextAlignment::Center);
  title->setNumberOfLines(1);
  // Text, font and line count have to be set before measuring, as the height follows from them.
  const double titleTop = 24, titleHeight = title->heightThatFits(textWidth);
  title->setFrame({inset, titleTop, textWidth, titleHeight});

  auto message = std::make_shared<Label>();
  message->setText("더 나은 서비스를 위하여 앱의 업데이트가 필요합니다.");
  message->setFont({13, false});
  message->setTextColor({1.0 / 3, 1.0 / 3, 1.0 / 3, 1});  // dark gray
  message->setTextAlignment(TextAlignment::Center);
  message->setNumberOfLines(0);
  // The card is stacked from measured heights. With a title of 20 and a message of 32, the message
  // starts at 24 + 20 + 14 = 58, the separator at 58 + 32 + 20 = 110, the button at 110.5, and the
  // card is 154.5 high.
  const double messageTop = titleTop + titleHeight + 14, messageHeight = message->heightThatFits(textWidth);
  message->setFrame({inset, messageTop, textWidth, messageHeight});

  const double separatorTop = messageTop + messageHeight + 20;
  auto separator = std::make_shared<View>(platform::Rect{0, separatorTop, cardWidth, 0.5});
  separator->setBackgroundColor({0.85, 0.85, 0.85, 1});

  const double buttonTop = separatorTop + 0.5;
  auto button = std::make_shared<Button>(platform::Rect{0, buttonTop, cardWidth, 44});
  button->setTitle("확인", {16, false}, {0, 0, 0, 1});
  // The address travels on the button, where forceUpdateConfirmTapped reads it back.
  button->representedText = storeUrl;
  button->setTouchUpInside(liveness_.guard([this](Button& b) { forceUpdateConfirmTapped(b); }));

  const double cardHeight = buttonTop + 44;
  auto card = std::make_shared<View>(platform::Rect{(bounds.size.width - cardWidth) / 2,
                                                    (bounds.size.height - cardHeight) / 2, cardWidth, cardHeight});
  card->setBackgroundColor(platform::Color::white());
  card->layer().setCornerRadius(14);
  // It blocks the app: a screen reader finds a dialog, named and described by its texts, and nothing beneath it.
  card->setAccessibilityTraits(AccessibilityTrait::Modal);
  card->setAccessibilityLabel(title->text());
  card->setAccessibilityHint(message->text());
  // The order matters: showOpenFailure finds message, separator and button by their positions 1, 2
  // and 3.
  for (const auto& v : std::initializer_list<std::shared_ptr<View>>{title, message, separator, button})
    card->addSubview(v);
  dim->addSubview(card);
  host->addSubview(dim);
  // Kept so that showOpenFailure can find the card again, as the layer's first subview.
  forceUpdateOverlay = dim;
  const nlohmann::json address = storeUrl ? nlohmann::json(*storeUrl) : nlohmann::json(nullptr);
  animate(
      {.duration = 0.25}, [dim] { dim->setAlpha(1); },
      [address](bool finished) {
        if (finished) platform::trace().emit("forceUpdate", {{"phase", "shown"}, {"storeUrl", address}});
      });
}

void VersionManager::forceUpdateConfirmTapped(platform::ui::Button& button) {
  auto& app = platform::application();
  const auto address = button.representedText;
  if (address && !address->empty()) {
    // Encoded first, so that an address with blanks or non-ASCII letters can still parse.
    auto url = platform::URL::parse(percentEncodedForQuery(*address));
    // Only a web address leaves the app from here; any other ends it at once,
    // as one that does not form does.
    if (url && (url->scheme() == "https" || url->scheme() == "http")) {
      // The app ends only once the store is open: a desktop without a browser would otherwise leave the
      // user with nothing, so the card stays and says where to go.
      app.openURL(*url, platform::OutsideSchemes::WebOnly,
                  liveness_.guard([this, shown = url->absoluteString()](bool opened) {
                    if (opened) return platform::application().terminate(0);
                    showOpenFailure(shown);
                  }));
      return;
    }
  }
  // Reached with no address, an empty one, one that does not parse, or one that is not http or
  // https.
  app.terminate(0);
}

// Adds a note and the address to the card already on screen, then lays out everything below the
// message again. The views stay the same, so the button keeps its action and the user can try once
// more.
void VersionManager::showOpenFailure(const std::string& address) {
  using namespace platform::ui;
  say("could not open the store address: " + address);
  platform::trace().emit("forceUpdate", {{"phase", "openFailed"}, {"storeUrl", address}});
  auto dim = forceUpdateOverlay;
  if (!dim || dim->subviews().empty()) return;
  auto card = dim->subviews()[0];
  auto parts = card->subviews();
  // The card is built with four subviews; with fewer, the positions used below would not exist.
  if (parts.size() < 4) return;
  // A second failure finds the note already there: only the address may differ.
  std::shared_ptr<Label> note, shown;
  if (parts.size() >= 6) {
    note = std::dynamic_pointer_cast<Label>(parts[4]);
    shown = std::dynamic_pointer_cast<Label>(parts[5]);
  }
  if (!note || !shown) {
    note = std::make_shared<Label>();
    note->setText("스토어를 열 수 없습니다. 아래 주소를 브라우저에서 열어 주세요.");
    note->setFont({13, false});
    note->setTextColor({0.8, 0.1, 0.1, 1});
    note->setTextAlignment(TextAlignment::Center);
    note->setNumberOfLines(0);
    shown = std::make_shared<Label>();
    shown->setFont({12, false});
    shown->setTextColor({0, 0, 0, 1});
    shown->setTextAlignment(TextAlignment::Center);
    shown->setNumberOfLines(0);
    shown->setSelectable(true);
    card->addSubview(note);
    card->addSubview(shown);
  }
  // Set before the layout below, which measures this text.
  shown->setText(address);
  const auto& message = parts[1];
  const auto& separator = parts[2];
  const auto& button = parts[3];
  constexpr double inset = 16;
  const double textWidth = card->frame().size.width - 2 * inset;
  // Counted from the message, which does not move, so repeated failures do not push the card ever
  // longer. With the message ending at 90, a note of 32 and an address of 15, the note starts at
  // 102, the address at 140, the separator at 175, and the card becomes 219.5 high.
  const double noteTop = message->frame().origin.y + message->frame().size.height + 12;
  note->setFrame({inset, noteTop, textWidth, note->heightThatFits(textWidth)});
  const double addressTop = noteTop + note->frame().size.height + 6;
  shown->setFrame({inset, addressTop, textWidth, shown->heightThatFits(textWidth)});
  const double separatorTop = addressTop + shown->frame().size.height + 20;
  separator->setFrame({0, separatorTop, card->frame().size.width, 0.5});
  button->setFrame({0, separatorTop + 0.5, card->frame().size.width, 44});
  const double height = separatorTop + 0.5 + 44;
  const platform::Rect bounds = dim->bounds();
  // Centred again vertically for the new height; width and left edge stay.
  card->setFrame({card->frame().origin.x, (bounds.size.height - height) / 2, card->frame().size.width, height});
}

// Works on bytes, so a UTF-8 letter of several bytes becomes several groups: "é" turns into
// "%C3%A9". The text must come in unencoded, because '%' itself is not in the set and becomes
// "%25".
std::string percentEncodedForQuery(const std::string& text) {
  static const std::string allowed = "!$&'()*+,-./:;=?@_~";
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The 0x80 bound keeps out high bytes that isalnum may accept in some locales.
    if (std::isalnum(c) && c < 0x80) out += static_cast<char>(c);
    else if (allowed.find(static_cast<char>(c)) != std::string::npos) out += static_cast<char>(c);
    else {
      out += '%';
      // High four bits first, then the low four: a blank, 0x20, gives "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
