/*
 * Turns command-line arguments and environment variables into Options, or into an error message
 * for the user. makeApp describes the options once, and both parseOptions and usageText build on
 * it, so the help text matches what is accepted. Numbers pass through text: CLI11 fills Texts,
 * validators check them, and parseOptions converts them after a successful parse.
 */
#include "Options.h"

#include <glib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>

#include "RequestLog.h"

namespace merova::store {

namespace {

// Accepts plain decimal digits only, up to and including max. from_chars skips no spaces and takes
// no plus sign, "80x" fails because parsing stops before the end, and a number too big for the
// type is reported in ec.
template <typename Number>
std::optional<Number> parseNumber(const std::string& text, Number max) {
  Number value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
  return value;
}

const char* const kFooter =
    "Serves HTTPS on 127.0.0.1 only, with a self-signed certificate.\n"
    "\n"
    "Once listening it prints, and flushes, two lines on stdout:\n"
    "  merova-store: listening on https://127.0.0.1:PORT\n"
    "  merova-store: certificate /absolute/path/to/store-cert.pem\n"
    "Each request is logged to stderr. SIGINT or SIGTERM stops it (exit 0).\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 when it cannot start (data directory,\n"
    "certificate, port), 2 for bad command-line options or environment variables.";

// The numbers stay text until checked, so that the message quotes exactly what was given.
struct Texts {
  std::string port;
  std::string logLimit;
};

// The app keeps references to both arguments and writes through them while parsing, so they must
// outlive it.
std::unique_ptr<CLI::App> makeApp(Options& options, Texts& texts) {
  auto app =
      std::make_unique<CLI::App>("Demo Merova duty-free store for development and end-to-end tests.", "merova-store");
  app->footer(kFooter);
  app->set_help_flag("-h,--help", "show this help and exit");
  app->get_formatter()->column_width(24);

  app->add_option("--port", texts.port, "TCP port to listen on; 0 picks a free one")
      ->type_name("N")
      ->envname("MEROVA_STORE_PORT")
      ->default_str(std::to_string(kDefaultPort))
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            // For a CLI11 validator an empty string means accepted, and anything else is the error
            // message.
            return parseNumber<unsigned>(value, 65535) ? "" : "invalid port '" + value + "' (expected 0-65535)";
          },
          "", "port"));
  app->add_option("--data-dir", options.dataDir,
                  "where store-cert.pem and store-key.pem are kept; created (mode 0700) if missing, and "
                  "the pair is generated on first start (default $XDG_DATA_HOME/merova-store, i.e. "
                  "~/.local/share/merova-store)")
      ->type_name("DIR")
      ->envname("MEROVA_STORE_DATA_DIR")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string { return value.empty() ? "needs a non-empty value" : ""; }, "",
          "non-empty"));
  app->add_option("--log-limit", texts.logLimit, "how many of the latest requests GET /admin/requests keeps")
      ->type_name("N")
      ->envname("MEROVA_STORE_LOG_LIMIT")
      ->default_str(std::to_string(kDefaultLogLimit))
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            const auto limit = parseNumber<std::size_t>(value, 10'000'000);
            // Zero parses as a number but is refused here, because the log must keep at least one
            // request.
            return limit && *limit > 0 ? "" : "invalid log limit '" + value + "' (expected 1-10000000)";
          },
          "", "limit"));
  return app;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  Options options;
  Texts texts;
  const auto app = makeApp(options, texts);
  // CLI11 takes the arguments last one first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // CLI11 would take "--help=yes" for a call for help; a flag with a value is a mistake.
  for (const std::string& arg : args) {
    if (arg.starts_with("--help=") || arg.starts_with("-h=")) return {std::nullopt, "--help takes no value"};
  }
  try {
    // The vector overload of parse expects the arguments in reverse and without the program name.
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    options.help = true;
    return {options, {}};
  } catch (const CLI::ParseError& error) {
    return {std::nullopt, error.what()};
  }
  // Empty means neither the option nor its variable was given. Otherwise the validator has already
  // accepted the text with the same limit, so the optional holds a value and the port fits 16
  // bits.
  if (!texts.port.empty()) options.port = static_cast<std::uint16_t>(*parseNumber<unsigned>(texts.port, 65535));
  if (!texts.logLimit.empty()) options.logLimit = *parseNumber<std::size_t>(texts.logLimit, 10'000'000);
  return {options, {}};
}

std::string usageText() {
  Options options;
  Texts texts;
  // The two locals are there only because makeApp needs something to bind to; nothing is parsed
  // into them.
  return makeApp(options, texts)->help();
}

std::string defaultDataDir() {
  // g_get_user_data_dir() already applies the XDG_DATA_HOME fallback.
  gchar* path = g_build_filename(g_get_user_data_dir(), "merova-store", nullptr);
  // Copied so that the GLib string can be freed here and the caller owns an ordinary std::string.
  std::string out(path);
  g_free(path);
  return out;
}

}  // namespace merova::store
