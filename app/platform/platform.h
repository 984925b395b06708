// The operating-system layer: command line, console, files. Nothing above
// this folder knows which system it runs on, and all text is UTF-8. Four
// interfaces, each with one implementation per system (built by this
// folder's CMakeLists.txt):
//   platform.h       this file: process set-up, arguments, console, input
//                    files and outputs that replace a file whole
//                    (posix.cpp, windows.cpp);
//   std_streams.h    standard input and output as files for "-"
//                    (std_streams_posix.cpp, std_streams_windows.cpp);
//   image_patch.h    writing bytes into a large file where they are, and
//                    the undo records that make it safe
//                    (image_patch_posix.cpp, image_patch_windows.cpp);
//   file_identity.h  whether two names, or a name and a standard stream,
//                    are one file
//                    (file_identity_posix.cpp, file_identity_windows.cpp).
// Shared by the implementations: posix_io.h (positional reads and writes
// that move every byte), windows_text.h (UTF-8 and UTF-16 at the Windows
// API), windows_open.h (opening a file another program holds for a moment),
// temporary_name.h (the name an output is written under first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vokt::platform {

// Sets the process up for a console tool: broken pipes and file-size limits
// become failed writes instead of signals, standard output is binary.
void InitProcess();

#ifdef _WIN32
std::vector<std::string> Arguments(int argc, wchar_t** argv);
#else
std::vector<std::string> Arguments(int argc, char** argv);
#endif

// Writes all the bytes to standard output, or returns false.
bool WriteStdout(std::string_view bytes);

// An existing file-system entry that is not a directory.
bool IsExistingFile(const std::string& path);
// The size of the regular file of that name; -1 when there is none.
std::int64_t FileSizeByName(const std::string& path);

// A file opened for reading and held exclusively: while it is open, no other
// holder can open it, and opening fails while another holder has it. (Or
// held shared, with OpenShared.)
class TInputFile {
 public:
  TInputFile() = default;
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  ~TInputFile();

  // False for a missing, held, unreadable or not regular file.
  bool Open(const std::string& path);
  // Opens for reading beside other readers: the file is held shared, so that
  // other shared holders may read it at the same time while a writer's
  // exclusive hold (TImageFile, or Open above) waits, and the other way
  // round. A file held exclusively is waited for up to `waitMilliseconds`.
  // False as Open is.
  bool OpenShared(const std::string& path, int waitMilliseconds);
  bool SetPosition(std::uint64_t position);
  std::int64_t Length() const;
  // Reads up to count bytes at the position; the number read (fewer only at
  // the end of the file), or -1 on a read error.
  std::int64_t Read(void* buffer, std::size_t count);
  void Close();

 private:
  std::intptr_t FHandle = -1;
};

// A file that replaces (or becomes) the file of a given name, all at once.
// Open claims the name: it is refused when a file of that name is held by
// another holder, read-only, not a regular file, or cannot be created there.
//
// The new contents normally go to a temporary file beside it, and Commit
// renames that over the name in one step. Where a rename would change what
// the user sees of the old file (it has further hard links, it belongs to
// another user or to a group the new file could not be given, or its folder
// does not let us create the temporary though the file itself is writable),
// Open holds the old file instead, Write keeps the bytes in memory, and
// Commit writes them over the old file in place, keeping the old bytes so
// that a failed write puts them back. Written in place, both the new bytes
// and the old ones are held in memory until Commit is done.
//
// Either way, until Commit, and for ever if Commit is never reached, an
// existing file of that name keeps its contents and no new file is left.
// That holds when the process is ended by SIGINT, SIGTERM or SIGHUP (on
// Windows: Ctrl+C, Ctrl+Break, closing the console) as well: the temporary
// is removed and the process then ends as the signal would; a signal that
// arrives during Commit takes effect once Commit is done.
class TOutputFile {
 public:
  TOutputFile() = default;
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  ~TOutputFile();

  bool Open(const std::string& path);
  // As Open, but for a name whose entry the program owns (a cache entry): a
  // link at the name is not followed and a file with further hard links is
  // not rewritten in place; the new file always takes the name itself, so
  // that no other file is ever written through it.
  bool OpenReplacingName(const std::string& path);
  // Writes all the bytes, or returns false.
  bool Write(const void* data, std::size_t count);
  // The bytes written so far are on the storage device (a no-op for a file
  // written in place, whose bytes go out at Commit). Lets a group of files
  // all reach the disk before the first of them takes its name.
  bool Flush();
  // Makes the written bytes the file's contents; false if they could not be
  // stored, in which case everything stays as it was.
  bool Commit();

 private:
  bool OpenAs(const std::string& path, bool followLink);
  bool CommitInPlace();
  void DropTemporary();
  void Discard();

  std::intptr_t FHandle = -1;           // the temporary file
  std::intptr_t FHeld = -1;             // the existing file of that name, if any
  std::string FTarget;                  // where the contents go
  std::string FTemporary;               // where they are written first
  int FCleanupSlot = -1;                // where the temporary is listed for a signal
  bool FInPlace = false;                // written over FHeld instead
  std::vector<unsigned char> FPending;  // the contents, when written in place
};

// Removes the temporary file an output was written under, when no process
// holds it any more (its run is gone: killed, or the machine stopped). A
// live run holds each of its temporaries exclusively from the moment it is
// made until it takes its name: such a one is Live and left alone (on
// Windows the failed removal itself says so). Stuck: held by no one, or the
// system cannot tell, and still not removable.
enum class TemporarySweep { Removed, Gone, Live, Stuck };
TemporarySweep RemoveUnheldTemporary(const std::string& path);

}  // namespace vokt::platform
