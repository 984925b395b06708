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
// A command parses its options into a request, calls its job (which never
// prints and never exits) and hands the job's outcome to the one renderer
// (report.h), which prints it and gives the exit status. Failures are the
// core's errors (errors.h), thrown from the job or the parse.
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
};

// Adds a command to the program; returns true, for use in a static
// initialiser. Safe to call before main from any file's initialisers.
bool RegisterCommand(const Command& command);

// Every registered command, by rank.
std::vector<Command> RegisteredCommands();

}  // namespace quorvane
