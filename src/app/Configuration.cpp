#include "app/Configuration.h"

#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/URL.h"

namespace {

struct Setting {
  const char* name;     // config-file key and flag without "--"
  const char* env;      // environment variable, or nullptr
  const char* arg;      // the flag's argument, for --help
  const char* help;
};

const Setting kSettings[] = {
    {"base-url", "MEROVA_BASE_URL", "URL", "store base address, an https origin (default https://127.0.0.1:8443)"},
    {"app-store-prefix", "MEROVA_APP_STORE_PREFIX", "URL", "App Store page prefix, ending in /app/"},
    {"push-service", "MEROVA_PUSH_SERVICE", "URL", "push-messaging service address (default: the store's /pushapi/v1)"},
    {"push-permission", "MEROVA_PUSH_PERMISSION", "ask|allow|deny", "how the notification prompt is answered (default ask)"},
    {"push-gateway", "MEROVA_PUSH_GATEWAY", "HOST:PORT", "MQTT broker for pushes, over TLS (default 127.0.0.1:8883)"},
    {"trust-cert", "MEROVA_TRUST_CERT", "FILE", "PEM certificate pinned for the store's host (a store with its own certificate)"},
    {"container", "MEROVA_CONTAINER", "DIR", "the installation's folder (default $XDG_DATA_HOME/merova-shop)"},
    {"keychain-dir", "MEROVA_KEYCHAIN_DIR", "DIR", "the keychain's folder, outlives the container (default $XDG_DATA_HOME/merova-keychain)"},
    {"screen", "MEROVA_SCREEN", "WxH", "phone screen size in points (default 375x667)"},
    {"safe-area", "MEROVA_SAFE_AREA", "T,L,B,R", "safe-area insets in points (default 20,0,0,0)"},
    {"os-version", "MEROVA_OS_VERSION", "VERSION", "the phone OS version reported (default 16.0)"},
    {"resources", "MEROVA_RESOURCES", "DIR", "the bundle folder with Info.plist and images"},
    {"trace", "MEROVA_TRACE", "FILE", "write one JSON line per observable event (docs/trace.md)"},
    {"quit-after-load", nullptr, "[SECONDS]", "terminate normally SECONDS (default 0) after the start page has loaded"},
    {"screenshot", nullptr, "FILE", "write a PNG of the window just before terminating"},
};

const Setting* findSetting(const std::string& name) {
  for (const auto& s : kSettings)
    if (name == s.name) return &s;
  return nullptr;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool parsePositive(const std::string& text, double& out, double max) {
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && out >= 0 && out <= max;
}

// Applies one value; "" on success, else what is wrong with it.
std::string apply(AppConfiguration& c, const std::string& name, const std::string& value) {
  auto& p = c.platform;
  if (name == "base-url") {
    std::string v = value;
    while (!v.empty() && v.back() == '/') v.pop_back();
    auto url = platform::URL::parse(v);
    if (!url || url->scheme() != "https" || url->host().empty() || url->hasUserInfo() || !url->path().empty() ||
        url->query() || v.find('#') != std::string::npos)
      return "must be an https origin such as https://shop.example:443, got \"" + value + "\"";
    c.site.baseUrl = v;
  } else if (name == "app-store-prefix") {
    auto url = platform::URL::parse(value);
    if (!url || url->scheme() != "https") return "must be an https address, got \"" + value + "\"";
    c.site.appStorePrefix = value;
  } else if (name == "push-service") {
    auto url = platform::URL::parse(value);
    if (!url || url->scheme() != "https" || url->host().empty() || url->hasUserInfo())
      return "must be an https address, got \"" + value + "\"";
    c.pushServiceUrl = value;
    while (!c.pushServiceUrl.empty() && c.pushServiceUrl.back() == '/') c.pushServiceUrl.pop_back();
  } else if (name == "push-permission") {
    if (value == "ask")
      p.pushPermissionAllowed.reset();
    else if (value == "allow" || value == "deny")
      p.pushPermissionAllowed = value == "allow";
    else
      return "must be ask, allow or deny, got \"" + value + "\"";
  } else if (name == "push-gateway") {
    const auto colon = value.rfind(':');
    double port = 0;
    if (colon == std::string::npos || colon == 0 || !parsePositive(value.substr(colon + 1), port, 65535) || port < 1 ||
        port != static_cast<int>(port))
      return "must be HOST:PORT, such as 127.0.0.1:8883, got \"" + value + "\"";
    p.pushGatewayHost = value.substr(0, colon);
    p.pushGatewayPort = static_cast<int>(port);
  } else if (name == "trust-cert") {
    p.trustedCertificate = value;
  } else if (name == "container") {
    if (value.empty()) return "must name a folder";
    p.containerDir = value;
  } else if (name == "keychain-dir") {
    if (value.empty()) return "must name a folder";
    p.keychainDir = value;
  } else if (name == "screen") {
    double w = 0, h = 0;
    const auto x = value.find('x');
    if (x == std::string::npos || !parsePositive(value.substr(0, x), w, 4096) ||
        !parsePositive(value.substr(x + 1), h, 4096) || w < 1 || h < 1)
      return "must be WIDTHxHEIGHT in points, such as 375x667, got \"" + value + "\"";
    p.profile.screen = {w, h};
  } else if (name == "safe-area") {
    double v[4];
    std::stringstream in(value);
    std::string part;
    int n = 0;
    while (std::getline(in, part, ',') && n < 4)
      if (!parsePositive(trim(part), v[n++], 1000)) return "must be four numbers TOP,LEFT,BOTTOM,RIGHT";
    if (n != 4 || std::getline(in, part)) return "must be four numbers TOP,LEFT,BOTTOM,RIGHT";
    p.profile.safeArea = {v[0], v[1], v[2], v[3]};
  } else if (name == "os-version") {
    if (value.empty()) return "must not be empty";
    p.profile.osVersion = value;
  } else if (name == "resources") {
    p.resourcesDir = value;
  } else if (name == "trace") {
    p.traceFile = value;
  } else if (name == "quit-after-load") {
    double s = 0;
    if (!value.empty() && !parsePositive(value, s, 3600)) return "must be a number of seconds, got \"" + value + "\"";
    p.quitAfterLoad = s;
  } else if (name == "screenshot") {
    p.screenshotFile = value;
  }
  return "";
}

std::string envOr(const ConfigurationSources& s, const std::string& name, const std::string& fallback) {
  auto it = s.env.find(name);
  return it != s.env.end() && !it->second.empty() ? it->second : fallback;
}

}  // namespace

ConfigurationOutcome parseConfiguration(const ConfigurationSources& sources) {
  ConfigurationOutcome out;
  AppConfiguration& c = out.configuration;
  auto fail = [&out](std::string message) {
    out.kind = ConfigurationOutcome::Kind::Error;
    out.message = std::move(message);
    return out;
  };

  const std::string home = envOr(sources, "HOME", "/tmp");
  const std::string dataHome = envOr(sources, "XDG_DATA_HOME", home + "/.local/share");
  const std::string configHome = envOr(sources, "XDG_CONFIG_HOME", home + "/.config");
  c.platform.containerDir = dataHome + "/merova-shop";
  c.platform.keychainDir = dataHome + "/merova-keychain";
  c.platform.resourcesDir = sources.resourcesDir;

  // Flags are read first only to find --config, --help and --version.
  std::vector<std::pair<std::string, std::string>> flags;
  std::string configPath = configHome + "/merova-shop/config.ini";
  bool configNamed = false;
  for (size_t i = 0; i < sources.args.size(); ++i) {
    const std::string& a = sources.args[i];
    if (a == "--help" || a == "-h") {
      out.kind = ConfigurationOutcome::Kind::Help;
      return out;
    }
    if (a == "--version") {
      out.kind = ConfigurationOutcome::Kind::Version;
      return out;
    }
    if (a.rfind("--", 0) != 0) return fail("unexpected argument \"" + a + "\" (see --help)");
    std::string name = a.substr(2), value;
    bool hasValue = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "config") {
      if (!hasValue) {
        if (i + 1 >= sources.args.size()) return fail("--config needs FILE");
        value = sources.args[++i];
      }
      configPath = value;
      configNamed = true;
      continue;
    }
    const Setting* s = findSetting(name);
    if (!s) return fail("unknown option --" + name + " (see --help)");
    const bool optionalValue = name == "quit-after-load";
    if (!hasValue && !optionalValue) {
      if (i + 1 >= sources.args.size()) return fail("--" + name + " needs " + s->arg);
      value = sources.args[++i];
    }
    flags.emplace_back(name, value);
  }

