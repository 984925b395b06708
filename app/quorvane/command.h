// How quorvane's commands plug into the program.
//
// Each command lives in its own file and registers itself with one line at
// the end of that file:
//
//   [[maybe_unused]] const bool kRegistered = RegisterCommand({"scan", "...", 50, &SetupScan});
//
// so adding a command is that one new file (listed in app/quorvane/
// CMakeLists.txt); main.cpp and the other commands do not change. The setup
// function adds the command's arguments and options to its CLI11 subcommand
// and returns what runs it once the command line has been read; the rank
// orders the commands in the help text.
//
// A command is two files: NAME.cpp, the command line, which parses the
// options (CLI11 only there) into a request, and NAME_job.h/.cpp in the
// core, the job, which works through the input and output layer, never
// prints and never exits, and returns a result, plus the function that
// turns the result into an Outcome (outcome.h). The command's run ends with
// RunJob (report.h), the one renderer, which prints the outcome as text or
// as one JSON object and gives the exit status. Failures are the core's
// errors (errors.h), thrown from the job or the parse and mapped to their
// status in main.cpp. A new command gets -q, --json's rules, the refusal of
// unknown options and what the report does when standard output fails by
// being written in this shape.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quorvane/errors.h"

namespace CLI {
class App;
}

namespace quorvane {

// Runs the command after parsing; returns the exit status (0 or 1).
using CommandRun = std::function<int()>;

struct Command {
  const char* name;
  const char* summary;
  int rank;
  CommandRun (*setup)(CLI::App& sub);
  // Left out of the help text and of "did you mean" (a tool's command,
  // not the user's: "completion"). Such a command is given a program with
  // every command set up, so that it can walk the whole tree.
  bool hidden = false;
};

// Adds a command to the program; returns true, for use in a static
// initialiser. Safe to call before main from any file's initialisers.
bool RegisterCommand(const Command& command);

// Every registered command, by rank (and by name among equal ranks).
std::vector<Command> RegisteredCommands();

}  // namespace quorvane
