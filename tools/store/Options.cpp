#include "Options.h"

#include <glib.h>

#include <charconv>

namespace merova::store {

namespace {

std::optional<std::uint16_t> parsePort(const std::string& text)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> value;
        if (const std::size_t equals = flag.find('='); flag.starts_with("--") && equals != std::string::npos) {
            value = flag.substr(equals + 1);
            flag.resize(equals);
        }

        if (flag == "--help" || flag == "-h") {
            if (value)
                return {std::nullopt, "option '" + flag + "' takes no value"};
            options.help = true;
            continue;
        }
        if (flag != "--port" && flag != "--data-dir") {
            if (!flag.starts_with('-'))
                return {std::nullopt, "unexpected argument '" + args[i] + "'"};
            return {std::nullopt, "unknown option '" + flag + "'"};
        }
        if (!value) {
            if (i + 1 >= args.size())
                return {std::nullopt, "option '" + flag + "' needs a value"};
            value = args[++i];
        }
        if (flag == "--port") {
            const auto port = parsePort(*value);
            if (!port)
                return {std::nullopt, "invalid port '" + *value + "' (expected 0-65535)"};
            options.port = *port;
        } else {
            if (value->empty())
                return {std::nullopt, "option '--data-dir' needs a non-empty value"};
            options.dataDir = *value;
        }
    }
    return {options, {}};
}

std::string usageText()
{
    return "Usage: merova-store [--port N] [--data-dir DIR]\n"
           "\n"
           "Demo Merova duty-free store for development and end-to-end tests.\n"
           "Serves HTTPS on 127.0.0.1 only, with a self-signed certificate.\n"
           "\n"
           "Options:\n"
           "  --port N        TCP port to listen on (default " +
           std::to_string(kDefaultPort) +
           "; 0 picks a free port)\n"
           "  --data-dir DIR  where store-cert.pem and store-key.pem are kept; created\n"
           "                  (mode 0700) if missing, and the pair is generated on first\n"
           "                  start (default $XDG_DATA_HOME/merova-store, i.e.\n"
           "                  ~/.local/share/merova-store)\n"
           "  -h, --help      show this help and exit\n"
           "\n"
           "Once listening it prints, and flushes, two lines on stdout:\n"
           "  merova-store: listening on https://127.0.0.1:PORT\n"
           "  merova-store: certificate /absolute/path/to/store-cert.pem\n"
           "Each request is logged to stderr. SIGINT or SIGTERM stops it (exit 0).\n"
           "\n"
           "Exit status: 0 after a clean stop, 1 when it cannot start (data directory,\n"
           "certificate, port), 2 for bad command-line options.\n";
}

std::string defaultDataDir()
{
    // g_get_user_data_dir() already applies the XDG_DATA_HOME fallback.
    gchar* path = g_build_filename(g_get_user_data_dir(), "merova-store", nullptr);
    std::string out(path);
    g_free(path);
    return out;
}

} // namespace merova::store