  if (auto text = sources.readFile ? sources.readFile(configPath) : std::nullopt) {
    c.configFile = configPath;
    std::stringstream lines(*text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
      line = trim(line);
      if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
      const auto eq = line.find('=');
      const std::string key = eq == std::string::npos ? line : trim(line.substr(0, eq));
      const Setting* s = findSetting(key);
      if (eq == std::string::npos || !s || !s->env)
        return fail(configPath + ":" + std::to_string(n) + ": unknown setting \"" + key + "\"");
      if (auto e = apply(c, key, trim(line.substr(eq + 1))); !e.empty())
        return fail(configPath + ":" + std::to_string(n) + ": " + key + " " + e);
    }
  } else if (configNamed) {
    return fail("cannot read the config file " + configPath);
  }

  for (const auto& s : kSettings) {
    if (!s.env) continue;
    auto it = sources.env.find(s.env);
    if (it == sources.env.end()) continue;
    if (auto e = apply(c, s.name, it->second); !e.empty()) return fail(std::string(s.env) + " " + e);
  }
  for (const auto& [name, value] : flags)
    if (auto e = apply(c, name, value); !e.empty()) return fail("--" + name + " " + e);

  // The pinned certificate is trusted for the store's host only.
  c.platform.trustedHost = platform::URL::parse(c.site.baseUrl)->host();
  c.platform.singleInstance = c.platform.containerDir == dataHome + "/merova-shop";
  return out;
}

std::string helpText() {
  std::string out =
      "Usage: merova-shop [OPTION]...\n"
      "The Merova duty-free shop app: the store's mobile site in a phone-sized window.\n\n"
      "Options (each also a key of the config file, $XDG_CONFIG_HOME/merova-shop/config.ini,\n"
      "as \"key = value\"; the environment overrides the file, flags override both):\n";
  for (const auto& s : kSettings) {
    std::string flag = std::string("  --") + s.name + (s.arg[0] == '[' ? "[=" + std::string(s.arg + 1) : std::string(" ") + s.arg);
    if (flag.size() < 34) flag.resize(34, ' ');
    else flag += "\n" + std::string(34, ' ');
    out += flag + s.help + (s.env ? std::string(" [") + s.env + "]" : std::string()) + "\n";
  }
  out +=
      "  --config FILE                   read this config file instead of the default\n"
      "  --help                          show this help and exit\n"
      "  --version                       show the app's version and exit\n";
  return out;
}
