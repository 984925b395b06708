/*
 * Carries the input, output, number parsing and codec calls that the commands share, and turns
 * their failures into UsageError for bad arguments and JobError for the rest. Where data is read
 * or written whole, the name "-" stands for a standard stream. A stream in an image is reached in
 * two steps: ReadImageAt fetches a window of bytes at an offset, then DecodeAt unpacks and checks
 * it. Results go to standard output and notes to standard error, so the two never mix. The one
 * piece of shared state is the quiet flag, which silences ReportSuccess alone.
 */
#include "quorvane/common.h"

#include <cctype>
#include <filesystem>
#include <limits>
#include <optional>

#include "platform/file_identity.h"
#include "platform/image_patch.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/command.h"
#include "quorvane/insert_steps.h"
#include "text/paths.h"

namespace quorvane {

namespace {
// The cast matters: a negative char handed to isxdigit is undefined behaviour.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// At least one character must follow the prefix, so a bare "0x" does not count as one and is later
// refused at its "x".
bool HasHexPrefix(const std::string& text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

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
  // Input beyond the limit is not an error here: ReadUpTo drops what was kept, while ReadImageAt
  // uses it, since it needs only a window.
  if (!vokt::platform::ReadStdinBytes(bytes, limit, tooLong)) {
    throw JobError("cannot read standard input");
  }
  return bytes;
}
}  // namespace

std::string InputName(const std::string& name) {
  return name == "-" ? "standard input" : "\"" + name + "\"";
}

namespace {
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
    // Each attempt is given the whole wait, so three attempts can take three times waitSeconds.
    if (!file.Open(name, static_cast<int>(waitSeconds * 1000))) {
      throw JobError("cannot open " + InputName(name) +
                     " for writing: check that it exists, is not read-only, and no other "
                     "program holds it (or give -o NEWIMAGE)" +
                     HeldBy(name));
    }
    // On a match the file is left open, and with it the lock, for the caller to work under.
    if (file.Identity().SameAs(vokt::platform::IdentityOfPath(name))) return;
    file.Close();
  }
  throw JobError(InputName(name) +
                 " was replaced by another file while it was being opened, again and again: "
                 "check what else writes it; nothing was changed");
}

std::string OutputName(const std::string& name) {
  return name == "-" ? "standard output" : "\"" + name + "\"";
}

namespace {
// "[blanks][+][$ or 0x]digits", hexadecimal, up to 64 bits.
std::optional<std::uint64_t> ParseHexNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  if (i < text.size() && text[i] == '$') {
    // Only one prefix is taken: "$0x10" fails at the "x".
    ++i;
  } else if (HasHexPrefix(text.substr(i))) {
    i += 2;
  }
  // Refuses an empty text and one that is only blanks, a sign or a "$".
  if (i >= text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    // A value with any of its top four bits set would lose them in the next shift. Sixteen F
    // digits pass, since only 60 bits are in use before the last one; a seventeenth is refused.
    // Leading zeros cost nothing, and a trailing blank is refused as no digit.
    if (!IsHexDigit(text[i]) || value >> 60 != 0) return std::nullopt;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    // After toupper the letters sort above '9', so one comparison tells them from digits. "2A"
    // gives 2, then 2 * 16 + 10 = 42.
    value = value << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return value;
}
}  // namespace

// The text is hexadecimal even without a prefix: "10" is offset 16.
std::uint64_t ParseOffset(const std::string& text) {
  const std::optional<std::uint64_t> value = ParseHexNumber(text);
  if (!value) {
    throw UsageError("offset \"" + text +
                     "\" is not a hexadecimal number up to FFFFFFFFFFFFFFFF (e.g. DFC4, $DFC4, "
                     "0xDFC4)");
  }
  return *value;
}

// Takes the same forms as ParseOffset; "100" is 256 here and so refused. The option's name serves
// only the message.
std::uint8_t ParseByteValue(const std::string& text, const char* option) {
  const std::optional<std::uint64_t> value = ParseHexNumber(text);
  if (!value || *value > 0xFF) {
    throw UsageError(std::string(option) + " \"" + text +
                     "\" is not a byte value from 00 to FF (hexadecimal, as offsets: 2A, $2A, "
                     "0x2A)");
  }
  return static_cast<std::uint8_t>(*value);
}

// Unlike ParseOffset, this reads decimal unless 0x is given: "10" is ten and "0x10" sixteen.
// Blanks, signs and "$" are refused, and both least and most are themselves allowed.
std::uint64_t ParseCount(const std::string& text, const char* option, std::uint64_t least,
                         std::uint64_t most) {
  const bool hex = HasHexPrefix(text);
  const std::string digits = hex ? text.substr(2) : text;
  std::uint64_t value = 0;
  // Sixteen hexadecimal digits fill 64 bits exactly. The cap counts leading zeros and applies to
  // decimal numbers too.
  bool ok = !digits.empty() && digits.size() <= 16;
  for (const char c : digits) {
    if (!ok) break;
    if (hex ? !IsHexDigit(c) : std::isdigit(static_cast<unsigned char>(c)) == 0) {
      ok = false;
      break;
    }
    const unsigned d =
        std::isdigit(static_cast<unsigned char>(c)) != 0
            ? static_cast<unsigned>(c - '0')
            : static_cast<unsigned>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
    const std::uint64_t base = hex ? 16 : 10;
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) {
      ok = false;
      break;
    }
    value = value * base + d;
  }
  if (!ok || value < least || value > most) {
    throw UsageError(std::string(option) + " \"" + text + "\" is not a number from " +
                     std::to_string(least) + " to " + std::to_string(most) +
                     " (decimal, or hexadecimal with 0x)");
  }
  return value;
}

