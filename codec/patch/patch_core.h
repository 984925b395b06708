// Patches: IPS and BPS, made from an original image and an edited one,
// applied, and described: the patch library's own C++ interface, inside the
// build (quorvane, the tests and the fuzzers call it). Other programs call
// the C interface over it, vokt_patch.h (c_patch.cpp), or the inline C++
// layer over that, <vokt/patch.hpp>.
//
// A patch turns one file (the source: the original image) into another (the
// target: the edited image). IPS lists bytes to write at offsets below
// 16 MiB and has no checksum; BPS is a sequence of copy actions with the
// sizes and CRC-32s of source, target and patch, so it refuses the wrong
// original. How the BPS writer finds moved and repeated data, and what that
// costs, is told in bps_create.cpp; the readers in ips.cpp and bps_read.cpp.
//
// Everything here works on bytes in memory: no files, no console. Memory:
// - Create holds nothing but the patch it builds and, for BPS, its two
//   indexes: half a byte to a byte for each byte of source and of target,
//   at most 64 MiB each whatever the sizes (larger inputs index more
//   sparsely).
//   Source and target are only read, so a caller may hand in mapped files.
// - Apply builds the target in memory, growing it as the patch writes it:
//   at most the target size the patch declares (BPS) or the larger of the
//   source and 16 MiB + 64 KiB (IPS), and never more than
//   ApplyOptions::max_target_size.
// - Describe keeps one entry per record or action (each takes at least one
//   byte of the patch); Describe with a visitor keeps none.
//
// Errors are thrown as vokt::patch_core::Error, whose kind() says what failed and
// whose what() is a complete English sentence for the user, e.g.
//   "the original does not match the patch: its CRC-32 is 0x1234ABCD, the
//    patch needs 0x89ABCDEF"
// Patches are untrusted: any bytes at all end in a result or an Error, never
// in a read or write outside the buffers, and never in more memory than said
// above. std::bad_alloc passes through when memory runs out.
//
// Threads: no state is kept between calls; any number of threads may call.
// A CRC-32 of 8 MiB or more (of a source, a target, a patch) is spread over
// up to 4 threads of the call's own, joined before it returns; where no
// thread can be started it runs in the calling one. (The WebAssembly build
// has no threads: there every call runs in the calling thread.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vokt::patch_core {

enum class Format : std::uint8_t { IPS, BPS };

// "IPS" or "BPS".
const char* FormatName(Format format) noexcept;

// The format a file name's extension names: ".ips" or ".bps", in any case.
// nullopt for any other name (no extension, ".txt", a folder-like "x.bps/").
std::optional<Format> FormatFromName(std::string_view file_name) noexcept;

// The format whose magic the patch starts with ("PATCH" or "BPS1"), or
// nullopt.
std::optional<Format> FormatFromMagic(std::span<const std::uint8_t> patch) noexcept;

// What went wrong.
enum class ErrorKind : std::uint8_t {
  // Neither magic: not a patch of either format.
  NotAPatch,
  // The patch ends inside a record or action, or before its end marker or
  // footer.
  Truncated,
  // The patch's bytes break its format: a number too long or too large, a
  // run of 0 bytes, bytes after the end, an action past the end of the
  // source, the target or the patch, a target of another size than declared.
  Malformed,
  // BPS: the patch's own CRC-32 does not match its bytes (it was damaged).
  PatchChecksum,
  // BPS: the source is not the original the patch was made for (its size or
  // its CRC-32 differs; the message names which, and both values).
  WrongSource,
  // BPS: the target made does not have the CRC-32 the patch declares.
  TargetChecksum,
  // Apply: the target would be larger than ApplyOptions::max_target_size.
  TooLarge,
  // Create, IPS: a change past 0x100FFFD (the last byte a record starting
  // at 0xFFFFFF reaches), or a truncation size that does not fit in 3
  // bytes. The message names the offset and suggests BPS.
  OutOfReach,
  // Create, BPS: more metadata than the caller's limit (none by default);
  // also any other argument the call cannot take.
  BadArgument,
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

struct CreateOptions {
  Format format = Format::BPS;
  // BPS only (conventionally UTF-8 XML; may be empty). IPS has no place for
  // it: metadata given for IPS is BadArgument.
  std::string metadata;
};

// The whole patch that turns source into target.
// IPS: OutOfReach when a byte past 0x100FFFD differs (or the target is
// larger than the source up to there), or when the target is shorter than
// the source and its size does not fit in 3 bytes. No record starts past
// 0xFFFFFF, nor at 0x454F46 (it would read as the end marker). A target shorter than the
// source gets the truncation extension.
// BPS: any sizes. An unchanged target gives a patch of one action (or none,
// for an empty one) plus header and footer.
std::vector<std::uint8_t> Create(std::span<const std::uint8_t> source,
                                 std::span<const std::uint8_t> target,
                                 const CreateOptions& options = {});

struct ApplyOptions {
  // The largest target Apply makes; a BPS patch declaring more is TooLarge
  // before any work. 4 GiB by default.
  std::uint64_t max_target_size = std::uint64_t{1} << 32;
};

// The target the patch makes of source.
// The format is taken from the magic (NotAPatch otherwise).
// BPS is checked in this order: structure enough to find the footer
// (Truncated/Malformed), the patch's CRC-32 (PatchChecksum), the source's
// size and CRC-32 (WrongSource), the declared target size (TooLarge), every
// action (Truncated/Malformed), then the target's CRC-32 (TargetChecksum).
// IPS cannot tell a wrong source: it is applied to whatever it is given.
// IPS: a truncation size past the end the records make grows the target
// with zero bytes to that size, as other appliers do; `notes` (when given)
// says how many were added.
struct ApplyNotes {
  std::uint64_t zeros_added = 0;
};
std::vector<std::uint8_t> Apply(std::span<const std::uint8_t> source,
                                std::span<const std::uint8_t> patch,
                                const ApplyOptions& options = {}, ApplyNotes* notes = nullptr);

// One IPS record.
struct IpsRecord {
  std::uint32_t offset = 0;
  // Bytes written: the data's length, or a run's count.
  std::uint32_t length = 0;
  bool run = false;
  std::uint8_t run_value = 0;  // for a run
};

enum class BpsAction : std::uint8_t {
  SourceRead = 0,
  TargetRead = 1,
  SourceCopy = 2,
  TargetCopy = 3
};

// "SourceRead", "TargetRead", "SourceCopy", "TargetCopy".
const char* BpsActionName(BpsAction action) noexcept;

// One BPS action: it writes target[target_offset, target_offset + length).
struct BpsStep {
  BpsAction action = BpsAction::SourceRead;
  std::uint64_t target_offset = 0;
  std::uint64_t length = 0;
  // Where the bytes come from: the source offset (SourceRead, SourceCopy),
  // the patch offset (TargetRead) or the target offset (TargetCopy).
  std::uint64_t from = 0;
};

struct Description {
  Format format = Format::BPS;
  std::uint64_t patch_size = 0;
  // IPS records, or BPS actions.
  std::uint64_t entries = 0;

