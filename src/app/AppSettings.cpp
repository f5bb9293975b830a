/*
 * Builds the table of settings that the program accepts and the program-wide texts shown with it.
 * An entry ties a flag to its help and, where it has them, to an environment variable, a default
 * text, a check and a fill that writes the accepted text into the caller's AppConfiguration.
 * Checks answer with an empty string for a good value and with the reason for a bad one. Several
 * fills parse the same text again and use the result untested, so a value has to pass its check
 * before it is filled in. The program description refers back to the table by flag name, for the
 * config file.
 */
#include "app/AppSettings.h"

#include <tuple>

#include "app/Configuration.h"
#include "app/SettingValues.h"
#include "platform/settings/Checks.h"
#include "platform/settings/Fills.h"

using namespace setting_values;
using platform::settings::into;
using platform::settings::numberText;
using platform::settings::Takes;

// The returned registry holds functions that refer to c, so c must stay alive and in place for as
// long as the registry may fill values. Building the table writes nothing to c; that happens when
// a fill is called.
platform::settings::Registry appSettings(AppConfiguration& c, const FolderDefaults& defaults) {
  // The defaults are the fields' own, as text; --help shows them.
  const SiteSettings siteDefaults;
  // A fresh object is read instead of c, so values the caller has already changed do not show up
  // as defaults. Fills must not capture this object or siteDefaults, as both end with this
  // function.
  const platform::PlatformOptions platformDefaults;
  // Lambdas below capture p by reference and outlive this function. That is sound because p is
  // itself a reference: the capture refers to c.platform, not to a local.
  platform::PlatformOptions& p = c.platform;
  // Makes a fill for one timeout field; the reference reaches through to the caller's double and
  // stays usable after this call returns. parseNumber's verdict is dropped here, so an entry that
  // uses this needs a check that refuses bad numbers first, as positiveSecondsError does below.
  auto seconds = [](double& field) { return [&field](const std::string& v) { parseNumber(v, 600, field); }; };
  // Keeps the pointer, not a copy of the text, so the reason must outlive the registry; string
  // literals do.
  auto notEmpty = [](const char* why) {
    return [why](const std::string& v) -> std::string { return v.empty() ? why : ""; };
  };
  // Designated initializers must follow the order in which the members are declared, so a new
  // entry has to list its members in the same order as these, or it does not compile.
  platform::settings::Registry r;
  // The check sees the text as typed, while the stored address has lost its trailing slashes. Code
  // that reads baseUrl can therefore differ from what the user wrote.
  r.add({.flag = "--base-url",
         .variable = "MEROVA_BASE_URL",
         .type = "URL",
         .defaultValue = siteDefaults.baseUrl,
         .help = "store base address, an https origin",
         .check = baseUrlError,
         .fill = [&c](const std::string& v) { c.site.baseUrl = withoutTrailingSlashes(v); }});
  // Stored as typed, unlike the base address: the prefix has to end in /app/, and stripping
  // slashes would break that.
  r.add({.flag = "--app-store-prefix",
         .variable = "MEROVA_APP_STORE_PREFIX",
         .type = "URL",
         .defaultValue = siteDefaults.appStorePrefix,
         .help = "App Store page prefix, ending in /app/",
         .check = appStorePrefixError,
         .fill = into(c.site.appStorePrefix)});
  // Nothing here tests whether the file exists or can be read. A bad certificate therefore shows
  // up as a failed start, status 1 in appProgram, and not as a refused setting, status 2.
  r.add({.flag = "--trust-cert",
         .variable = "MEROVA_TRUST_CERT",
         .type = "FILE",
         .help = "PEM certificate pinned for the store's host (a store with its own certificate)",
         .fill = into(p.trustedCertificate)});
  // An empty text is refused, but a folder that does not exist passes. The default comes from the
  // caller, not from PlatformOptions.
  r.add({.flag = "--container",
         .variable = "MEROVA_CONTAINER",
         .type = "DIR",
         .defaultValue = defaults.container,
         .help = "the installation's folder",
         .check = notEmpty("must name a folder"),
         .fill = into(p.containerDir)});
  r.add({.flag = "--keychain-dir",
         .variable = "MEROVA_KEYCHAIN_DIR",
         .type = "DIR",
         .defaultValue = defaults.keychain,
         .help = "the keychain's folder, outlives the container",
         .check = notEmpty("must name a folder"),
         .fill = into(p.keychainDir)});
  r.add({.flag = "--keychain",
         .variable = "MEROVA_KEYCHAIN",
         .type = "auto|secret-service|file",
         .defaultValue = "auto",
         .help = "where the keychain lives: the desktop's keyring when one runs (auto), only there, or only in its folder",
         .choices = {"auto", "secret-service", "file"},
         .fill = [&p](const std::string& v) {
           // Whatever is neither "file" nor "secret-service" becomes Auto, which is right as long
           // as choices lets through just these three words. A fourth choice needs its own branch
           // here, or it would silently act as "auto".
           p.keychain = v == "file"             ? platform::KeychainChoice::File
                        : v == "secret-service" ? platform::KeychainChoice::SecretService
                                                : platform::KeychainChoice::Auto;
         }});
  r.add({.flag = "--screen",
         .variable = "MEROVA_SCREEN",
         .type = "WxH",
         .defaultValue = screenText(platformDefaults.profile.screen),
         .help = "phone screen size in points",
         .check = [](const std::string& v) -> std::string {
           // Parses just to learn whether the text is readable; the fill parses again and
           // dereferences the result, so both must call the same parser.
           return parseScreen(v) ? "" : "must be WIDTHxHEIGHT in points, such as 375x667, got \"" + v + "\"";
         },
         .fill = [&p](const std::string& v) { p.profile.screen = *parseScreen(v); }});
  // The order is top, left, bottom, right, not the top, right, bottom, left of CSS: "20,0,34,5"
  // means 5 points on the right. A value copied from a style sheet would swap the sides.
  r.add({.flag = "--safe-area",
         .variable = "MEROVA_SAFE_AREA",
         .type = "T,L,B,R",
         .defaultValue = safeAreaText(platformDefaults.profile.safeArea),
         .help = "safe-area insets in points",
         .check = [](const std::string& v) -> std::string {
           return parseSafeArea(v) ? "" : "must be four numbers TOP,LEFT,BOTTOM,RIGHT";
         },
         .fill = [&p](const std::string& v) { p.profile.safeArea = *parseSafeArea(v); }});
  r.add({.flag = "--os-version",
         .variable = "MEROVA_OS_VERSION",
         .type = "VERSION",
         .defaultValue = platformDefaults.profile.osVersion,
         .help = "the phone OS version reported",
         .check = notEmpty("must not be empty"),
         .fill = into(p.profile.osVersion)});
  r.add({.flag = "--resources",
         .variable = "MEROVA_RESOURCES",
         .type = "DIR",
         .defaultValue = defaults.resources,
         .help = "the bundle folder with Info.plist and images",
         .fill = into(p.resourcesDir)});
  r.add({.flag = "--trace",
         .variable = "MEROVA_TRACE",
         .type = "FILE",
         .help = "write one JSON line per observable event (docs/trace.md)",
         .fill = into(p.traceFile)});
  // On the command line the flag stands alone, but the variable and the config-file key supply a
  // text, so the fill must cope with both.
  r.add({.flag = "--verbose",
         .variable = "MEROVA_VERBOSE",
         .help = "write the app's diagnostic lines to stderr as well (also G_MESSAGES_DEBUG=merova-shop)",
         .fill = platform::settings::intoSwitch(p.verbose),
         .takes = Takes::NoValue});
  // The given list replaces the default one and is not added to it. To allow one more scheme,
  // repeat the defaults shown by --help and append the new one.
  r.add({.flag = "--outside-schemes",
         .variable = "MEROVA_OUTSIDE_SCHEMES",
         .type = "LIST",
         .defaultValue = schemesText(platformDefaults.outsideOpenSchemes),
         .help = "schemes besides http(s), mailto and tel that store pages may open outside, comma-separated",
         .check = [](const std::string& v) -> std::string {
           return parseSchemes(v) ? "" : "must be a comma-separated list of URL schemes, got \"" + v + "\"";
         },
         .fill = [&p](const std::string& v) { p.outsideOpenSchemes = *parseSchemes(v); }});
  // No default text is listed because the default follows from the store's address; the help gives
  // it in words and must be changed along with that path.
  r.add({.flag = "--push-service",
         .variable = "MEROVA_PUSH_SERVICE",
         .type = "URL",
         .help = "push-messaging service address (default: the store's own, under /pushapi/v1)",
         .check = httpsAddressError,
         .fill = [&c](const std::string& v) { c.pushServiceUrl = withoutTrailingSlashes(v); }});
  // One parse supplies both fields through std::tie, so host and port come from the same text:
  // "broker:8883" gives the host "broker" and the port 8883.
  r.add({.flag = "--push-gateway",
         .variable = "MEROVA_PUSH_GATEWAY",
         .type = "HOST:PORT",
         .defaultValue = hostPortText(platformDefaults.pushGatewayHost, platformDefaults.pushGatewayPort),
         .help = "MQTT broker for pushes, always over TLS",
         .check = [](const std::string& v) -> std::string {
           return parseHostPort(v) ? "" : "must be HOST:PORT, such as 127.0.0.1:8883, got \"" + v + "\"";
         },
         .fill = [&p](const std::string& v) { std::tie(p.pushGatewayHost, p.pushGatewayPort) = *parseHostPort(v); }});
  r.add({.flag = "--push-credential",
         .variable = "MEROVA_PUSH_CREDENTIAL",
         .type = "URL",
         .help = "where the push gateway takes this installation's broker credential (default: the push-messaging "
                 "service's /broker-credential)",
         .check = httpsAddressError,
         .fill = [&p](const std::string& v) { p.pushCredentialUrl = withoutTrailingSlashes(v); }});
  r.add({.flag = "--push-permission",
         .variable = "MEROVA_PUSH_PERMISSION",
         .type = "ask|allow|deny",
         .defaultValue = "ask",
         .help = "how the notification prompt is answered: ask the user once, or answer it unseen",
         .choices = {"ask", "allow", "deny"},
         .fill = [&p](const std::string& v) {
           // "allow" stores true and "deny" stores false, while "ask" writes nothing and leaves
           // the field as it was. Asking the user thus depends on the field still being in its
           // initial state.
           if (v != "ask") p.pushPermissionAllowed = v == "allow";
         }});
  // The default has to be spelled as one of the choices, hence the conversion from bool to "on" or
  // "off".
  r.add({.flag = "--background-pushes",
         .variable = "MEROVA_BACKGROUND_PUSHES",
         .type = "on|off",
         .defaultValue = platformDefaults.backgroundPushes ? "on" : "off",
         .help = "while the app is not running, its push agent shows pushes as notifications (once they are allowed)",
         .choices = {"on", "off"},
         .fill = [&p](const std::string& v) { p.backgroundPushes = v == "on"; }});
  r.add({.flag = "--apple-id-provider",
         .variable = "MEROVA_APPLE_ID_PROVIDER",
         .type = "URL",
         .defaultValue = platformDefaults.appleIDProvider,
         .help = "OpenID Connect provider of the Apple ID sign-in (its issuer), an https address",
         .check = issuerError,
         .fill = [&p](const std::string& v) { p.appleIDProvider = withoutTrailingSlashes(v); }});
  r.add({.flag = "--apple-id-client",
         .variable = "MEROVA_APPLE_ID_CLIENT",
         .type = "ID",
         .defaultValue = platformDefaults.appleIDClientId,
         .help = "client id the sign-in provider knows the app by",
         .check = notEmpty("must not be empty"),
         .fill = into(p.appleIDClientId)});
  r.add({.flag = "--startup-timeout",
         .variable = "MEROVA_STARTUP_TIMEOUT",
         .type = "SECONDS",
         .defaultValue = numberText(siteDefaults.startupRequestTimeout),
         .help = "how long the start waits for each of the store's splash and version answers",
         .check = positiveSecondsError,
         .fill = seconds(c.site.startupRequestTimeout)});
  r.add({.flag = "--splash-download-timeout",
         .variable = "MEROVA_SPLASH_DOWNLOAD_TIMEOUT",
         .type = "SECONDS",
         .defaultValue = numberText(siteDefaults.splashDownloadTimeout),
         .help = "how long the start waits for new splash artwork",
         .check = positiveSecondsError,
         .fill = seconds(c.site.splashDownloadTimeout)});
  r.add({.flag = "--apple-id-timeout",
         .variable = "MEROVA_APPLE_ID_TIMEOUT",
         .type = "SECONDS",
         .defaultValue = numberText(platformDefaults.appleIDTimeout),
         .help = "how long a sign-in window may stay open before the sign-in fails",
         .check = positiveSecondsError,
         .fill = seconds(p.appleIDTimeout)});
  r.add({.flag = "--offline-page",
         .variable = "MEROVA_OFFLINE_PAGE",
         .type = "on|off",
         .defaultValue = siteDefaults.offlinePage ? "on" : "off",
         .help = "a start page that cannot be reached shows a card that says why and tries again; off: a blank window",
         .choices = {"on", "off"},
         .fill = [&c](const std::string& v) { c.site.offlinePage = v == "on"; }});
  // For scripts: these belong to one run, not to an installation's file.
  r.add({.flag = "--quit-after-load",
         .type = "[=SECONDS]",
         .help = "terminate normally SECONDS (default 0) after the start page has loaded; exit 1 when it fails to load",
         .check = [](const std::string& v) -> std::string {
           // The number is thrown away; parsing serves as the test. An empty text is good, since
           // the flag may stand without a value. Keep the limit of 3600 equal to the one in the
           // fill, so that what passes here also parses there.
           double s = 0;
           return v.empty() || parseNumber(v, 3600, s) ? "" : "must be a number of seconds, got \"" + v + "\"";
         },
         .fill =
             [&p](const std::string& v) {
               // The bare flag arrives as an empty text and stores 0, while "=3" stores 3. Zero is
               // a real setting, ending the run as soon as the page has loaded, so it must not be
               // read as "flag not given".
               double s = 0;
               if (!v.empty()) parseNumber(v, 3600, s);
               p.quitAfterLoad = s;
             },
         .takes = Takes::OptionalValue,
         .inConfigFile = false});
  r.add({.flag = "--screenshot",
         .type = "FILE",
         .help = "write a PNG of the window just before terminating",
         .fill = into(p.screenshotFile),
         .inConfigFile = false});
  // Has no fill, so the path does not reach the configuration. The flag is found through
  // configFileFlag in appProgram; rename both together. It is barred from the config file, which
  // has to be located before its keys can be read.
  r.add({.flag = "--config",
         .type = "FILE",
         .defaultValue = defaults.configFile,
         .help = "the config file",
         .inConfigFile = false});
  // How the desktop's D-Bus service file starts the app; not for people.
  r.add({.flag = "--gapplication-service",
         .fill = platform::settings::intoSwitch(p.dbusService),
         .takes = Takes::NoValue,
         .inConfigFile = false,
         .hidden = true});
  // The name has no dashes: these are the plain arguments. The fill appends where the others
  // assign, so two addresses end up as two elements in the order of the calls, and a repeated call
  // adds a duplicate.
  r.add({.flag = "address",
         .type = "ADDRESS",
         .help = "addresses to open (merovaostan://...); they go to the running instance if there is one",
         .check = absoluteAddressError,
         .fill = [&c](const std::string& v) { c.addresses.push_back(v); },
         .takes = Takes::Values,
         .inConfigFile = false});
  return r;
}

