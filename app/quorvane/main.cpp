// quorvane: the whole edit loop of a packed stream in one program, with
// today's command-line conventions: subcommands, options, results on
// standard output, messages on standard error, "-" for the standard streams,
// exit status 0 (done), 1 (a job failed) or 2 (the command line makes no
// sense).
//
// This file only reads the command line and hands it to the command it
// names; the commands register themselves (see command.h), so this file does
// not change when one is added.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/command.h"
#include "quorvane/messages.h"
#include "quorvane/json_report.h"
#include "text/suggest.h"
#include "text/wording.h"

#ifndef QUORVANE_VERSION
#error "QUORVANE_VERSION must be set to the project version"
#endif

namespace quorvane {

namespace {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

// "patch create": the words that name a level of a command; empty for the
// program itself.
std::string LevelName(const CLI::App& level) {
  std::string name;
  for (const CLI::App* l = &level; l != nullptr && l->get_parent() != nullptr;
       l = l->get_parent()) {
    name = name.empty() ? l->get_name() : l->get_name() + " " + name;
  }
  return name;
}

// "usage: quorvane insert [OPTIONS] IMAGE OFFSET IN", from CLI11's help.
std::string UsageLine(const CLI::App& app) {
  const std::string help = app.help();
  const std::size_t at = help.find("Usage: ");
  if (at == std::string::npos) return {};
  const std::size_t end = help.find('\n', at);
  std::string line = help.substr(at + 7, end == std::string::npos ? end : end - at - 7);
  // CLI11 starts the line with the level's own name, or with the whole path.
  const std::string name = LevelName(app);
  for (const std::string& start : {"quorvane " + name, name, app.get_name()}) {
    if (!name.empty() && line.rfind(start, 0) == 0) {
      line = line.substr(start.size());
      break;
    }
  }
  if (line.rfind("quorvane", 0) == 0) line = line.substr(8);
  return "usage: quorvane" + (name.empty() ? std::string() : " " + name) + line;
}

// A command line that makes no sense: what was wrong, the usage of the level
// it was given to (the program, a command, or a command's subcommand),
// status 2.
int UsageFailure(const std::string& what, const CLI::App& level, bool json) {
  const std::string command = LevelName(level);
  Note(command.empty() ? what : command + ": " + what);
  Note(UsageLine(level));
  Note("run 'quorvane " + (command.empty() ? std::string() : command + " ") + "--help' for more");
  if (json) ReportJsonError(command, what, 2);
  return 2;
}

// Calls `f` on the command and on each of its subcommands, at every depth.
void ForEachLevel(CLI::App* command, const std::function<void(CLI::App*)>& f) {
  f(command);
  for (CLI::App* level : command->get_subcommands([](const CLI::App*) { return true; })) {
    ForEachLevel(level, f);
  }
}

// The names of a level's subcommands (for the program: its commands), in
// the order of its help text; hidden ones are left out.
std::vector<std::string> SubcommandNames(const CLI::App& level) {
  std::vector<std::string> names;
  for (const CLI::App* sub : level.get_subcommands([](const CLI::App*) { return true; })) {
    if (!sub->get_group().empty()) names.push_back(sub->get_name());
  }
  return names;
}

// `unknown command "unpakc"; did you mean "unpack"?` for the program, and
// `unknown subcommand "creat"; ...` for a command's level; without a near
// name, the list of those there are.
std::string UnknownWord(const std::string& word, const CLI::App& level) {
  const std::vector<std::string> names = SubcommandNames(level);
  const std::string kind = level.get_parent() == nullptr ? "command" : "subcommand";
  const std::string meant = vokt::DidYouMean(word, names);
  if (!meant.empty()) return "unknown " + kind + " " + vokt::Quoted(word) + meant;
  std::string known;
  for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
  return "unknown " + kind + " " + vokt::Quoted(word) + " (known: " + known + ")";
}

// The level `words` name under `level` ("create" under "patch"), or the
// first word that names none, in `unknown`.
CLI::App* LevelOf(CLI::App* level, const std::vector<std::string>& words, std::string& unknown) {
  for (const std::string& w : words) {
    CLI::App* next = nullptr;
    for (CLI::App* sub : level->get_subcommands([](const CLI::App*) { return true; })) {
      if (sub->get_name() == w) next = sub;
    }
    if (next == nullptr) {
      unknown = w;
      return level;
    }
    level = next;
  }
  return level;
}

// `unknown option "--nope"`, `unexpected argument "extra"`, in the order
// given; an option near one of the level's gets "did you mean" (`unknown
// option "--jsn"; did you mean "--json"?`).
std::string Unexpected(const std::vector<std::string>& extras, const CLI::App& level) {
  std::vector<std::string> options;
  for (const CLI::Option* o : level.get_options()) {
    for (const std::string& name : o->get_lnames()) options.push_back("--" + name);
  }
  std::string what;
  for (const std::string& e : extras) {
    if (!what.empty()) what += "; ";
    if (e.size() > 1 && e[0] == '-') {
      const std::string name = e.substr(0, e.find('='));
      what += "unknown option \"" + e + "\"" +
              (name.starts_with("--") ? vokt::DidYouMean(name, options) : std::string());
    } else {
      what += "unexpected argument \"" + e + "\"";
    }
  }
  return what;
}

int Main(std::vector<std::string> args) {
  // "--version" alone is answered before the command line is built, which
  // costs more than the rest of such a run.
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    Report(std::string("quorvane ") + QUORVANE_VERSION + "\n");
    return 0;
  }
  CLI::App app(
      "quorvane: unpack, pack, inspect and put back Quorvane packed streams.\n"
      "Numbers: offsets and byte values are hexadecimal as vokt reads them\n"
      "(DFC4, $DFC4, 0xDFC4; --fill 10 is 0x10); counts and sizes are decimal\n"
      "unless written with 0x. \"-\" stands for standard input or output.\n"
      "Exit status: 0 done, 1 a job failed, 2 usage error; once files were\n"
      "changed, a report that cannot be printed is only a warning.\n"
      "--json: one JSON object on standard output, errors included.",
      "quorvane");
  const std::string version = std::string("quorvane ") + QUORVANE_VERSION;
  bool quiet = false;
  app.set_version_flag("-V,--version", version);
  app.add_flag("-q,--quiet", quiet, "no success lines and no progress, only errors");
  app.require_subcommand(0, 1);
  app.allow_extras(true);
  app.fallthrough(false);
  // CLI11 on Windows takes "/x" for an option; here it is a path (one from
  // the root of the current drive), as the help text's options are all "-".
  app.allow_windows_style_options(false);