// The line is put together first and goes out in a single write. A failed write is ignored, as
// there is nowhere left to report it.
void Note(std::string_view line) {
  std::string text = "quorvane: ";
  text.append(line);
  text += '\n';
  (void)vokt::platform::WriteStderr(text);
}

// For output whose loss means the command failed; once a change has been made, ReportAfterChange
// is the one to use.
void Report(std::string_view text) {
  if (!vokt::platform::WriteStdout(text)) {
    throw JobError("cannot write the report to standard output");
  }
}

namespace {
bool gQuiet = false;
}  // namespace

void SetQuiet(bool quiet) { gQuiet = quiet; }
bool Quiet() { return gQuiet; }

// Quiet drops the text before any write, so a broken standard output then gives no warning either.
void ReportSuccess(std::string_view text) {
  if (!gQuiet) ReportAfterChange(text);
}

// Only warns on failure: an exception here would make finished work look as if it had failed.
void ReportAfterChange(std::string_view text) {
  if (!vokt::platform::WriteStdout(text)) {
    Note("warning: the work is done, but its report could not be written to standard output");
  }
}

namespace {
// The whole input, or, when it has more than `most` bytes, nothing and
// `tooLong` set (the rest is not read).
Bytes ReadUpTo(const std::string& name, std::size_t most, bool& tooLong) {
  tooLong = false;
  if (name == "-") {
    Bytes bytes = ReadAllStdin(most, tooLong);
    // Drops the part already read, so that cut input cannot pass for the whole.
    if (tooLong) bytes.clear();
    return bytes;
  }
  vokt::platform::TInputFile file;
  OpenInputFile(file, name);
  const std::int64_t length = file.Length();
  if (length < 0) throw JobError("cannot read " + InputName(name));
  // Exactly `most` bytes are still accepted.
  if (static_cast<std::uint64_t>(length) > most) {
    tooLong = true;
    return {};
  }
  Bytes bytes(static_cast<std::size_t>(length));
  // A short read counts as a failure too, for instance when the file shrank after its length was
  // taken.
  if (file.Read(bytes.data(), bytes.size()) != length) {
    throw JobError("cannot read " + InputName(name));
  }
  return bytes;
}
}  // namespace

// Empty input is returned as it is; ReadPlainInput is the one that refuses it.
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
  // Input that is too long also arrives empty, so the message is chosen by tooLong and not by the
  // size.
  if (plain.empty() || tooLong) {
    // One message for each side of the limit, whatever the size and source.
    throw JobError(InputName(name) + (tooLong ? " has more than 65535 bytes" : " is empty") +
                   ": a packed stream holds 1 to 65535 bytes" + (tooLong ? "; split it" : ""));
  }
  return plain;
}

// Force lifts only the refusal of an existing file; a terminal is refused regardless.
void CheckOutputAllowed(const std::string& name, bool force) {
  if (name == "-") {
    if (vokt::platform::StdoutIsTerminal()) {
      throw JobError("standard output is a terminal: give -o FILE, or redirect it");
    }
    return;
  }
  if (!force && vokt::platform::IsExistingFile(name)) {
    throw JobError(OutputName(name) + " already exists: add -f to overwrite it");
  }
}

void WriteOutput(const std::string& name, const std::uint8_t* data, std::size_t count, bool force) {
  // Asked again even if the caller checked earlier, because the file may have appeared during the
  // work.
  CheckOutputAllowed(name, force);
  if (name == "-") {
    if (!vokt::platform::WriteStdoutBytes(
            std::string_view(reinterpret_cast<const char*>(data), count))) {
      throw JobError("cannot write to standard output");
    }
    return;
  }
  vokt::platform::TOutputFile file;
  if (!file.Open(name)) {
    throw JobError("cannot write " + OutputName(name) +
                   ": check the folder exists and may be written, and the file is not read-only "
                   "or held by another program");
  }
  // Commit is not reached when the write fails.
  if (!file.Write(data, count) || !file.Commit()) {
    throw JobError("cannot write " + OutputName(name) +
                   " (disk full or a file-size limit?); nothing was changed");
  }
}

