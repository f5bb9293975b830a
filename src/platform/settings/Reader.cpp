/*
 * Turns a registry of settings into a CLI11 parser, runs it and hands the results to each
 * setting's fill. CLI11 first stores values in one Given per setting, from flags and the
 * environment, then from the config file those may have named. Only when all of that has succeeded
 * do the fills run, so help, version or an error leaves the caller's fields untouched.
 */
#include "platform/settings/Reader.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <sstream>

#include "platform/settings/ConfigFile.h"
#include "platform/settings/IniFormat.h"

namespace platform::settings {

namespace {

// What the sources gave one setting, kept as CLI11 delivered it.
struct Given {
  // Owned by the CLI::App in read(), so it is valid only while that object lives.
  CLI::Option* option = nullptr;
  std::string value;
  std::vector<std::string> values;  // Takes::Values
};

CLI::Validator validator(Check check) {
  // A check and a CLI11 validator share one convention: an empty string accepts the value, other
  // text is the error.
  return CLI::Validator([check = std::move(check)](std::string& value) { return check(value); }, "");
}

// Binds the option to the strings inside given by reference, so that object must stay in place
// until parsing is over.
CLI::Option* declare(CLI::App& app, const Program& program, const Setting& s, Given& given) {
  const std::string flag(s.flag), help(s.help);
  CLI::Option* o = nullptr;
  switch (s.takes) {
    case Takes::NoValue: o = app.add_flag(flag, help); break;
    case Takes::Values: o = app.add_option(flag, given.values, help); break;
    case Takes::Value:
    case Takes::OptionalValue: o = app.add_option(flag, given.value, help); break;
  }
  if (s.takes == Takes::OptionalValue) o->expected(0, 1);
  if (!s.type.empty()) o->type_name(std::string(s.type));
  // A bare flag has no value to test, so the checks are attached only to options that take one.
  if (s.takes != Takes::NoValue) {
    if (program.everyValue) o->check(validator(program.everyValue));
    if (!s.choices.empty()) o->check(CLI::IsMember(s.choices));
    if (s.check) o->check(validator(s.check));
  }
  if (!s.variable.empty()) o->envname(std::string(s.variable));
  // This is only text for the help and for get_default_str; it does not set given.value, so fill()
  // applies the default itself.
  if (!s.defaultValue.empty()) o->default_str(s.defaultValue);
  if (!s.inConfigFile) o->configurable(false);
  if (s.required) o->required();
  if (s.hidden) o->group("");
  return o;
}

void fill(const Setting& s, const Given& given) {
  if (!s.fill) return;
  // No source gave the setting. A default goes straight to the fill without passing the checks,
  // and with no default the field keeps what it held.
  if (given.option->count() == 0) {
    if (!s.defaultValue.empty()) s.fill(s.defaultValue);
  } else if (s.takes == Takes::NoValue) {
    s.fill("true");
  } else if (s.takes == Takes::Values) {
    // The fill runs once per value, so a setting with several values needs one that adds rather
    // than replaces.
    for (const std::string& v : given.values) s.fill(v);
  } else {
    s.fill(given.value);
  }
}

}  // namespace

Outcome read(const Registry& registry, const Program& program, const std::vector<std::string>& args) {
  Outcome out;
  auto fail = [&out](std::string message) {
    out.kind = Outcome::Kind::Error;
    out.message = std::move(message);
    return out;
  };

  CLI::App app(program.summary, program.name);
  if (!program.helpFlagHelp.empty()) app.set_help_flag("-h,--help", program.helpFlagHelp);
  app.get_formatter()->column_width(program.helpColumnWidth);
  app.footer(helpFooter(program));
  bool version = false;
  if (!program.versionHelp.empty()) app.add_flag("--version", version, program.versionHelp);
  if (!program.configFileFlag.empty()) {
    app.config_formatter(std::make_shared<FlatIni>());
    // Unknown keys are collected and then named in our own words.
    app.allow_config_extras(CLI::config_extras_mode::capture);
  }
  const std::vector<Setting>& settings = registry.all();
  // Sized once before the loop: CLI11 keeps references into these elements, and growing the vector
  // would leave them dangling.
  std::vector<Given> given(settings.size());
  const Given* configFile = nullptr;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    given[i].option = declare(app, program, settings[i], given[i]);
    if (settings[i].flag == program.configFileFlag) configFile = &given[i];
  }

  // Flags and the environment first: they name the config file, and what
  // they set is never overridden by it.
  try {
    // CLI11 takes the arguments last one first.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    // Answered before the config file is opened, so a broken file cannot stop --version.
    if (version) {
      out.kind = Outcome::Kind::Version;
      return out;
    }
    if (configFile) {
      // An environment variable counts as naming the file too. Only the default path may be
      // missing without an error.
      const bool named = configFile->option->count() > 0;
      const std::string path = named ? configFile->value : configFile->option->get_default_str();
      std::string error;
      const std::optional<std::string> text = readConfigFile(path, named, error);
      if (!error.empty()) return fail(error);
      if (text) {
        out.configFile = path;
        std::istringstream in(*text);
        try {
          app.parse_from_stream(in);
        } catch (const CLI::ParseError& e) {
          // Captured keys are left in remaining(), and the first is named. With none there, the
          // failure is of another kind, such as a refused value, and CLI11's text is used.
          if (!app.remaining().empty()) return fail(path + ": unknown setting \"" + app.remaining().front() + "\"");
          return fail(path + ": " + e.what());
        }
      }
    }
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is itself a ParseError, so its handler has to stand first, or --help would end
    // as an error.
    out.kind = Outcome::Kind::Help;
    out.message = app.help();
    return out;
  } catch (const CLI::ParseError& e) {
    return fail(e.what() + program.errorHint);
  }

  for (std::size_t i = 0; i < settings.size(); ++i) fill(settings[i], given[i]);
  return out;
}

}  // namespace platform::settings
