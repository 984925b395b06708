// Running a program of the project in a test, the way a build script would:
// in a folder of its own, standard input from /dev/null or from given bytes,
// both outputs captured byte for byte. One mechanism for both programs:
// RunVokt here, RunQuorvane (tests/quorvane/run.h) on top of RunProgram.
//
// vokt is VOKT_EXE from the environment, or the one built beside the tests;
// VOKT_LAUNCHER (for example "wine") is put in front of any program run.
// When VOKT_SILENT_RUNS names a file, each run that printed nothing on either
// output adds the name of the running test case to it (see
// scripts/test-windows.sh).
#pragma once

#include <pwd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vokt::test {

// Whether programs run through a VOKT_LAUNCHER (valgrind, wine). A test that
// starts thousands of processes, or that limits what a process may write
// (which the launcher's own start-up may need), skips itself then.
bool ThroughLauncher();

struct RunResult {
  std::string out;     // standard output, byte for byte
  std::string err;     // standard error (vokt writes nothing there)
  int status = -1;     // exit status, or -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  long maxRssKiB = 0;  // its peak resident memory
};

struct RunOptions {
  std::string cwd = ".";
  // RLIMIT_FSIZE for the child, in bytes; 0 leaves it alone.
  unsigned long long fileSizeLimit = 0;
  // Runs the child as this user (and its primary group); -1 keeps ours.
  // Needs root; RunVokt throws when the switch fails.
  long uid = -1;
  long gid = -1;
  // Ends the child with SIGALRM after this many seconds; 0 is no limit.
  unsigned timeoutSeconds = 0;
  // Standard input: these bytes (from a file, so that no size can block
  // the run), or /dev/null when not given.
  std::optional<std::string> stdinBytes = std::nullopt;
  // Variables set (or replaced) in the child's environment.
  std::vector<std::pair<std::string, std::string>> env = {};
};

// Runs the program (a path, or a name looked up in PATH) with the arguments,
// behind VOKT_LAUNCHER if one is set. Throws std::runtime_error when the run
// cannot be set up (pipes, fork, the input file, a user switch that fails).
// Safe to call from several threads at once.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// RunProgram of VoktPath().
RunResult RunVokt(const std::vector<std::string>& args, const RunOptions& options = {});

// The program RunVokt runs (without the launcher).
std::string VoktPath();

// The "nobody" user, when there is one and it is not root; null otherwise.
const passwd* Nobody();

// Options that run vokt in `cwd` as a user without root's rights: ourselves
// when we are not root, "nobody" when we are. Empty when neither is possible
// (no such user, or one that cannot run vokt there).
std::optional<RunOptions> WithoutRoot(const std::string& cwd);

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Names in the folder, sorted (no "." or "..").
std::vector<std::string> ListDir(const std::string& path);

// Holds a file the way another program holding it open would: an exclusive
// lock that vokt's own exclusive open runs into. When VOKT_FILE_HELPER names
// the Windows file helper (for vokt.exe under Wine), that helper holds the
// file open with no sharing instead, started through VOKT_LAUNCHER: a lock
// taken here would go unseen by a Windows program.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  int FFd = -1;   // the locked file, or the helper's standard input
  int FPid = -1;  // the helper, if one holds the file
};

// Marks a file read-only: no write permission on POSIX, the read-only
// attribute set by the Windows file helper when there is one.
void MakeReadOnly(const std::string& path);

}  // namespace vokt::test
