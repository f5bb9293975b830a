/*
 * Turns the program's arguments, environment variables and an optional INI file into one outcome:
 * a filled configuration, a help text, a version request or an error line. Values from the sources
 * land as plain text in a Values object that the CLI11 options are bound to, with validators
 * judging that text. Arguments and environment are parsed first because they decide which file to
 * read; the file then goes through the same options. Conversion comes last and reuses the parse
 * helpers the validators called, which is why their results are dereferenced there without a test.
 */
#include "app/Configuration.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <tuple>

#include "platform/URL.h"

namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// Sections only group keys for the reader's eye: every key is a setting of
// the one program, whichever section it stands in.
class FlatIni : public CLI::ConfigINI {
 public:
  // A value is one string, commas and spaces included: each setting splits its own.
  FlatIni() { arrayBounds('\n', '\n'); }
  std::vector<CLI::ConfigItem> from_config(std::istream& input) const override {
    std::vector<CLI::ConfigItem> flat;
    for (auto& item : CLI::ConfigINI::from_config(input)) {
      // With the section names gone these markers would be taken for keys and reported as unknown
      // settings, so they are dropped.
      if (item.name == "++" || item.name == "--") continue;  // section open and close
      // CLI11 reads a parent as the name of a subcommand. With the list emptied, push-gateway
      // under a [push] heading reaches the same option as one at the top of the file.
      item.parents.clear();
      flat.push_back(std::move(item));
    }
    return flat;
  }
};

// A value is used whole later (paths, addresses), so nothing in it may hide
// from a check on the text before it: no NUL, newline, escape or DEL.
std::string controlCharacterError(std::string& value) {
  // Read as unsigned so that UTF-8 bytes, 0x80 and above, do not turn negative where char is
  // signed and get refused as control characters.
  for (const unsigned char c : value)
    if (c < 0x20 || c == 0x7f) return "must not contain control characters";
  return "";
}

// Accepts 1 to 12 characters that strtod consumes to the end, with a value from 0 to max
// inclusive. "10s" fails because end stops at the "s". out may be overwritten even when the result
// is false.
bool parseNumber(const std::string& text, double max, double& out) {
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && out >= 0 && out <= max;
}

// Splits at the first x: "375x667" gives 375 and 667, while "375x" fails on its empty second half.
// Both sides must lie from 1 to 4096.
std::optional<platform::Size> parseScreen(const std::string& value) {
  const auto x = value.find('x');
  double w = 0, h = 0;
  if (x == std::string::npos || !parseNumber(value.substr(0, x), 4096, w) ||
      !parseNumber(value.substr(x + 1), 4096, h) || w < 1 || h < 1)
    return std::nullopt;
  return platform::Size{w, h};
}

// Each part may be 0 to 1000, with spaces around it ignored: "20, 0, 0, 0" becomes an inset of 20
// at the top and 0 elsewhere.
std::optional<platform::EdgeInsets> parseSafeArea(const std::string& value) {
  double v[4];
  std::stringstream in(value);
  std::string part;
  int n = 0;
  while (std::getline(in, part, ',')) {
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
    // n == 4 is tested before v[n++] is evaluated, so a fifth part is refused without writing past
    // the array.
    if (n == 4 || !parseNumber(part, 1000, v[n++])) return std::nullopt;
  }
  if (n != 4) return std::nullopt;
  return platform::EdgeInsets{v[0], v[1], v[2], v[3]};
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), compared in lower case.
std::optional<std::vector<std::string>> parseSchemes(const std::string& value) {
  // Empty input has no parts and gives an empty list, which is valid; an empty item between two
  // commas is an error.
  std::vector<std::string> out;
  std::stringstream in(value);
  for (std::string s; std::getline(in, s, ',');) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
    for (char& c : s) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    out.push_back(s);
  }
  return out;
}

