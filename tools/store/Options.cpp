/*
 * Declares the store's settings once, as a registry whose entries carry the flag, variable, help
 * text, check and target field, and lets the shared settings reader do the work. Parsing and the
 * usage text both go through that same registry, so a setting added there reaches both. The reader
 * writes into an Options object through references held by the registry, and its outcome is then
 * turned into a ParsedOptions.
 */
#include "Options.h"

#include <glib.h>

#include "RequestLog.h"
#include "platform/settings/Fills.h"
#include "platform/settings/Reader.h"

namespace merova::store {

namespace {

using platform::settings::parseNumber;

// Text that is not a number and a number above max both come back as nullopt, so callers need a
// single test.
template <typename Number>
std::optional<Number> parseAtMost(const std::string& text, Number max) {
  const auto value = parseNumber<Number>(text);
  return value && *value <= max ? value : std::nullopt;
}

// An empty result means the port is valid. Zero passes, as it asks for a free port.
std::string portError(const std::string& value) {
  return parseAtMost<unsigned>(value, 65535) ? "" : "invalid port '" + value + "' (expected 0-65535)";
}

// Every setting of the store, each filling its field of `options`.
platform::settings::Registry storeSettings(Options& options) {
  // The fill callbacks keep references to options, so the object must outlive the registry and any
  // read that uses it.
  platform::settings::Registry r;
  // The fill dereferences the parsed number without a test and narrows it to 16 bits. Both rest on
  // portError having accepted the same text first, which bounds it to 65535.
  r.add({.flag = "--port",
         .variable = "MEROVA_STORE_PORT",
         .type = "N",
         .defaultValue = std::to_string(kDefaultPort),
         .help = "TCP port to listen on; 0 picks a free one",
         .check = portError,
         .fill = [&options](const std::string& v) {
           options.port = static_cast<std::uint16_t>(*parseNumber<unsigned>(v));
         }});
  r.add({.flag = "--data-dir",
         .variable = "MEROVA_STORE_DATA_DIR",
         .type = "DIR",
         .help = "where store-cert.pem and store-key.pem are kept; created (mode 0700) if missing, and "
                 "the pair is generated on first start (default $XDG_DATA_HOME/merova-store, i.e. "
                 "~/.local/share/merova-store)",
         .check = [](const std::string& v) -> std::string { return v.empty() ? "needs a non-empty value" : ""; },
         .fill = platform::settings::into(options.dataDir)});
  // The check refuses 0 as well as anything over ten million, so the log always has room for at
  // least one request.
  r.add({.flag = "--log-limit",
         .variable = "MEROVA_STORE_LOG_LIMIT",
         .type = "N",
         .defaultValue = std::to_string(kDefaultLogLimit),
         .help = "how many of the latest requests GET /admin/requests keeps",
         .check = [](const std::string& v) -> std::string {
           const auto limit = parseAtMost<std::size_t>(v, 10'000'000);
           return limit && *limit > 0 ? "" : "invalid log limit '" + v + "' (expected 1-10000000)";
         },
         .fill = platform::settings::intoNumber(options.logLimit)});
  // Has no default value, unlike --port, because not giving it means no broker, while 0 means a
  // broker on a free port. The fill leans on portError just as --port does.
  r.add({.flag = "--broker-port",
         .variable = "MEROVA_STORE_BROKER_PORT",
         .type = "N",
         .help = "start a mosquitto broker for pushes (TLS with the store's certificate) on this port; 0 picks a "
                 "free one; none when not given",
         .check = portError,
         .fill = [&options](const std::string& v) {
           options.brokerPort = static_cast<std::uint16_t>(*parseNumber<unsigned>(v));
         }});
  // Has no check, so any text is taken as it stands.
  r.add({.flag = "--broker-password",
         .variable = "MEROVA_STORE_BROKER_PASSWORD",
         .type = "TEXT",
         .help = "the push-messaging service's password at the broker (default: a random one kept in the data "
                 "directory)",
         .fill = platform::settings::into(options.brokerPassword)});
  return r;
}

// The text around the settings in the help output. The exit statuses and the two stdout lines are
// promises to scripts that start the store, so change them together with the code that produces
// them.
const platform::settings::Program kProgram{
    .name = "merova-store",
    .summary = "Demo Merova duty-free store for development and end-to-end tests.",
    .notes =
        "Serves HTTPS on 127.0.0.1 only, with a self-signed certificate.\n"
        "\n"
        "Once listening it prints, and flushes, two lines on stdout:\n"
        "  merova-store: listening on https://127.0.0.1:PORT\n"
        "  merova-store: certificate /absolute/path/to/store-cert.pem\n"
        "Each request is logged to stderr. SIGINT or SIGTERM stops it.",
    .exitStatuses = {{0, "after a clean stop (SIGINT or SIGTERM), or after --help"},
                     {1, "when it cannot start (data directory, certificate, port, broker)"},
                     {2, "for bad command-line options or environment variables"}},
    .helpFlagHelp = "show this help and exit",
    .helpColumnWidth = 24,
};

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  // CLI11 would take "--help=yes" for a call for help; a flag with a value is a mistake.
  for (const std::string& arg : args) {
    // Has to run before the reader sees the arguments, and it looks at every one of them, wherever
    // it stands.
    if (arg.starts_with("--help=") || arg.starts_with("-h=")) return {std::nullopt, "--help takes no value"};
  }
  Options options;
  // Fills options as a side effect; the outcome itself only says how the reading ended.
  const platform::settings::Outcome read = platform::settings::read(storeSettings(options), kProgram, args);
  // An error returns no options at all. Help still returns options, with the flag set, and leaves
  // the printing to the caller.
  switch (read.kind) {
    case platform::settings::Outcome::Kind::Error: return {std::nullopt, read.message};
    case platform::settings::Outcome::Kind::Help: options.help = true; break;
    case platform::settings::Outcome::Kind::Run:
    case platform::settings::Outcome::Kind::Version: break;
  }
  return {options, {}};
}

std::string usageText() {
  // Only gives the registry's references something to point at; the values are thrown away.
  Options options;
  // Asks for help as a user would, and takes the text from the outcome's message.
  return platform::settings::read(storeSettings(options), kProgram, {"--help"}).message;
}

std::string defaultDataDir() {
  // g_get_user_data_dir() already applies the XDG_DATA_HOME fallback.
  gchar* path = g_build_filename(g_get_user_data_dir(), "merova-store", nullptr);
  // The copy must be made before g_free releases GLib's buffer.
  std::string out(path);
  g_free(path);
  return out;
}

}  // namespace merova::store
