// quorvane completion bash|zsh: the shell completion script, written from
// the command tree itself, so that it names exactly the commands,
// subcommands and options this build has and never goes stale. Hidden from
// the help text; the build runs it to install the scripts (cmake/
// install.cmake), and a user can run it for a shell of their own:
//
//   source <(quorvane completion bash)
//
// Both scripts find the level the words so far name ("patch create"; "help"
// is passed over, so "help patch <TAB>" offers patch's subcommands), then
// offer that level's subcommands, or its options after "-", or file names.
#include <CLI/CLI.hpp>

#include <memory>

#include "quorvane/command.h"
#include "quorvane/errors.h"
#include "quorvane/messages.h"

namespace quorvane {

namespace {
struct Level {
  std::string path;  // "" for the program, "patch create"
  std::vector<std::pair<std::string, std::string>> subcommands;  // name, summary
  std::vector<std::string> options;                              // "-o", "--output"
};

bool Hidden(const CLI::App& level) { return level.get_group().empty(); }

void Collect(const CLI::App& level, const std::string& path, std::vector<Level>& levels) {
  Level l;
  l.path = path;
  for (const CLI::Option* o : level.get_options()) {
    if (!o->nonpositional()) continue;
    for (const std::string& s : o->get_snames()) l.options.push_back("-" + s);
    for (const std::string& s : o->get_lnames()) l.options.push_back("--" + s);
  }
  std::vector<const CLI::App*> subs;
  for (const CLI::App* sub : level.get_subcommands([](const CLI::App*) { return true; })) {
    if (Hidden(*sub)) continue;
    l.subcommands.emplace_back(sub->get_name(), sub->get_description());
    subs.push_back(sub);
  }
  levels.push_back(l);
  for (const CLI::App* sub : subs) {
    Collect(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), levels);
  }
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// The case arms that step from a level to a subcommand: "patch:create)
// level="patch create" ;;". The names are plain words, safe unquoted.
std::string Steps(const std::vector<Level>& levels) {
  std::string text = "      :help) ;;\n";
  for (const Level& l : levels) {
    for (const auto& [name, summary] : l.subcommands) {
      const std::string to = l.path.empty() ? name : l.path + " " + name;
      text += "      \"" + l.path + ":" + name + "\") level=\"" + to + "\" ;;\n";
    }
  }
  return text;
}

std::string BashScript(const std::vector<Level>& levels) {
  std::string text =
      "# bash completion for quorvane; written by 'quorvane completion bash'\n"
      "_quorvane() {\n"
      "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" level=\"\" i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case \"$level:${COMP_WORDS[i]}\" in\n" +
      Steps(levels) +
      "    esac\n"
      "  done\n"
      "  local subs=\"\" opts=\"\"\n"
      "  case \"$level\" in\n";
  for (const Level& l : levels) {
    std::vector<std::string> names;
    for (const auto& [name, summary] : l.subcommands) names.push_back(name);
    text += "    \"" + l.path + "\") subs=\"" + Joined(names) + "\" opts=\"" + Joined(l.options) +
            "\" ;;\n";
  }
  text +=
      "  esac\n"
      "  if [[ \"$cur\" == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
      "  elif [[ -n \"$subs\" ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$subs\" -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -o filenames -F _quorvane quorvane\n";
  return text;
}

// A zsh word in single quotes, with a colon escaped for _describe.
std::string ZshDescribed(const std::string& name, const std::string& summary) {
  std::string text = "'" + name + ":";
  for (const char c : summary) {
    if (c == '\'') {
      text += "'\\''";
    } else if (c == ':') {
      text += "\\:";
    } else {
      text += c;
    }
  }
  return text + "'";
}

std::string ZshScript(const std::vector<Level>& levels) {
  std::string text =
      "#compdef quorvane\n"
      "# zsh completion for quorvane; written by 'quorvane completion zsh'\n"
      "_quorvane() {\n"
      "  local level=\"\" i\n"
      "  for ((i = 2; i < CURRENT; i++)); do\n"
      "    case \"$level:${words[i]}\" in\n" +
      Steps(levels) +
      "    esac\n"
      "  done\n"
      "  local -a subs opts\n"
      "  case \"$level\" in\n";
  for (const Level& l : levels) {
    std::string subs;
    for (const auto& [name, summary] : l.subcommands) {
      subs += (subs.empty() ? "" : " ") + ZshDescribed(name, summary);
    }
    text += "    \"" + l.path + "\") subs=(" + subs + ") opts=(" + Joined(l.options) + ") ;;\n";
  }
  text +=
      "  esac\n"
      "  if [[ \"${words[CURRENT]}\" == -* ]]; then\n"
      "    compadd -a opts\n"
      "  elif (( ${#subs} )); then\n"
      "    _describe 'command' subs\n"
      "  else\n"
      "    _files\n"
      "  fi\n"
      "}\n"
      "_quorvane \"$@\"\n";
  return text;
}

CommandRun SetupCompletion(CLI::App& sub) {
  auto shell = std::make_shared<std::string>();
  sub.add_option("SHELL", *shell, "bash or zsh")->required();
  CLI::App* program = &sub;
  while (program->get_parent() != nullptr) program = program->get_parent();
  return [shell, program]() {
    std::vector<Level> levels;
    Collect(*program, "", levels);
    if (*shell == "bash") {
      Report(BashScript(levels));
    } else if (*shell == "zsh") {
      Report(ZshScript(levels));
    } else {
      throw UsageError("SHELL is bash or zsh, not \"" + *shell + "\"");
    }
    return 0;
  };
}

// Hidden, and ranked last: the program sets up every command before this
// one runs (see main.cpp), so the tree it walks is whole.
[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"completion", "write the shell completion script for bash or zsh", 1000, &SetupCompletion,
     /*hidden=*/true});
}  // namespace

}  // namespace quorvane