std::string withoutTrailingSlashes(std::string v) {
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

// The store's base address, an origin; a trailing slash is dropped later.
std::string baseUrlError(std::string& value) {
  // Checked in the form that is stored later, so a trailing slash does not count as a path.
  const std::string v = withoutTrailingSlashes(value);
  auto url = platform::URL::parse(v);
  if (!url || url->scheme() != "https" || url->host().empty() || url->hasUserInfo() || !url->path().empty() ||
      url->query() || v.find('#') != std::string::npos)
    return "must be an https origin such as https://shop.example:443, got \"" + value + "\"";
  // Port 0 would be accepted by the parser and then load nothing.
  if (url->port() && (*url->port() < 1 || *url->port() > 65535))
    return "must have a port from 1 to 65535, got \"" + value + "\"";
  return "";
}

// CLI11 takes an empty string from a validator as acceptance and any other as the error text.
CLI::Validator check(std::function<std::string(std::string&)> f) { return CLI::Validator(std::move(f), ""); }

// Reads the config file without ever blocking: opened non-blocking, then
// only a regular file of bounded size is read. nullopt: there is none.
std::optional<std::string> readConfigFile(const std::string& path, bool named, std::string& error) {
  // O_NONBLOCK makes opening a FIFO without a writer return at once, and O_NOCTTY keeps a terminal
  // device from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A missing file is fine at the default place but an error when the user named it. Other
    // failures, such as denied permission, are errors in both cases.
    if (errno == ENOENT && !named) return std::nullopt;
    error = "cannot read the config file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  struct stat st {};
  // The open descriptor is examined, not the path, so the file judged here is the one read below
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    error = "cannot read the config file " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "the config file " + path + " is not a regular file";
  } else if (static_cast<std::size_t>(st.st_size) > kMaxConfigFileBytes) {
    error = "the config file " + path + " is larger than " + std::to_string(kMaxConfigFileBytes) + " bytes";
  } else {
    char buffer[4096];
    for (;;) {
      // One call may return fewer bytes than asked, so reading goes on until 0 marks the end. An
      // interrupting signal is no failure.
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = "cannot read the config file " + path + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > kMaxConfigFileBytes) {  // it grew while we read
        error = "the config file " + path + " is larger than " + std::to_string(kMaxConfigFileBytes) + " bytes";
        break;
      }
    }
  }
  ::close(fd);
  // error doubles as the failure flag, so the caller must pass it in empty. An empty file gives an
  // empty string, not nullopt.
  if (!error.empty()) return std::nullopt;
  return text;
}

std::optional<std::pair<std::string, int>> parseHostPort(const std::string& value) {
  const auto colon = value.rfind(':');
  double port = 0;
  if (colon == std::string::npos || colon == 0 || !parseNumber(value.substr(colon + 1), 65535, port) || port < 1 ||
      port != static_cast<int>(port))
    return std::nullopt;
  // A host name or address, not an address with a scheme or a path ("mqtts://host:8883").
  const std::string host = value.substr(0, colon);
  if (host.find_first_of("/?#@ \t") != std::string::npos) return std::nullopt;
  return std::make_pair(host, static_cast<int>(port));
}

// The values as text, as the sources gave them; converted once all are read.
struct Values {
  // A field left empty here is either filled by parseConfiguration before the options are declared
  // or stays empty until a source sets it. Defaults must be valid as they stand, because the
  // validators do not run on them.
  std::string baseUrl, appStorePrefix, trustCert, container, keychain,
      screen = "375x667", safeArea = "20,0,0,0", osVersion = "16.0", resources, trace, screenshot, config,
      outsideSchemes = "rororudovorov,vivoduzavor", pushService, pushGateway = "127.0.0.1:8883",
      pushPermission = "ask", appleIDProvider = platform::PlatformOptions{}.appleIDProvider,
      appleIDClient = platform::PlatformOptions{}.appleIDClientId, appleIDTimeout = "300";
  std::string quitAfterLoad;
  std::string startupTimeout = "10", splashDownloadTimeout = "10";
  std::vector<std::string> addresses;
  bool dbusService = false;
};

