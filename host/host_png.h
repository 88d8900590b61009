// PNG pictures written the way every user file is: encoded in memory, then
// handed to the checked writer (host/host_files.h), so a full disk or a
// target that cannot be replaced is a failure the caller hears about, never
// a cut or empty file reported as saved.
#pragma once

#include <string>

// `pixels` holds `height` rows of `width` pixels of `channels` bytes (1 to
// 4), each row `stride_bytes` after the one above it (negative for a
// picture stored bottom row first, `pixels` then pointing at the top row).
// False, with `why` (when given) saying what failed, when the picture could
// not be encoded or the file not written; the old file then stays as it was.
bool host_write_png(const char* path, const void* pixels, int width, int height, int channels, int stride_bytes,
                    std::string* why = nullptr);
