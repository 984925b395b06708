// Path pieces, with every separator the tool knows about.
#include <gtest/gtest.h>

#include "text/paths.h"
#include "vokt/file_job.h"

namespace vokt {
namespace {

// Folder and name joined give the path back, because the folder keeps its last separator and the
// name keeps its extension. A dot counts only after the last separator, so "roms.old\\game" has no
// extension, while ".bin" is all extension.
TEST(Paths, SplitAtTheLastSeparatorOrDot) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  } cases[] = {
      {"game.bin", "", "game.bin", ".bin"},
      {"C:\\roms\\game.bin", "C:\\roms\\", "game.bin", ".bin"},
      {"a:b.bin", "a:", "b.bin", ".bin"},
      {"roms.old\\game", "roms.old\\", "game", ""},
      {"roms.old/game", "roms.old/", "game", ""},
      {"/saves/a/b.sav", "/saves/a/", "b.sav", ".sav"},
      {"a.b.smd", "", "a.b.smd", ".smd"},
      {".bin", "", ".bin", ".bin"},
      {"game", "", "game", ""},
      {"dir/", "dir/", "", ""},
      {"", "", "", ""},
      {"name.", "", "name.", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderPart(c.path), c.folder);
    EXPECT_EQ(FileNamePart(c.path), c.name);
    EXPECT_EQ(FileExtension(c.path), c.extension);
  }
}

// The tag goes before the last dot of the name, or at the end when the name has none; dots in the
// folder are passed over. A tag already there is not recognised, so packing "game.cmp.bin" gives
// "game.cmp.cmp.bin" and not the input's own name.
TEST(Paths, OutputNamesInsertTheTagBeforeTheExtension) {
  const struct {
    const char* input;
    const char* tag;
    const char* output;
  } cases[] = {
      {"game.bin", ".DFC4", "game.DFC4.bin"},
      {"game.bin", ".001F", "game.001F.bin"},
      {"game.bin", ".10000", "game.10000.bin"},
      {"game", ".0200", "game.0200"},
      {"a.b.smd", ".DFC4", "a.b.DFC4.smd"},
      {"roms.old\\game", ".0010", "roms.old\\game.0010"},
      {"C:\\roms\\game.bin", ".DFC4", "C:\\roms\\game.DFC4.bin"},
      {".bin", ".DFC4", ".DFC4.bin"},
      {"DFC4.bin", ".cmp", "DFC4.cmp.bin"},
      {"game.DFC4.bin", ".cmp", "game.DFC4.cmp.bin"},
      {"roms.old\\game", ".cmp", "roms.old\\game.cmp"},
      {"C:\\roms\\game.bin", ".cmp", "C:\\roms\\game.cmp.bin"},
      {"game.cmp.bin", ".cmp", "game.cmp.cmp.bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputNameFor(c.input, c.tag), c.output) << c.input;
}

}  // namespace
}  // namespace vokt
