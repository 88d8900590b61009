// The launcher library's way to write a file a user cares about: the host's
// one file writer (host/host_files.h) behind the launcher's names. It
// writes "<path>.tmp" beside the file, checks every write and the close, then
// renames it over the old file; on any failure the temporary is removed and
// the old file is left exactly as it was.
#pragma once

#include <cstddef>
#include <memory>

#include "host/host_files.h"

struct LumenkitFileWriter {
    std::unique_ptr<HostFileWriter> writer;
};

// false when the temporary cannot be created (the writer is then closed).
bool lumenkit_writer_open(LumenkitFileWriter* w, const char* path);
void lumenkit_writer_put(LumenkitFileWriter* w, const void* data, size_t size);
// Publishes the file; false (and nothing changed at `path`) when any step
// failed. The same as close, then publish.
bool lumenkit_writer_commit(LumenkitFileWriter* w);
// Flushes, syncs and closes the temporary; false (temporary removed) when
// anything written did not reach it.
bool lumenkit_writer_close(LumenkitFileWriter* w);
// Renames the closed temporary over the file; false (temporary removed)
// when the rename fails.
bool lumenkit_writer_publish(LumenkitFileWriter* w);
void lumenkit_writer_abort(LumenkitFileWriter* w);

bool lumenkit_write_file_replacing(const char* path, const void* data, size_t size);
