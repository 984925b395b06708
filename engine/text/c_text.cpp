// The C calls of vokt_text.h over the text layer: each turns its bytes into
// the layer's types, runs the same functions `quorvane text` runs, and turns
// a TextError into problems the caller reads. No exception leaves.
#include "vokt_text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/block.h"
#include "text/decode.h"
#include "text/script.h"
#include "text/table.h"

// Lets C callers parse a table, dump a block to a script and encode a script to a block. A caller
// reads a table first, passes the handle to the dump and encode calls, and frees it afterwards.
// Those calls clear the problem list, check their arguments, and only then enter a try block that
// maps exceptions to status codes. Results leave through Give as malloc memory that vokt_text_free
// releases, and the text problems through Report.
struct vokt_text_table {
  vokt::text::Table table;
};

namespace {
namespace vt = vokt::text;

// The view borrows the caller's bytes, so they must outlive its use. A null pointer with length 0
// gives an empty view.
std::string_view AsText(const unsigned char* bytes, std::size_t len) {
  return {reinterpret_cast<const char*>(bytes), len};
}

void Clear(vokt_text_problems* problems) {
  if (problems != nullptr) problems->count = 0;
}

// count is the number found, even when it is above cap: with 20 found and room for 8, count is 20
// and only the first 8 entries are filled. A reader must stop at the smaller of the two.
void Report(vokt_text_problems* problems, const std::vector<vt::TextProblem>& found) {
  if (problems == nullptr) return;
  problems->count = found.size();
  for (std::size_t i = 0; i < found.size() && i < problems->cap; ++i) {
    vokt_text_problem& p = problems->problems[i];
    p.line = found[i].where.line;
    p.column = found[i].where.column;
    const std::string& m = found[i].message;
    // One byte is held back for the closing zero: a message of VOKT_TEXT_MESSAGE_SIZE - 1 bytes
    // fits whole, a longer one is cut to that length.
    const std::size_t n = m.size() < VOKT_TEXT_MESSAGE_SIZE ? m.size() : VOKT_TEXT_MESSAGE_SIZE - 1;
    std::memcpy(p.message, m.data(), n);
    p.message[n] = '\0';
  }
}

// Hands `made` to the caller as library-owned bytes.
int Give(const void* made, std::size_t size, vokt_text_bytes* out) {
  // malloc(0) may return null, which would look like a lack of memory, so an empty result still
  // gets one byte. It must be malloc because vokt_text_free calls free.
  auto* data = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
  if (data == nullptr) return VOKT_TEXT_OUT_OF_MEMORY;
  if (size > 0) std::memcpy(data, made, size);
  out->data = data;
  out->size = size;
  return VOKT_TEXT_OK;
}

// The pointer table of `given`, or nothing; false for an unknown format.
bool PointersOf(const vokt_text_pointers* given, std::optional<vt::PointerTable>& pointers) {
  // Success with `pointers` left empty: the strings then follow one another with no table.
  if (given == nullptr) return true;
  const vt::PointerFormat* format =
      given->format == nullptr ? nullptr : vt::FindPointerFormat(given->format);
  if (format == nullptr) return false;
  pointers = vt::PointerTable{given->at, given->count, format, given->base};
  return true;
}

// Header lines "name: value\n" as the script writers take them.
vt::ScriptHeader HeaderOf(std::string_view text) {
  vt::ScriptHeader header;
  while (!text.empty()) {
    const std::string_view line = vt::TakeLine(text);
    // Splits at the first separator only, so "a: b: c" becomes the name "a" and the value "b: c".
    // A line without one becomes a name with an empty value.
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) {
      header.lines.emplace_back(std::string(line), std::string());
    } else {
      header.lines.emplace_back(std::string(line.substr(0, colon)),
                                std::string(line.substr(colon + 2)));
    }
  }
  return header;
}

}  // namespace

