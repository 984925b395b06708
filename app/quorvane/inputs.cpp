// Reading quorvane's inputs: files held shared, images held for a change,
// standard input, and the bytes at an offset of an image (see inputs.h).
#include "quorvane/inputs.h"

#include <limits>

#include "platform/file_identity.h"
#include "platform/image_patch.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/errors.h"
#include "quorvane/names.h"
#include "quorvane/offset_text.h"

namespace quorvane {

namespace {

// Standard input to its end, at most `limit` bytes kept. Refused when there
// is none to read (closed at start-up) or it is a terminal: a program reading
// "-" from a terminal would sit waiting for a user who is not typing data.
Bytes ReadAllStdin(std::size_t limit, bool& tooLong) {
  if (vokt::platform::StdinWasClosed()) {
    throw JobError("standard input is closed: redirect it, or name a file instead of -");
  }
  if (vokt::platform::StdinIsTerminal()) {
    throw JobError(
        "standard input is a terminal: redirect it (< FILE, or a pipe), or name a "
        "file instead of -");
  }
  Bytes bytes;
  if (!vokt::platform::ReadStdinBytes(bytes, limit, tooLong)) {
    throw JobError("cannot read standard input");
  }
  return bytes;
}

// ", and it is held by sed (process 42)", when the system says who holds it.
std::string HeldBy(const std::string& name) {
  const std::string holder = vokt::platform::HolderOf(name);
  return holder.empty() ? std::string() : "; it is held by " + holder;
}
}  // namespace

void OpenInputFile(vokt::platform::TInputFile& file, const std::string& name) {
  if (!file.OpenShared(name, 10 * 1000)) {
    throw JobError("cannot open " + InputName(name) +
                   ": check that it exists, is a file, and no other program holds it" +
                   HeldBy(name));
  }
}

void OpenImageForChange(vokt::platform::TImageFile& file, const std::string& name,
                        unsigned waitSeconds) {
  // The lock is taken on the file the name led to when the open began; a
  // program that renamed another file over the name while we waited would
  // leave us changing a file no name shows. So the name is asked again once
  // the lock is held, and the new file locked in its turn.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!file.Open(name, static_cast<int>(waitSeconds * 1000))) {
      throw JobError("cannot open " + InputName(name) +
                     " for writing: check that it exists, is not read-only, and no other "
                     "program holds it (or give -o NEWIMAGE)" +
                     HeldBy(name));
    }
    if (file.Identity().SameAs(vokt::platform::IdentityOfPath(name))) return;
    file.Close();
  }
  throw JobError(InputName(name) +
                 " was replaced by another file while it was being opened, again and again: "
                 "check what else writes it; nothing was changed");
}

namespace {
// The whole input, or, when it has more than `most` bytes, nothing and
// `tooLong` set (the rest is not read).
Bytes ReadUpTo(const std::string& name, std::size_t most, bool& tooLong) {
  tooLong = false;
  if (name == "-") {
    Bytes bytes = ReadAllStdin(most, tooLong);
    if (tooLong) bytes.clear();
    return bytes;
  }
  vokt::platform::TInputFile file;
  OpenInputFile(file, name);
  const std::int64_t length = file.Length();
  if (length < 0) throw JobError("cannot read " + InputName(name));
  if (static_cast<std::uint64_t>(length) > most) {
    tooLong = true;
    return {};
  }
  Bytes bytes(static_cast<std::size_t>(length));
  if (file.Read(bytes.data(), bytes.size()) != length) {
    throw JobError("cannot read " + InputName(name));
  }
  return bytes;
}
}  // namespace

Bytes ReadInput(const std::string& name, std::size_t most) {
  bool tooLong = false;
  Bytes bytes = ReadUpTo(name, most, tooLong);
  if (tooLong) {
    throw JobError(InputName(name) + " has more than " + std::to_string(most) + " bytes");
  }
  return bytes;
}

Bytes ReadPlainInput(const std::string& name) {
  bool tooLong = false;
  Bytes plain = ReadUpTo(name, vokt::kMaxUnpackedSize, tooLong);
  if (plain.empty() || tooLong) {
    // One message for each side of the limit, whatever the size and source.
    throw JobError(InputName(name) + (tooLong ? " has more than 65535 bytes" : " is empty") +
                   ": a packed stream holds 1 to 65535 bytes" + (tooLong ? "; split it" : ""));
  }
  return plain;
}

ImageBytes ReadImageAt(const std::string& image, std::uint64_t offset, std::size_t most) {
  ImageBytes at;
  if (image == "-") {
    bool tooLong = false;
    if (offset > std::numeric_limits<std::size_t>::max() - most) {
      throw JobError("standard input cannot be read as far as offset " + OffsetText(offset));
    }
    const Bytes all = ReadAllStdin(static_cast<std::size_t>(offset) + most, tooLong);
    if (offset >= all.size()) {
      throw JobError("standard input has " + std::to_string(all.size()) + " bytes: offset " +
                     OffsetText(offset) + " is past its end");
    }
    at.image_length = tooLong ? std::numeric_limits<std::uint64_t>::max() : all.size();
    at.bytes.assign(all.begin() + static_cast<std::ptrdiff_t>(offset), all.end());
    return at;
  }
  vokt::platform::TInputFile file;
  OpenInputFile(file, image);
  const std::int64_t length = file.Length();
  if (length < 0) throw JobError("cannot read " + InputName(image));
  at.image_length = static_cast<std::uint64_t>(length);
  if (offset >= at.image_length) {
    throw JobError(InputName(image) + " has " + std::to_string(length) + " bytes: offset " +
                   OffsetText(offset) + " is past its end");
  }
  const std::uint64_t left = at.image_length - offset;
  at.bytes.resize(left < most ? static_cast<std::size_t>(left) : most);
  if (!file.SetPosition(offset) ||
      file.Read(at.bytes.data(), at.bytes.size()) != static_cast<std::int64_t>(at.bytes.size())) {
    throw JobError("cannot read " + InputName(image));
  }
  return at;
}

}  // namespace quorvane
