#include "tools/cli/reference.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace telvar {
namespace cli {

namespace {

using Apps = std::vector<const CLI::App*>;
using Options = std::vector<const CLI::Option*>;

// The subcommands that `app`'s help lists, in the order they were added.
// CLI11 keeps option groups as subcommands without a name, and hides a
// subcommand by giving it the empty group.
Apps Subcommands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* sub) {
    return !sub->get_name().empty() && !sub->get_group().empty();
  });
}

// The options `app` shows in its help: its own and those of its option
// groups. CLI11 hides an option by giving it the empty group.
Options ShownOptions(const CLI::App& app) {
  Options shown;
  auto add_shown = [&shown](const CLI::App& owner) {
    for (const CLI::Option* option : owner.get_options()) {
      if (!option->get_group().empty()) shown.push_back(option);
    }
  };
  add_shown(app);
  for (const CLI::App* group : app.get_subcommands(
           [](const CLI::App* sub) { return sub->get_name().empty(); })) {
    add_shown(*group);
  }
  return shown;
}

bool IsFlagOrOption(const CLI::Option* option) {
  return option->nonpositional();
}

// The words a command is typed with after the tool's name: "trace list".
std::string CommandPath(const CLI::App& app) {
  std::string path;
  for (const CLI::App* at = &app; at->get_parent() != nullptr;
       at = at->get_parent()) {
    path = path.empty() ? at->get_name() : at->get_name() + " " + path;
  }
  return path;
}

// ---- roff ----

// Text as roff: backslashes and minus signs escaped (so that option names
// stay ASCII hyphens), and a line that would start with a control
// character guarded.
std::string Roff(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Bold(const std::string& text) {
  return "\\fB" + Roff(text) + "\\fR";
}
std::string Italic(const std::string& text) {
  return "\\fI" + Roff(text) + "\\fR";
}

// "FILE...", "[NAME]": a positional argument as the synopsis shows it.
std::string ArgumentWord(const CLI::Option* argument) {
  std::string word = Italic(argument->get_name(true));
  if (argument->get_items_expected_max() > 1) word += "...";
  return argument->get_required() ? word : "[" + word + "]";
}

std::string Synopsis(const CLI::App& app) {
  const CLI::App* tool = &app;
  while (tool->get_parent() != nullptr) tool = tool->get_parent();
  std::string line = Bold(tool->get_name());
  if (tool != &app) line += " " + Bold(CommandPath(app));
  line += " [" + Italic("OPTIONS") + "]";
  if (!Subcommands(app).empty()) line += " " + Italic("COMMAND");
  for (const CLI::Option* option : ShownOptions(app)) {
    if (!IsFlagOrOption(option)) line += " " + ArgumentWord(option);
  }
  return line + "\n";
}

// "\fB-o\fR, \fB--output\fR \fITEXT\fR"
std::string OptionLabel(const CLI::Option* option) {
  std::string label;
  for (const std::string& name : option->get_snames()) {
    label += (label.empty() ? "" : ", ") + Bold("-" + name);
  }
  for (const std::string& name : option->get_lnames()) {
    label += (label.empty() ? "" : ", ") + Bold("--" + name);
  }
  if (option->get_items_expected_max() > 0) {
    const std::string type = option->get_type_name();
    label += " " + Italic(type.empty() ? "VALUE" : type);
  }
  return label;
}

std::string OptionText(const CLI::Option* option) {
  std::string text = option->get_description();
  if (option->get_required()) text += " (required)";
  if (!option->get_default_str().empty()) {
    text += " (default " + option->get_default_str() + ")";
  }
  return Roff(text);
}

// One tagged paragraph per argument and option; the help flag, which every
// command has, is described once for the tool.
std::string OptionList(const CLI::App& app, bool with_help) {
  std::string out;
  const CLI::Option* help = app.get_help_ptr();
  for (const CLI::Option* option : ShownOptions(app)) {
    if (option == help && !with_help) continue;
    const std::string label = IsFlagOrOption(option)
                                  ? OptionLabel(option)
                                  : Italic(option->get_name(true));
    out += ".TP\n" + label + "\n" + OptionText(option) + "\n";
  }
  return out;
}

// A command's subsection, then those of its subcommands.
std::string CommandSection(const CLI::App& command) {
  std::string out = ".SS \"" + Roff(CommandPath(command)) + "\"\n";
  out += Synopsis(command) + ".br\n";
  out += Roff(command.get_description()) + "\n";
  if (!command.get_footer().empty()) {
    out += ".PP\n" + Roff(command.get_footer()) + "\n";
  }
  const Apps subcommands = Subcommands(command);
  if (!subcommands.empty()) {
    std::string names;
    for (const CLI::App* sub : subcommands) {
      names += (names.empty() ? "" : ", ") + Bold(sub->get_name());
    }
    out += ".PP\nCommands: " + names + ".\n";
  }
  out += OptionList(command, false);
  for (const CLI::App* sub : subcommands) out += CommandSection(*sub);
  return out;
}

// ---- bash ----

// The option words of `app`, space-separated.
std::string OptionWords(const CLI::App& app) {
  std::string words;
  for (const CLI::Option* option : ShownOptions(app)) {
    for (const std::string& name : option->get_snames()) {
      words += (words.empty() ? "-" : " -") + name;
    }
    for (const std::string& name : option->get_lnames()) {
      words += (words.empty() ? "--" : " --") + name;
    }
  }
  return words;
}

std::string CommandWords(const CLI::App& app) {
  std::string words;
  for (const CLI::App* sub : Subcommands(app)) {
    words += (words.empty() ? "" : " ") + sub->get_name();
  }
  return words;
}

// Case arms "PATH) echo WORDS ;;" for `app` and everything below it.
void CaseArms(const CLI::App& app, std::string (*words)(const CLI::App&),
              std::string* arms) {
  const std::string these = words(app);
  if (!these.empty()) {
    *arms += "    \"" + CommandPath(app) + "\") echo \"" + these + "\" ;;\n";
  }
  for (const CLI::App* sub : Subcommands(app)) CaseArms(*sub, words, arms);
}

}  // namespace

