#include "app/Configuration.h"

#include <cstdlib>
#include <filesystem>

#include "app/AppSettings.h"
#include "platform/URL.h"

namespace {

// The flags of `args` that belong to the installation (those a config file
// could hold, and the file itself), each with its value.
std::vector<std::string> installationArguments(const platform::settings::Registry& settings,
                                               const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;  // addresses only from here
    if (arg.rfind("--", 0) != 0) continue;
    const std::size_t equals = arg.find('=');
    const platform::settings::Setting* s = settings.find(std::string_view(arg).substr(0, equals));
    if (!s) continue;
    const bool joined = equals != std::string::npos;
    const bool valueFollows = !joined && s->takes == platform::settings::Takes::Value && i + 1 < args.size();
    if (s->inConfigFile || s->flag == "--config") {
      kept.push_back(arg);
      if (valueFollows) kept.push_back(args[i + 1]);
    }
    if (valueFollows) ++i;
  }
  return kept;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

}  // namespace

ConfigurationOutcome parseConfiguration(const ConfigurationSources& sources,
                                        const std::function<void(platform::settings::Registry&)>& more) {
  const std::string home = envOr("HOME", "/tmp");
  const std::string dataHome = envOr("XDG_DATA_HOME", home + "/.local/share");
  const std::string configHome = envOr("XDG_CONFIG_HOME", home + "/.config");
  const FolderDefaults defaults{dataHome + "/merova-shop", dataHome + "/merova-keychain", sources.resourcesDir,
                                configHome + "/merova-shop/config.ini"};

  ConfigurationOutcome out;
  AppConfiguration& c = out.configuration;
  platform::settings::Registry settings = appSettings(c, defaults);
  if (more) more(settings);
  const platform::settings::Outcome read = platform::settings::read(settings, appProgram(), sources.args);
  out.kind = read.kind;
  out.message = read.message;
  if (read.kind != ConfigurationOutcome::Kind::Run) return out;

  auto& p = c.platform;
  p.installationArguments = installationArguments(settings, sources.args);
  c.configFile = read.configFile;
  // The pinned certificate is trusted for the store's host only.
  p.trustedHost = platform::URL::parse(c.site.baseUrl)->host();
  // The store's push-messaging service is also the gateway that takes the device's broker credential.
  if (p.pushCredentialUrl.empty()) {
    const std::string service = c.pushServiceUrl.empty() ? c.site.baseUrl + "/pushapi/v1" : c.pushServiceUrl;
    p.pushCredentialUrl = service + "/broker-credential";
  }
  // One instance per installation, each under an id of its own.
  p.singleInstance = true;
  p.applicationId = platform::applicationIdFor(std::filesystem::absolute(p.containerDir).lexically_normal().string(),
                                               p.containerDir == defaults.container);
  return out;
}
