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
#include "quorvane/command.h"
#include "quorvane/common.h"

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
      "input or output. Exit status: 0 done, 1 a job failed, 2 usage error.",
      "quorvane");
  app.set_version_flag("--version", std::string("quorvane ") + QUORVANE_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);
  // CLI11 on Windows takes "/x" for an option; here it is a path (one from
  // the root of the current drive), as the help text's options are all "-".
  app.allow_windows_style_options(false);

  std::vector<std::pair<CLI::App*, CommandRun>> runs;
  for (const Command& command : RegisteredCommands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    runs.emplace_back(sub, command.setup(*sub));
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
    return 2;
  }

  for (const auto& [sub, run] : runs) {
    if (!sub->parsed()) continue;
    try {
      return run();
    } catch (const UsageError& e) {
      Note(std::string(sub->get_name()) + ": " + e.what());
      Note("run 'quorvane " + sub->get_name() + " --help' for usage");
      return 2;
    } catch (const JobError& e) {
      Note(std::string(sub->get_name()) + ": " + e.what());
      return 1;
    } catch (const std::bad_alloc&) {
      Note(std::string(sub->get_name()) + ": out of memory");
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
  vokt::platform::InitProcess();
  try {
    return quorvane::Main(vokt::platform::Arguments(argc, argv));
  } catch (const std::exception& e) {
    quorvane::Note(e.what());
    return 1;
  }
}
