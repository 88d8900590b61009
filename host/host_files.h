// Reading and writing the files a player or a developer hands the program.
//
// Reading: a path may name a FIFO, a device or a huge file; opening one of
// those must neither block nor feed the program without end. Every reader
// opens without blocking, accepts only a regular file and caps its size.
//
// Writing: a stored file is never cut in place. The bytes go to a temporary
// file beside it, every write and the close are checked, and only then is it
// renamed over the old one; on any failure the temporary is removed and the
// old file stays as it was. A symbolic link is written through: the file it
// ends at is the one replaced (with its temporary beside it), and the link
// stays. A target that exists and is no regular file (a device, a FIFO, a
// socket, a folder) is refused, never replaced. A cache, whose names are its
// own, writes with HostLinks::refuse instead: a link at its path is refused
// like any other file that is not regular, and nothing outside is touched.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Size caps by kind of file.
constexpr size_t kHostTextFileMax = size_t(1) << 20;   // settings, bindings, cheats, scripts
constexpr size_t kHostRomFileMax = size_t(8) << 20;    // the largest cartridge
constexpr size_t kHostPictureFileMax = size_t(64) << 20;  // box art, pad and flag pictures

// Opens `path` for reading when it is a regular file of at most `cap` bytes.
// Otherwise null, with `why` (when given) saying what is wrong in a few words
// ("not found", "not a regular file", "larger than 1 MiB", ...) and
// `error_number` (when given) the error of a failed open, else 0.
FILE* host_open_read(const char* path, size_t cap, std::string* why = nullptr, int* error_number = nullptr);
// The whole file into `out` under the same rules.
bool host_read_file(const char* path, size_t cap, std::string& out, std::string* why = nullptr);
// True when `path` names a regular file (opened without blocking).
bool host_is_regular_file(const char* path);
// "8 MiB", "64 KiB", "300 bytes".
std::string host_size_text(size_t bytes);

// Opens `path` to be written as it goes (a log, a recording), emptied
// first, when it is a regular file or absent (then created). Otherwise null
// with `why`: a FIFO, a device or a folder is refused without blocking in
// open() and without being truncated. A file-size limit fails a write with
// EFBIG rather than ending the program.
FILE* host_open_write_stream(const char* path, std::string* why = nullptr);
// True when every write to `file` so far reached it (its buffer is flushed
// to find out); otherwise false with `why` ("write failed (No space left on
// device)"). The stream stays open.
bool host_write_stream_ok(FILE* file, std::string* why = nullptr);
// Flushes and closes a stream from host_open_write_stream; false with `why`
// when any write to it, the flush or the close failed. Null is no stream
// and true.
bool host_close_write_stream(FILE* file, std::string* why = nullptr);

enum class HostLinks { write_through, refuse };

// One replacement of `path`: the temporary is created by the constructor,
// filled by write(), and renamed over `path` by commit(). A writer destroyed
// without a successful commit removes its temporary.
class HostFileWriter {
public:
    explicit HostFileWriter(const char* path, HostLinks links = HostLinks::write_through);
    ~HostFileWriter();
    HostFileWriter(const HostFileWriter&) = delete;
    HostFileWriter& operator=(const HostFileWriter&) = delete;

    // False when the temporary could not be created (error() says why).
    bool opened() const { return fd_ >= 0; }
    // Every byte or false; after a failure later writes and commit() fail.
    bool write(const void* data, size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // close() then publish().
    bool commit();
    // Syncs and closes the temporary; false (temporary removed) when any
    // byte did not reach it.
    bool close();
    // Renames the closed temporary over the file; false (temporary removed)
    // when that fails.
    bool publish();
    const std::string& error() const { return error_; }

private:
    void fail(const char* what, int error_number);
    void discard();

    std::string path_;
    std::string temporary_;
    std::string error_;
    int fd_ = -1;
    bool failed_ = false;
    bool closed_ = false;
};

// Replaces `path` with `data` through a temporary file and a rename. False
// (and `why` set) when anything failed; the old file is then untouched and no
// temporary is left. A full disk and a file-size limit (EFBIG; SIGXFSZ is
// ignored) are failed writes like any other.
bool host_write_file(const char* path, const void* data, size_t size, std::string* why = nullptr,
                     HostLinks links = HostLinks::write_through);
inline bool host_write_file(const char* path, std::string_view data, std::string* why = nullptr,
                            HostLinks links = HostLinks::write_through) {
    return host_write_file(path, data.data(), data.size(), why, links);
}

// Tests only: called with the temporary's name once it holds every byte and
// is closed, just before the rename.
extern void (*g_host_write_before_rename)(const char* temporary);