  // Only the command the line names gets its arguments and options set up:
  // setting up every command costs more than a small job itself. The first
  // word that is not an option names it (or, after "help", the word after
  // it), since the program's own options take no values; the help text's
  // list of commands needs their summaries alone.
  const auto word = std::find_if(args.begin(), args.end(),
                                 [](const std::string& w) { return !w.starts_with('-'); });
  const bool helpWord = word != args.end() && *word == "help";
  const std::string wanted = word == args.end()       ? std::string()
                             : !helpWord              ? *word
                             : word + 1 != args.end() ? *(word + 1)
                                                      : std::string();
  std::vector<std::pair<CLI::App*, CommandRun>> runs;
  CLI::App* chosen = nullptr;
  const std::vector<Command> commands = RegisteredCommands();
  const bool everyCommand = std::any_of(commands.begin(), commands.end(), [&](const Command& c) {
    return c.hidden && wanted == c.name;
  });
  for (const Command& command : commands) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    if (command.hidden) sub->group("");
    if (wanted != command.name && !everyCommand) continue;
    runs.emplace_back(sub, command.setup(*sub));
    // Every level of the command (patch, patch create) takes -q and
    // collects what it does not know, for one message below.
    ForEachLevel(sub, [&](CLI::App* level) {
      level->set_version_flag("-V,--version", version);
      level->add_flag("-q,--quiet", quiet, "no success lines and no progress, only errors");
      level->allow_extras(true);
    });
    if (wanted == command.name) chosen = sub;
  }

  // Under --json every outcome is a JSON object on standard output, errors
  // included, so a script can parse whatever it gets.
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();