// Binds the options to v by reference, so v must outlive the parsing. It must also hold its
// defaults before this call, since the help text copies them here.
void declare(CLI::App& app, Values& v) {
  auto add = [&](const char* flag, std::string& into, const char* type, const char* env, const char* help) {
    CLI::Option* o = app.add_option(flag, into, help)->type_name(type)->check(check(controlCharacterError));
    if (env) o->envname(env);
    if (!into.empty()) o->default_str(into);
    return o;
  };
  add("--base-url", v.baseUrl, "URL", "MEROVA_BASE_URL", "store base address, an https origin")
      ->check(check(baseUrlError));
  add("--app-store-prefix", v.appStorePrefix, "URL", "MEROVA_APP_STORE_PREFIX",
      "App Store page prefix, ending in /app/")
      ->check(check([](std::string& s) -> std::string {
        auto url = platform::URL::parse(s);
        return url && url->scheme() == "https" ? "" : "must be an https address, got \"" + s + "\"";
      }));
  add("--trust-cert", v.trustCert, "FILE", "MEROVA_TRUST_CERT",
      "PEM certificate pinned for the store's host (a store with its own certificate)");
  auto folder = [](std::string& s) -> std::string { return s.empty() ? "must name a folder" : ""; };
  add("--container", v.container, "DIR", "MEROVA_CONTAINER", "the installation's folder")->check(check(folder));
  add("--keychain-dir", v.keychain, "DIR", "MEROVA_KEYCHAIN_DIR", "the keychain's folder, outlives the container")
      ->check(check(folder));
  add("--screen", v.screen, "WxH", "MEROVA_SCREEN", "phone screen size in points")
      ->check(check([](std::string& s) -> std::string {
        return parseScreen(s) ? "" : "must be WIDTHxHEIGHT in points, such as 375x667, got \"" + s + "\"";
      }));
  add("--safe-area", v.safeArea, "T,L,B,R", "MEROVA_SAFE_AREA", "safe-area insets in points")
      ->check(check([](std::string& s) -> std::string {
        return parseSafeArea(s) ? "" : "must be four numbers TOP,LEFT,BOTTOM,RIGHT";
      }));
  add("--os-version", v.osVersion, "VERSION", "MEROVA_OS_VERSION", "the phone OS version reported")
      ->check(check([](std::string& s) -> std::string { return s.empty() ? "must not be empty" : ""; }));
  add("--resources", v.resources, "DIR", "MEROVA_RESOURCES", "the bundle folder with Info.plist and images");
  add("--trace", v.trace, "FILE", "MEROVA_TRACE", "write one JSON line per observable event (docs/trace.md)");
  add("--outside-schemes", v.outsideSchemes, "LIST", "MEROVA_OUTSIDE_SCHEMES",
      "schemes besides http(s), mailto and tel that store pages may open outside, comma-separated")
      ->check(check([](std::string& s) -> std::string {
        return parseSchemes(s) ? "" : "must be a comma-separated list of URL schemes, got \"" + s + "\"";
      }));
  add("--push-service", v.pushService, "URL", "MEROVA_PUSH_SERVICE",
      "push-messaging service address (default: the store's own, under /pushapi/v1)")
      ->check(check([](std::string& s) -> std::string {
        auto url = platform::URL::parse(s);
        return url && url->scheme() == "https" && !url->host().empty() && !url->hasUserInfo()
                   ? ""
                   : "must be an https address, got \"" + s + "\"";
      }));
  add("--push-gateway", v.pushGateway, "HOST:PORT", "MEROVA_PUSH_GATEWAY", "MQTT broker for pushes, always over TLS")
      ->check(check([](std::string& s) -> std::string {
        return parseHostPort(s) ? "" : "must be HOST:PORT, such as 127.0.0.1:8883, got \"" + s + "\"";
      }));
  add("--push-permission", v.pushPermission, "ask|allow|deny", "MEROVA_PUSH_PERMISSION",
      "how the notification prompt is answered: ask the user once, or answer it unseen")
      ->check(CLI::IsMember({"ask", "allow", "deny"}));
  add("--apple-id-provider", v.appleIDProvider, "URL", "MEROVA_APPLE_ID_PROVIDER",
      "OpenID Connect provider of the Apple ID sign-in (its issuer), an https address")
      ->check(check([](std::string& s) -> std::string {
        auto url = platform::URL::parse(s);
        return url && url->scheme() == "https" && !url->host().empty() && !url->hasUserInfo() && !url->query() &&
                       s.find('#') == std::string::npos
                   ? ""
                   : "must be an https address without query, such as https://appleid.apple.com, got \"" + s + "\"";
      }));
  add("--apple-id-client", v.appleIDClient, "ID", "MEROVA_APPLE_ID_CLIENT",
      "client id the sign-in provider knows the app by")
      ->check(check([](std::string& s) -> std::string { return s.empty() ? "must not be empty" : ""; }));
  // Shared by three time limits: above 0 and up to 600, fractions allowed, so "0.5" passes and "0"
  // fails.
  auto positiveSeconds = [](std::string& s) -> std::string {
    double value = 0;
    return parseNumber(s, 600, value) && value > 0 ? "" : "must be a number of seconds above 0, got \"" + s + "\"";
  };
  add("--startup-timeout", v.startupTimeout, "SECONDS", "MEROVA_STARTUP_TIMEOUT",
      "how long the start waits for each of the store's splash and version answers")
      ->check(check(positiveSeconds));
  add("--splash-download-timeout", v.splashDownloadTimeout, "SECONDS", "MEROVA_SPLASH_DOWNLOAD_TIMEOUT",
      "how long the start waits for new splash artwork")
      ->check(check(positiveSeconds));
  add("--apple-id-timeout", v.appleIDTimeout, "SECONDS", "MEROVA_APPLE_ID_TIMEOUT",
      "how long a sign-in window may stay open before the sign-in fails")
      ->check(check(positiveSeconds));
  // For scripts: these belong to one run, not to an installation's file.
  add("--quit-after-load", v.quitAfterLoad, "[=SECONDS]", nullptr,
      "terminate normally SECONDS (default 0) after the start page has loaded; exit 1 when it fails to load")
      ->expected(0, 1)
      ->configurable(false)
      ->check(check([](std::string& s) -> std::string {
        double seconds = 0;
        return s.empty() || parseNumber(s, 3600, seconds) ? "" : "must be a number of seconds, got \"" + s + "\"";
      }));
  add("--screenshot", v.screenshot, "FILE", nullptr, "write a PNG of the window just before terminating")
      ->configurable(false);
  add("--config", v.config, "FILE", nullptr, "the config file")->configurable(false);
  // How the desktop's D-Bus service file starts the app; not for people.
  app.add_flag("--gapplication-service", v.dbusService)->group("")->configurable(false);
  app.add_option("address", v.addresses,
                 "addresses to open (merovaostan://...); they go to the running instance if there is one")
      ->type_name("ADDRESS")
      ->configurable(false)
      ->check(check(controlCharacterError))
      ->check(check([](std::string& s) -> std::string {
        auto url = platform::URL::parse(s);
        return url && !url->scheme().empty() ? "" : "must be an absolute address, got \"" + s + "\"";
      }));
}

}  // namespace