  // IPS. `reach` is the end of the furthest record (offset + length): the
  // least size of a result; the result is the original's size or that,
  // whichever is more, then cut or grown to `truncate_to` when there is one.
  std::vector<IpsRecord> records;
  std::uint64_t reach = 0;
  std::optional<std::uint32_t> truncate_to;

  // BPS. target_size is the result's size, as the patch declares it.
  std::uint64_t source_size = 0;
  std::uint64_t target_size = 0;
  std::string metadata;
  std::uint64_t metadata_at = 0;  // where the metadata starts in the patch
  std::uint32_t source_crc = 0;
  std::uint32_t target_crc = 0;
  std::uint32_t patch_crc = 0;     // as the footer declares it
  bool patch_crc_matches = false;  // whether the patch's bytes have it
  std::vector<BpsStep> steps;
  // Actions of each kind and the bytes they write, indexed by BpsAction.
  std::uint64_t actions[4] = {0, 0, 0, 0};
  std::uint64_t bytes_by_action[4] = {0, 0, 0, 0};
};

// Told each record or action as Describe walks them, in order.
class PatchVisitor {
 public:
  virtual ~PatchVisitor() = default;
  virtual void Record(const IpsRecord&) {}
  virtual void Step(const BpsStep&) {}
};

// Reads the whole patch without a source. Throws NotAPatch, Truncated or
// Malformed as Apply would (BPS: actions are checked against the declared
// sizes); a BPS patch whose own CRC-32 fails is described, with
// patch_crc_matches false, not refused.
Description Describe(std::span<const std::uint8_t> patch);

// The same, handing each record or action to `visitor` instead of keeping
// it: records and steps stay empty, and the memory taken does not grow with
// the patch.
Description Describe(std::span<const std::uint8_t> patch, PatchVisitor& visitor);

// Whether source is the original a BPS patch was made for.
struct SourceMatch {
  bool size_matches = false;
  bool crc_matches = false;
  std::uint32_t crc = 0;  // the source's CRC-32
  bool ok() const noexcept { return size_matches && crc_matches; }
};
// For IPS, which cannot tell, both are true and crc is the source's CRC-32.
SourceMatch MatchSource(const Description& patch, std::span<const std::uint8_t> source);

// The CRC-32 of BPS (zlib's; our own table-driven one in the WebAssembly
// build, which has no zlib), of any length (threads: see the top).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) noexcept;

// The CRC-32 of some bytes followed by `bytes`, given `crc_before`, the
// CRC-32 of the bytes before (0 for none): a file read in pieces gets its
// CRC-32 by carrying it from piece to piece, as zlib's crc32() does.
std::uint32_t Crc32(std::uint32_t crc_before, std::span<const std::uint8_t> bytes) noexcept;

// Appends to `out` the BPS code of a number (the sizes in a patch's header,
// an action's length and kind, a copy's offset): 7 bits a byte, low first,
// the last byte marked by its top bit, each further byte adding one to what
// the shorter code could say, so that every value has exactly one code.
// For callers that write a patch of their own shape, piece by piece.
void AppendBpsNumber(std::vector<std::uint8_t>& out, std::uint64_t value);

}  // namespace vokt::patch_core