std::string ManPage(const CLI::App& tool, const std::string& version) {
  const std::string name = tool.get_name();
  std::string page;
  page += ".\\\" Made from the tool's command table; do not edit.\n";
  page += ".TH TELVAR\\-TILE 1 \"\" \"" + Roff(name + " " + version) +
          "\" \"User Commands\"\n";
  page +=
      ".SH NAME\n" + Roff(name) + " \\- " + Roff(tool.get_description()) + "\n";
  page += ".SH SYNOPSIS\n" + Synopsis(tool);
  page += ".SH DESCRIPTION\n";
  page += Roff(name) +
          " runs one command per call. Each command and subcommand is "
          "described below; " +
          Bold(name + " COMMAND --help") + " prints the same help.\n";
  page += ".SH OPTIONS\n" + OptionList(tool, true);
  page += ".SH COMMANDS\n";
  for (const CLI::App* command : Subcommands(tool)) {
    page += CommandSection(*command);
  }
  page += ".SH \"EXIT STATUS\"\n";
  page += ".TP\n0\nThe command did what it was asked.\n";
  page += ".TP\n1\nThe command failed; it said why on standard error.\n";
  page += ".TP\n2\nThe command line was not understood.\n";
  return page;
}

std::string BashCompletion(const CLI::App& tool) {
  const std::string name = tool.get_name();
  std::string function = "_";
  for (char c : name) function += c == '-' ? '_' : c;
  std::string commands;
  CaseArms(tool, CommandWords, &commands);
  std::string options;
  CaseArms(tool, OptionWords, &options);

  std::string script;
  script += "# bash completion for " + name +
            ", made from its command table; do not edit.\n";
  script += "\n# The subcommands of the command path $1 (\"\" for the tool).\n";
  script +=
      function + "_commands() {\n  case \"$1\" in\n" + commands + "  esac\n}\n";
  script += "\n# The options of the command path $1.\n";
  script +=
      function + "_options() {\n  case \"$1\" in\n" + options + "  esac\n}\n";
  script += "\n" + function + "() {\n";
  script += "  local cur=${COMP_WORDS[COMP_CWORD]} path= word i\n";
  script += "  # The command path: each word that names a subcommand of the\n";
  script += "  # path before it.\n";
  script += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  script += "    word=${COMP_WORDS[i]}\n";
  script += "    if [[ \" $(" + function +
            "_commands \"$path\") \" == *\" $word \"* ]]; then\n";
  script += "      path=${path:+$path }$word\n";
  script += "    fi\n";
  script += "  done\n";
  script += "  local words\n";
  script += "  if [[ $cur == -* ]]; then\n";
  script += "    words=$(" + function + "_options \"$path\")\n";
  script += "  else\n";
  script += "    words=$(" + function + "_commands \"$path\")\n";
  script += "  fi\n";
  script += "  if [ -n \"$words\" ]; then\n";
  script += "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n";
  script += "  else\n";
  script += "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
  script += "  fi\n";
  script += "}\n";
  script += "complete -o filenames -F " + function + " " + name + "\n";
  return script;
}

}  // namespace cli
}  // namespace telvar
