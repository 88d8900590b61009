// A freshly formatted PlayStation memory-card image (128 KiB raw: the
// header and directory block, then 15 free save blocks), as the launcher
// writes it for "Create new memory card".
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum { LUMENKIT_MEMCARD_SIZE = 131072, LUMENKIT_MEMCARD_FRAME = 128 };

// Writes a formatted card to `path`, replacing any file there. 0 when the
// whole image is in place, -1 on any failure; the old file (if any) is then
// left as it was.
int lumenkit_memcard_format_file(const char* path);

}  // extern "C"
