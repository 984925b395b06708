// Which file a name, or a standard stream, is: the same answer for every name
// of one file (hard links, "a.bin" and "sub/../a.bin", a link and what it
// points to), so that a program can tell that two names are one file, that
// its standard input is the image it is about to change, or that a record
// left beside one name of a file belongs to it under another.
//
// Beside platform.h rather than in it, so that the two can change apart.
#pragma once

#include <cstdint>
#include <string>

namespace vokt::platform {

// The device (volume) and the file's number on it: st_dev and st_ino on
// POSIX, the volume serial number and the file index on Windows.
struct TFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool known = false;  // false: no such file, or it could not be asked

  // Two known identities that are equal; an unknown one is never the same.
  bool SameAs(const TFileIdentity& other) const {
    return known && other.known && device == other.device && index == other.index;
  }
};

// The file the name leads to (through links); unknown when there is none.
TFileIdentity IdentityOfPath(const std::string& path);
// The same for any entry, a folder included; unknown when there is none.
TFileIdentity IdentityOfEntry(const std::string& path);
// Whether the name itself is a symbolic link (followed or not, dangling or
// not).
bool IsLink(const std::string& path);
// The file standard input (output) reads (writes); unknown when it is not a
// file, for example a pipe or a terminal.
TFileIdentity IdentityOfStdin();
TFileIdentity IdentityOfStdout();

// Who holds the file, as "NAME (process N)" where the system tells; empty
// when it does not. For messages only.
std::string HolderOf(const std::string& path);

}  // namespace vokt::platform
