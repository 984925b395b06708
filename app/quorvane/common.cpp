#include "quorvane/common.h"

#include <cctype>
#include <limits>

#include "base/errors.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/command.h"
#include "text/hex_text.h"
#include "text/paths.h"

namespace quorvane {

namespace {
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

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
  if (!vokt::platform::ReadStdinBytes(bytes, limit, tooLong)) {
    throw JobError("cannot read standard input");
  }
  return bytes;
}
}  // namespace

std::string InputName(const std::string& name) {
  return name == "-" ? "standard input" : "\"" + name + "\"";
}

void OpenInputFile(vokt::platform::TInputFile& file, const std::string& name) {
  if (!file.Open(name)) {
    throw JobError("cannot open " + InputName(name) +
                   ": check that it exists, is a file, and no other program holds it");
  }
}

std::string OutputName(const std::string& name) {
  return name == "-" ? "standard output" : "\"" + name + "\"";
}

std::uint32_t ParseOffset(const std::string& text) {
  std::string digits = text;
  if (HasHexPrefix(text)) {
    digits = text.substr(2);
    for (const char c : digits) {
      if (!IsHexDigit(c)) digits.clear();
    }
    if (digits.empty()) {
      throw UsageError("offset \"" + text + "\" is not hexadecimal (e.g. DFC4, $DFC4, 0xDFC4)");
    }
  }
  try {
    return static_cast<std::uint32_t>(vokt::HexTextToInt(digits));
  } catch (const vokt::EVoktError&) {
    throw UsageError("offset \"" + text +
                     "\" is not a hexadecimal number up to FFFFFFFF (e.g. DFC4, $DFC4, 0xDFC4)");
  }
}

std::uint64_t ParseCount(const std::string& text, const char* option, std::uint64_t least,
                         std::uint64_t most) {
  const bool hex = HasHexPrefix(text);
  const std::string digits = hex ? text.substr(2) : text;
  std::uint64_t value = 0;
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

std::string OffsetText(std::uint64_t offset) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[offset & 15]);
    offset >>= 4;
  } while (offset != 0);
  while (digits.size() < 4) digits.insert(digits.begin(), '0');
  return "0x" + digits;
}

void Note(std::string_view line) {
  std::string text = "quorvane: ";
  text.append(line);
  text += '\n';
  (void)vokt::platform::WriteStderr(text);
}

void Report(std::string_view text) {
  if (!vokt::platform::WriteStdout(text)) {
    throw JobError("cannot write the report to standard output");
  }
}

void ReportAfterChange(std::string_view text) {
  if (!vokt::platform::WriteStdout(text)) {
    Note("warning: the work is done, but its report could not be written to standard output");
  }
}

Bytes ReadInput(const std::string& name, std::size_t most) {
  Bytes bytes;
  if (name == "-") {
    bool tooLong = false;
    bytes = ReadAllStdin(most, tooLong);
    if (tooLong) {
      throw JobError("standard input has more than " + std::to_string(most) + " bytes");
    }
    return bytes;
  }
  vokt::platform::TInputFile file;
  OpenInputFile(file, name);
  const std::int64_t length = file.Length();
  if (length < 0) throw JobError("cannot read " + InputName(name));
  if (static_cast<std::uint64_t>(length) > most) {
    throw JobError(InputName(name) + " has " + std::to_string(length) + " bytes, more than " +
                   std::to_string(most));
  }
  bytes.resize(static_cast<std::size_t>(length));
  if (file.Read(bytes.data(), bytes.size()) != length) {
    throw JobError("cannot read " + InputName(name));
  }
  return bytes;
}

Bytes ReadPlainInput(const std::string& name) {
  Bytes plain = ReadInput(name, vokt::kMaxUnpackedSize + 1);
  if (plain.empty()) {
    throw JobError(InputName(name) + " is empty: a packed stream holds 1 to 65535 bytes");
  }
  if (plain.size() > vokt::kMaxUnpackedSize) {
    throw JobError(InputName(name) +
                   " has more than 65535 bytes: a packed stream holds at most 65535; split it");
  }
  return plain;
}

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
  if (!file.Write(data, count) || !file.Commit()) {
    throw JobError("cannot write " + OutputName(name) +
                   " (disk full or a file-size limit?); nothing was changed");
  }
}

ImageBytes ReadImageAt(const std::string& image, std::uint32_t offset, std::size_t most) {
  ImageBytes at;
  if (image == "-") {
    bool tooLong = false;
    const Bytes all = ReadAllStdin(std::size_t{offset} + most, tooLong);
    if (offset >= all.size()) {
      throw JobError("standard input has " + std::to_string(all.size()) + " bytes: offset " +
                     OffsetText(offset) + " is past its end");
    }
    at.image_length = tooLong ? std::numeric_limits<std::uint64_t>::max() : all.size();
    at.bytes.assign(all.begin() + offset, all.end());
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

DecodedStream DecodeAt(const Bytes& at, const std::string& image, std::uint32_t offset) {
  const std::string where = " at " + OffsetText(offset) + " of " + InputName(image);
  DecodedStream d;
  d.plain.resize(vokt::kMaxUnpackedSize + 1);
  vokt::Codec codec;
  const vokt::Result r = codec.Unpack(at.data(), at.size(), d.plain.data(), d.plain.size());
  const vokt::Result header = vokt::UnpackedSize(at.data(), at.size());
  if (r.status == vokt::Status::CutShort) {
    throw JobError("the stream" + where + " runs past the end of the data: check the offset");
  }
  if (!r.ok()) {
    throw JobError("no packed stream" + where + ": " + vokt::StatusText(r.status) +
                   "; check the offset");
  }
  if (!header.ok() || header.written != r.written || r.written == 0) {
    throw JobError("no clean packed stream" + where + ": it decodes to " +
                   std::to_string(r.written) + " bytes where its header says " +
                   std::to_string(header.written) + "; check the offset");
  }
  d.plain.resize(r.written);
  d.consumed = r.consumed;
  return d;
}

std::string UnpackedName(const std::string& image, std::uint32_t offset) {
  std::string tag = ".";
  tag += vokt::HexDigits(offset, 4);
  tag += vokt::FileExtension(image);
  return vokt::ReplaceExtension(image, tag);
}

std::string PackedName(const std::string& input) {
  std::string tag = ".cmp";
  tag += vokt::FileExtension(input);
  return vokt::ReplaceExtension(input, tag);
}

Bytes PackBytes(vokt::Codec& codec, const Bytes& plain, vokt::PackMode mode,
                const std::string& input) {
  Bytes stream(vokt::PackBound(plain.size()));
  const vokt::Result r = codec.Pack(plain.data(), plain.size(), stream.data(), stream.size(), mode);
  if (!r.ok()) throw JobError(InputName(input) + ": " + vokt::StatusText(r.status));
  stream.resize(r.written);
  return stream;
}

std::size_t ReadLength(const Bytes& stream) {
  return vokt::PackedSize(stream.data(), stream.size()).consumed;
}

const char* ModeName(vokt::PackMode mode) {
  return mode == vokt::PackMode::Smallest ? "smallest" : "greedy";
}

}  // namespace quorvane
