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
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/command.h"
#include "quorvane/common.h"
#include "quorvane/json_report.h"

#ifndef QUORVANE_VERSION
#error "QUORVANE_VERSION must be set to the project version"
#endif

namespace quorvane {

namespace {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

int Main(std::vector<std::string> args) {
  CLI::App app(
      "quorvane: unpack, pack, inspect and put back Quorvane packed streams.\n"
      "Offsets are hexadecimal (DFC4, $DFC4, 0xDFC4). \"-\" stands for standard\n"
      "input or output. Exit status: 0 done, 1 a job failed, 2 usage error; once\n"
      "files were changed, a report that cannot be printed is only a warning.\n"
      "--json: one JSON object on standard output, errors included.",
      "quorvane");
  app.set_version_flag("--version", std::string("quorvane ") + QUORVANE_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);

  // Only the command the line names gets its arguments and options set up:
  // setting up every command costs more than a small job itself. The first
  // word that is not an option names it, since the program's own options
  // take no values; the help text's list of commands needs their summaries
  // alone.
  const auto named = std::find_if(args.begin(), args.end(),
                                  [](const std::string& word) { return !word.starts_with('-'); });
  std::vector<std::pair<CLI::App*, CommandRun>> runs;
  for (const Command& command : RegisteredCommands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    if (named != args.end() && *named == command.name) runs.emplace_back(sub, command.setup(*sub));
  }

  // Under --json every outcome is a JSON object on standard output, errors
  // included, so a script can parse whatever it gets.
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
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
    Report(app.version() + "\n");
    return 0;
  } catch (const CLI::ParseError& e) {
    // A subcommand's --help arrives here too, as a CallForHelp thrown from
    // inside the subcommand's parse.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      for (const auto& [sub, run] : runs) {
        if (sub->parsed()) {
          Report(sub->help());
          return 0;
        }
      }
      Report(app.help());
      return 0;
    }
    Note(e.what());
    Note("run 'quorvane --help' (or 'quorvane COMMAND --help') for usage");
    if (json) ReportJsonError("", e.what(), 2);
    return 2;
  }

  for (const auto& [sub, run] : runs) {
    if (!sub->parsed()) continue;
    try {
      return run();
    } catch (const UsageError& e) {
      Note(std::string(sub->get_name()) + ": " + e.what());
      Note("run 'quorvane " + sub->get_name() + " --help' for usage");
      if (json) ReportJsonError(sub->get_name(), e.what(), 2);
      return 2;
    } catch (const JobError& e) {
      Note(std::string(sub->get_name()) + ": " + e.what());
      if (json) ReportJsonError(sub->get_name(), e.what(), 1);
      return 1;
    } catch (const std::bad_alloc&) {
      Note(std::string(sub->get_name()) + ": out of memory");
      if (json) ReportJsonError(sub->get_name(), "out of memory", 1);
      return 1;
    }
  }
  Note("no command given; run 'quorvane --help' for usage");
  return 2;
}
}  // namespace

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

std::vector<Command> RegisteredCommands() {
  std::vector<Command> commands = Registry();
  std::stable_sort(commands.begin(), commands.end(),
                   [](const Command& a, const Command& b) { return a.rank < b.rank; });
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