// Works in two passes over one CLI::App and converts at the end. Help, version and errors return
// early, leaving configuration at its defaults, apart from configFile when the fault lies in the
// file's content.
ConfigurationOutcome parseConfiguration(const ConfigurationSources& sources) {
  ConfigurationOutcome out;
  auto fail = [&out](std::string message) {
    out.kind = ConfigurationOutcome::Kind::Error;
    out.message = std::move(message);
    return out;
  };

  // With HOME=/home/ann and neither XDG variable set, the container is
  // /home/ann/.local/share/merova-shop and the config file
  // /home/ann/.config/merova-shop/config.ini.
  const std::string home = envOr("HOME", "/tmp");
  const std::string dataHome = envOr("XDG_DATA_HOME", home + "/.local/share");
  const std::string configHome = envOr("XDG_CONFIG_HOME", home + "/.config");
  const std::string defaultContainer = dataHome + "/merova-shop";

  Values v;
  v.baseUrl = SiteSettings{}.baseUrl;
  v.appStorePrefix = SiteSettings{}.appStorePrefix;
  v.container = defaultContainer;
  // Beside the container and not in it, so deleting the installation's folder leaves the keychain.
  v.keychain = dataHome + "/merova-keychain";
  v.resources = sources.resourcesDir;
  v.config = configHome + "/merova-shop/config.ini";

  CLI::App app("The Merova duty-free shop app: the store's mobile site in a phone-sized window.", "merova-shop");
  app.footer(
      "Each setting with a variable is also a key of the config file (\"key = value\"). The environment\n"
      "overrides the file, flags override both.");
  app.config_formatter(std::make_shared<FlatIni>());
  // Unknown keys are collected and then named in our own words.
  app.allow_config_extras(CLI::config_extras_mode::capture);
  bool version = false;
  app.add_flag("--version", version, "show the app's version and exit");
  declare(app, v);

  // Flags and the environment first: they name the config file, and what
  // they set is never overridden by it.
  std::string configError;
  bool configNamed = false;
  try {
    // CLI11's vector overload of parse expects the arguments last one first, hence the reverse
    // iterators.
    std::vector<std::string> args(sources.args.rbegin(), sources.args.rend());
    app.parse(std::move(args));
    // Answered before the config file is opened, so --version works even when that file is broken.
    if (version) {
      out.kind = ConfigurationOutcome::Kind::Version;
      return out;
    }
    // --config has no environment variable, so a count above zero means the flag was given and the
    // file must exist.
    configNamed = app.count("--config") > 0;
    std::optional<std::string> text = readConfigFile(v.config, configNamed, configError);
    if (!configError.empty()) return fail(configError);
    if (text) {
      out.configuration.configFile = v.config;
      std::istringstream in(*text);
      // Caught here and not by the outer handler, so that the message names the file instead of
      // pointing to --help.
      try {
        app.parse_from_stream(in);
      } catch (const CLI::ParseError& e) {
        // In capture mode unknown keys end up in remaining(), and the first is named. When there
        // are none, the fault is in a value or the syntax and CLI11's own text is used.
        if (!app.remaining().empty()) return fail(v.config + ": unknown setting \"" + app.remaining().front() + "\"");
        return fail(v.config + ": " + e.what());
      }
    }
  } catch (const CLI::CallForHelp&) {
    out.kind = ConfigurationOutcome::Kind::Help;
    out.message = app.help();
    return out;
  } catch (const CLI::ParseError& e) {
    return fail(std::string(e.what()) + " (see --help)");
  }

  AppConfiguration& c = out.configuration;
  auto& p = c.platform;
  c.site.baseUrl = withoutTrailingSlashes(v.baseUrl);
  c.site.appStorePrefix = v.appStorePrefix;
  // The maxima here repeat those of the validators in declare; change both together, so that a
  // text accepted there also converts here.
  parseNumber(v.startupTimeout, 600, c.site.startupRequestTimeout);
  parseNumber(v.splashDownloadTimeout, 600, c.site.splashDownloadTimeout);
  p.trustedCertificate = v.trustCert;
  p.containerDir = v.container;
  p.keychainDir = v.keychain;
  p.profile.screen = *parseScreen(v.screen);
  p.profile.safeArea = *parseSafeArea(v.safeArea);
  p.profile.osVersion = v.osVersion;
  p.resourcesDir = v.resources;
  p.traceFile = v.trace;
  p.outsideOpenSchemes = *parseSchemes(v.outsideSchemes);
  // The flag alone means 0 seconds. The count is needed because the text is empty both then and
  // when the flag is missing.
  if (app.count("--quit-after-load")) {
    double seconds = 0;
    if (!v.quitAfterLoad.empty()) parseNumber(v.quitAfterLoad, 3600, seconds);
    p.quitAfterLoad = seconds;
  }
  p.screenshotFile = v.screenshot;
  c.pushServiceUrl = withoutTrailingSlashes(v.pushService);
  std::tie(p.pushGatewayHost, p.pushGatewayPort) = *parseHostPort(v.pushGateway);
  // "ask" leaves the platform option as it was; "allow" stores true and "deny" false.
  if (v.pushPermission != "ask") p.pushPermissionAllowed = v.pushPermission == "allow";
  p.appleIDProvider = withoutTrailingSlashes(v.appleIDProvider);
  p.appleIDClientId = v.appleIDClient;
  parseNumber(v.appleIDTimeout, 600, p.appleIDTimeout);
  c.addresses = v.addresses;
  p.dbusService = v.dbusService;
  // The pinned certificate is trusted for the store's host only.
  p.trustedHost = platform::URL::parse(c.site.baseUrl)->host();
  // One instance per installation, each under an id of its own.
  p.singleInstance = true;
  // Made absolute and normalised so that data and ./data, given from one working directory, yield
  // the same id. Symbolic links are not followed.
  p.applicationId = platform::applicationIdFor(
      std::filesystem::absolute(p.containerDir).lexically_normal().string(), p.containerDir == defaultContainer);
  return out;
}