extern "C" {

VOKT_API const char* vokt_text_status_text(int status) {
  switch (status) {
    case VOKT_TEXT_OK:
      return "done";
    case VOKT_TEXT_BAD_TABLE:
      return "the table has a fault";
    case VOKT_TEXT_BAD_SCRIPT:
      return "the script cannot be made into a block";
    case VOKT_TEXT_BAD_BLOCK:
      return "the block's strings cannot be written as a script";
    case VOKT_TEXT_BAD_ARGUMENT:
      return "an argument is missing or unknown";
    case VOKT_TEXT_OUT_OF_MEMORY:
      return "there is not enough memory";
    default:
      return "unknown status";
  }
}

VOKT_API void vokt_text_free(vokt_text_bytes* bytes) {
  if (bytes == nullptr) return;
  std::free(bytes->data);
  // Clearing the fields makes a second call on the same struct do nothing, since free accepts
  // null.
  bytes->data = nullptr;
  bytes->size = 0;
}

VOKT_API int vokt_text_table_read(const unsigned char* source, size_t len, vokt_text_table** table,
                                  vokt_text_problems* problems) {
  Clear(problems);
  if (table == nullptr || (source == nullptr && len > 0)) return VOKT_TEXT_BAD_ARGUMENT;
  *table = nullptr;
  try {
    *table = new vokt_text_table{vt::Table::Parse(AsText(source, len))};
    return VOKT_TEXT_OK;
  } catch (const vt::TextError& e) {
    Report(problems, e.Problems());
    return VOKT_TEXT_BAD_TABLE;
  } catch (const std::bad_alloc&) {
    return VOKT_TEXT_OUT_OF_MEMORY;
  }
}

VOKT_API void vokt_text_table_free(vokt_text_table* table) { delete table; }

VOKT_API int vokt_text_dump(const vokt_text_table* table, const unsigned char* block, size_t len,
                            const vokt_text_pointers* pointers, int format, const char* header,
                            size_t header_len, vokt_text_bytes* script,
                            vokt_text_problems* problems) {
  Clear(problems);
  // Emptied before the arguments are checked, so after any failure the caller holds no stale
  // pointer and may still pass the struct to vokt_text_free.
  if (script != nullptr) *script = {nullptr, 0};
  std::optional<vt::PointerTable> layout;
  // PointersOf stands last because it also fills `layout`; it runs only when the other arguments
  // have passed.
  if (table == nullptr || script == nullptr || (block == nullptr && len > 0) ||
      (header == nullptr && header_len > 0) ||
      (format != VOKT_SCRIPT_TXT && format != VOKT_SCRIPT_PO) || !PointersOf(pointers, layout)) {
    return VOKT_TEXT_BAD_ARGUMENT;
  }
  try {
    const vt::Bytes bytes(block, block + len);
    const std::vector<vt::DecodedString> strings = vt::DecodeBlock(table->table, bytes, layout);
    const vt::ScriptHeader head = HeaderOf({header, header_len});
    const std::string made = format == VOKT_SCRIPT_PO ? vt::WritePoScript(head, strings)
                                                      : vt::WriteTxtScript(head, strings);
    // `made` dies with this call, so the caller gets a copy.
    return Give(made.data(), made.size(), script);
  } catch (const vt::TextError& e) {
    Report(problems, e.Problems());
    return VOKT_TEXT_BAD_BLOCK;
  } catch (const std::bad_alloc&) {
    return VOKT_TEXT_OUT_OF_MEMORY;
  }
}

VOKT_API int vokt_text_encode(const vokt_text_table* table, const unsigned char* source, size_t len,
                              int format, const vokt_text_pointers* pointers,
                              const unsigned char* old, size_t old_len, vokt_text_bytes* block,
                              vokt_text_problems* problems) {
  Clear(problems);
  if (block != nullptr) *block = {nullptr, 0};
  std::optional<vt::PointerTable> layout;
  if (table == nullptr || block == nullptr || (source == nullptr && len > 0) ||
      (format != VOKT_SCRIPT_TXT && format != VOKT_SCRIPT_PO) || !PointersOf(pointers, layout)) {
    return VOKT_TEXT_BAD_ARGUMENT;
  }
  try {
    const std::string_view text = AsText(source, len);
    // Reading the script and encoding it share one try block, so a syntax error and a string that
    // cannot be encoded both come back as VOKT_TEXT_BAD_SCRIPT.
    const std::vector<vt::ScriptString> script =
        format == VOKT_SCRIPT_PO ? vt::ReadPoScript(text) : vt::ReadTxtScript(text);
    std::optional<vt::Bytes> was;
    // Null means there is no old block; a non-null pointer with length 0 means an old block that
    // is empty, which EncodeBlock treats differently.
    if (old != nullptr) was.emplace(old, old + old_len);
    const vt::Bytes made = vt::EncodeBlock(table->table, script, layout, was);
    return Give(made.data(), made.size(), block);
  } catch (const vt::TextError& e) {
    Report(problems, e.Problems());
    return VOKT_TEXT_BAD_SCRIPT;
  } catch (const std::bad_alloc&) {
    return VOKT_TEXT_OUT_OF_MEMORY;
  }
}

}  // extern "C"
