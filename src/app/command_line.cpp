/*
 * Turns a launch's arguments into a run, a help text or a parse error, and settles the origin,
 * links and data folder for that run. ParseCommandLine seeds a map with the defaults, overwrites
 * it option by option from left to right, and fills the options once the loop has ended without
 * help or an error. The environment's values come in as arguments, and the text to print goes back
 * in the outcome. NormalDataDirectory is the one function that looks at the file system.
 */
#include "app/command_line.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>

#include "app/commands.h"

namespace brenvale::app {

namespace {

struct Flag {
  const char* name;
  const char* usage;
};

// Sorted by name, the order of the usage text.
const Flag kFlags[] = {
    {"app-url", "BRENVALE origin (HTTP loopback allowed for development)"},
    {"data-dir", "Private directory for uploader data"},
    {"url", "Open a gallery upload link"},
};

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string usageText(const std::string& program,
                      const std::map<std::string, std::string>& defaults) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const auto& flag : kFlags) {
    out += fmt::format("  -{} string\n    \t{}", flag.name, flag.usage);
    // at() throws when a flag has no entry, so a new option needs both a row in kFlags and a seed
    // in ParseCommandLine's map.
    const std::string& def = defaults.at(flag.name);
    if (!def.empty()) out += fmt::format(" (default {})", quoted(def));
    out += "\n";
  }
  out += "  [photo|folder|file-URI|link ...]\n    \tPhotos and folders to add, and upload links\n";
  return out + CommandUsage();
}

}  // namespace

ParseOutcome ParseCommandLine(const std::vector<std::string>& args, const std::string& program,
                              const std::string& default_data_dir,
                              const std::optional<std::string>& app_url_env,
                              const std::string& production_origin) {
  std::map<std::string, std::string> values = {
      {"app-url", app_url_env && !app_url_env->empty() ? *app_url_env : production_origin},
      {"data-dir", default_data_dir},
      {"url", ""},
  };
  // Copied before parsing, so that a usage text shown after "-data-dir=/tmp/x" still names the
  // default folder and not /tmp/x.
  const auto defaults = values;
  ParseOutcome outcome;

  auto fail = [&](const std::string& message) {
    outcome.Outcome = ParseOutcome::Kind::Error;
    outcome.Output = message + "\n" + usageText(program, defaults);
    outcome.ExitCode = 2;
    return outcome;
  };

  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // "-" alone and non-options end the options
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {  // "--" ends the options and is dropped
      ++i;
      break;
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(fmt::format("bad flag syntax: {}", arg));
    }
    std::optional<std::string> value;
    // Splits at the first "=": "-url=a?b=c" gives the name url and the value "a?b=c". "-url="
    // gives an empty value, which still counts as given.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") {
      outcome.Outcome = ParseOutcome::Kind::Help;
      outcome.Output = usageText(program, defaults);
      outcome.ExitCode = 0;
      return outcome;
    }
    auto it = values.find(name);
    if (it == values.end()) return fail(fmt::format("flag provided but not defined: -{}", name));
    if (!value) {
      if (i + 1 >= args.size()) return fail(fmt::format("flag needs an argument: -{}", name));
      // The next argument is taken whatever it looks like, so "-url -data-dir" sets url to
      // "-data-dir".
      value = args[++i];
    }
    // A repeated option overwrites the earlier value, so the last one wins.
    it->second = *value;
  }

  outcome.Options.AppURL = values["app-url"];
  outcome.Options.DataDir = values["data-dir"];
  outcome.Options.URL = values["url"];
  // i stands at the first argument that is not an option, or just past "--". When the options used
  // up everything it equals args.size() and the list is empty.
  outcome.Options.Positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return outcome;
}

std::string SettleOrigin(const LaunchOptions& options, bool is_release,
                         const std::string& production_origin) {
  return is_release ? production_origin : options.AppURL;
}

std::vector<std::string> LinkList(const LaunchOptions& options) {
  std::vector<std::string> links;
  if (!options.URL.empty()) links.push_back(options.URL);
  links.insert(links.end(), options.Positional.begin(), options.Positional.end());
  return links;
}

base::Result<std::string> DefaultDataDirectory(const std::optional<std::string>& xdg_config_home,
                                               const std::optional<std::string>& home) {
  std::string config;
  if (xdg_config_home && !xdg_config_home->empty() && (*xdg_config_home)[0] == '/') {
    config = *xdg_config_home;
  } else if (home && !home->empty()) {
    config = *home + "/.config";
  } else {
    return base::Error::New("neither $XDG_CONFIG_HOME nor $HOME are defined");
  }
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  // With its trailing slashes gone, "/cfg//" becomes "/cfg/BRENVALE/Uploader".
  return config + "/BRENVALE/Uploader";
}

std::string NormalDataDirectory(const std::string& dir, const std::string& workingDir) {
  std::filesystem::path path(dir);
  if (path.is_relative() && !workingDir.empty()) path = std::filesystem::path(workingDir) / path;
  std::error_code ec;
  // Resolves links in the part of the path that exists and appends the rest, so the folder need
  // not have been created yet. A failure lands in ec instead of being thrown, and path is then
  // cleaned as text.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  std::string normal = (ec ? path : resolved).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace brenvale::app