// Returns at most `most` bytes from the offset, fewer near the end of the image. An offset at or
// past the end is an error, not an empty window.
ImageBytes ReadImageAt(const std::string& image, std::uint64_t offset, std::size_t most) {
  ImageBytes at;
  if (image == "-") {
    bool tooLong = false;
    // Keeps the sum below from wrapping. With a 32-bit size_t, offset 0xFFFFFFF0 plus 0x100 would
    // come out as 0xF0.
    if (offset > std::numeric_limits<std::size_t>::max() - most) {
      throw JobError("standard input cannot be read as far as offset " + OffsetText(offset));
    }
    // Standard input is read from its start, so the bytes before the offset are held in memory as
    // well.
    const Bytes all = ReadAllStdin(static_cast<std::size_t>(offset) + most, tooLong);
    if (offset >= all.size()) {
      throw JobError("standard input has " + std::to_string(all.size()) + " bytes: offset " +
                     OffsetText(offset) + " is past its end");
    }
    // When more input follows, its full length is unknown, and the largest value stands for that.
    at.image_length = tooLong ? std::numeric_limits<std::uint64_t>::max() : all.size();
    at.bytes.assign(all.begin() + static_cast<std::ptrdiff_t>(offset), all.end());
    return at;
  }
  vokt::platform::TInputFile file;
  OpenInputFile(file, image);
  WarnIfInterrupted(image);
  const std::int64_t length = file.Length();
  if (length < 0) throw JobError("cannot read " + InputName(image));
  at.image_length = static_cast<std::uint64_t>(length);
  if (offset >= at.image_length) {
    throw JobError(InputName(image) + " has " + std::to_string(length) + " bytes: offset " +
                   OffsetText(offset) + " is past its end");
  }
  const std::uint64_t left = at.image_length - offset;
  // An image of 0x8000 bytes read at 0x7FF0 yields 16 bytes, however large `most` is.
  at.bytes.resize(left < most ? static_cast<std::size_t>(left) : most);
  if (!file.SetPosition(offset) ||
      file.Read(at.bytes.data(), at.bytes.size()) != static_cast<std::int64_t>(at.bytes.size())) {
    throw JobError("cannot read " + InputName(image));
  }
  return at;
}

DecodedStream DecodeAt(const Bytes& at, const std::string& image, std::uint64_t offset) {
  const std::string where = " at " + OffsetText(offset) + " of " + InputName(image);
  DecodedStream d;
  d.plain.resize(vokt::kMaxUnpackedSize + 1);
  vokt::Codec codec;
  const vokt::Result r = codec.Unpack(at.data(), at.size(), d.plain.data(), d.plain.size());
  const vokt::Result header = vokt::UnpackedSize(at.data(), at.size());
  // Tested before the general failure so that running out of data gets a message of its own.
  if (r.status == vokt::Status::CutShort) {
    throw JobError("the stream" + where + " runs past the end of the data: check the offset");
  }
  if (!r.ok()) {
    throw JobError("no packed stream" + where + ": " + vokt::StatusText(r.status) +
                   "; check the offset");
  }
  // Bytes that are no stream may still decode by chance, so the size decoded must equal the size
  // in the header and not be zero: 300 bytes decoded against a header of 512 is refused.
  if (!header.ok() || header.written != r.written || r.written == 0) {
    throw JobError("no clean packed stream" + where + ": it decodes to " +
                   std::to_string(r.written) + " bytes where its header says " +
                   std::to_string(header.written) + "; check the offset");
  }
  d.plain.resize(r.written);
  d.consumed = r.consumed;
  return d;
}

// The first two characters of the offset's text are dropped, and the image's own extension is put
// back after the tag.
std::string UnpackedName(const std::string& image, std::uint64_t offset) {
  std::string tag = ".";
  tag += OffsetText(offset).substr(2);
  tag += vokt::FileExtension(image);
  return vokt::ReplaceExtension(image, tag);
}

std::string PackedName(const std::string& input) {
  std::string tag = ".cmp";
  tag += vokt::FileExtension(input);
  return vokt::ReplaceExtension(input, tag);
}

// The buffer starts at the codec's bound for this input size and is then cut to what was written.
// The input's name is used only in the error.
Bytes PackBytes(vokt::Codec& codec, const Bytes& plain, vokt::PackMode mode,
                const std::string& input) {
  Bytes stream(vokt::PackBound(plain.size()));
  const vokt::Result r = codec.Pack(plain.data(), plain.size(), stream.data(), stream.size(), mode);
  if (!r.ok()) throw JobError(InputName(input) + ": " + vokt::StatusText(r.status));
  stream.resize(r.written);
  return stream;
}

// The status is not looked at, so the number means something only for a stream known to be whole.
std::size_t ReadLength(const Bytes& stream) {
  return vokt::PackedSize(stream.data(), stream.size()).consumed;
}

const char* ModeName(vokt::PackMode mode) {
  return mode == vokt::PackMode::Smallest ? "smallest" : "greedy";
}

void MakeFolderFor(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  // Without a separator, or with just a leading one, there is no folder to make. Both kinds of
  // slash count: "out/a/b.bin" gives "out/a".
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = path.substr(0, slash);
  std::error_code made;
  // Going through u8string makes the path read the bytes as UTF-8 on every platform. A folder that
  // already exists sets no error.
  std::filesystem::create_directories(
      std::filesystem::path(std::u8string(folder.begin(), folder.end())), made);
  if (made) throw JobError("cannot make the folder \"" + folder + "\": " + made.message());
}

}  // namespace quorvane
