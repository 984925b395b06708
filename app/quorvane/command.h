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
// A command reports failures by throwing: UsageError for a command line that
// makes no sense (exit status 2), JobError for a job that could not be done
// (exit status 1). Messages name the file and say what to do.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace quorvane {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