  // "help [COMMAND]" and unknown words are answered here: CLI11 would only
  // say that a command is missing.
  if (helpWord) {
    if (wanted.empty()) {
      Report(app.help());
      return 0;
    }
    if (chosen == nullptr) return UsageFailure(UnknownWord(wanted, app), app, json);
    // "help patch create": the words after the command name its levels.
    std::vector<std::string> words;
    for (auto w = word + 2; w < args.end() && !w->starts_with('-'); ++w) words.push_back(*w);
    std::string unknown;
    CLI::App* level = LevelOf(chosen, words, unknown);
    if (!unknown.empty()) return UsageFailure(UnknownWord(unknown, *level), *level, json);
    // Answered as "COMMAND SUBCOMMAND --help" is, usage line and all.
    args = {wanted};
    args.insert(args.end(), words.begin(), words.end());
    args.push_back("--help");
  }
  if (!wanted.empty() && chosen == nullptr) {
    return UsageFailure(UnknownWord(wanted, app), app, json);
  }

  // CLI11 takes a vector in reverse order.
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    Report(app.help());
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    Report(app.help("", CLI::AppFormatMode::All));
    return 0;
  } catch (const CLI::CallForVersion&) {
    Report(version + "\n");
    return 0;
  } catch (const CLI::ParseError& e) {
    // A subcommand's --help and --version arrive here too, thrown from
    // inside the subcommand's parse.
    CLI::App* failed = nullptr;  // the command
    CLI::App* level = nullptr;   // and the deepest of its levels that was read
    for (const auto& [sub, run] : runs) {
      if (!sub->parsed()) continue;
      failed = sub;
      ForEachLevel(sub, [&](CLI::App* l) {
        if (l->parsed()) level = l;
      });
    }
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      if (dynamic_cast<const CLI::CallForVersion*>(&e) != nullptr) {
        Report(version + "\n");
      } else {
        Report(level != nullptr ? level->help() : app.help());
      }
      return 0;
    }
    // A command whose level needs a subcommand and got a word that names
    // none ("patch creat"): that word is the fault.
    const std::vector<std::string> extras =
        failed != nullptr ? failed->remaining(true) : std::vector<std::string>();
    if (level != nullptr && !extras.empty() && !extras[0].starts_with('-') &&
        !SubcommandNames(*level).empty()) {
      bool subParsed = false;
      for (const CLI::App* sub : level->get_subcommands([](const CLI::App*) { return true; })) {
        subParsed = subParsed || sub->parsed();
      }
      if (!subParsed) return UsageFailure(UnknownWord(extras[0], *level), *level, json);
    }
    // An unknown option read before the failure is named first: it is
    // likely the cause ("--outptu x" leaves -o missing).
    const std::string what =
        extras.empty() ? std::string(e.what()) : Unexpected(extras, *level) + "; " + e.what();
    return failed != nullptr ? UsageFailure(what, *level, json) : UsageFailure(e.what(), app, json);
  }
  SetQuiet(quiet);
  if (!app.remaining().empty()) return UsageFailure(Unexpected(app.remaining(), app), app, json);

  for (const auto& [sub, run] : runs) {
    if (!sub->parsed()) continue;
    CLI::App* leaf = sub;
    ForEachLevel(sub, [&](CLI::App* level) {
      if (level->parsed()) leaf = level;
    });
    if (!sub->remaining(true).empty()) {
      return UsageFailure(Unexpected(sub->remaining(true), *leaf), *leaf, json);
    }
    // Every failure of a job becomes its exit status here, and nowhere else:
    // 2 for a request that makes no sense, 1 for a job that could not be done.
    const std::string name = LevelName(*leaf);
    try {
      return run();
    } catch (const UsageError& e) {
      return UsageFailure(e.what(), *leaf, json);
    } catch (const JobError& e) {
      Note(name + ": " + e.what());
      if (json) ReportJsonError(name, e.what(), 1);
      return 1;
    } catch (const std::bad_alloc&) {
      Note(name + ": out of memory");
      if (json) ReportJsonError(name, "out of memory", 1);
      return 1;
    }
  }
  return UsageFailure("no command given", app, json);
}
}  // namespace

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

std::vector<Command> RegisteredCommands() {
  std::vector<Command> commands = Registry();
  // By rank, then by name: the order the files register in is the
  // linker's, which differs between platforms.
  std::sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) {
    return a.rank != b.rank ? a.rank < b.rank : std::string_view(a.name) < b.name;
  });
  return commands;
}

}  // namespace quorvane

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  // Before anything opens a file: see OpenClosedStandardStreams.
  if (!vokt::platform::OpenClosedStandardStreams()) return 1;
  vokt::platform::InitProcess();
  try {
    return quorvane::Main(vokt::platform::Arguments(argc, argv));
  } catch (const std::exception& e) {
    quorvane::Note(e.what());
    return 1;
  }
}