// The exit statuses here are just help text; the code that ends the program has to be kept in step
// by hand. Status 2 means a setting was refused, status 1 that the settings were accepted but the
// start or the run failed. Line breaks and the five spaces that indent continued lines are part of
// the strings, so rewording a status means wrapping it again.
platform::settings::Program appProgram() {
  return {
      .name = "merova-shop",
      .summary = "The Merova duty-free shop app: the store's mobile site in a phone-sized window.",
      .notes =
          "Each setting with a variable is also a key of the config file (\"key = value\"). The environment\n"
          "overrides the file, flags override both.",
      .exitStatuses =
          {
              {0,
               "a normal end: the window closed, SIGINT or SIGTERM, a --quit-after-load run done, the start\n"
               "     handed to the instance that runs already, --help, --version"},
              {1,
               "the app could not start (trace file, trusted certificate, a file of the installation it\n"
               "     cannot read, a keyring that stays locked), the start page failed to load in a\n"
               "     --quit-after-load run, or the --screenshot picture could not be written"},
              {2, "a bad setting: an unknown flag or config-file key, or a value refused (one line on stderr)"},
          },
      .configFileFlag = "--config",
      .versionHelp = "show the app's version and exit",
      .everyValue = platform::settings::controlCharacterError,
      .errorHint = " (see --help)",
  };
}
