#include "host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

void (*g_host_write_before_rename)(const char* temporary) = nullptr;

namespace {

// Under a file-size limit the kernel signals the writer, whose default is to
// die: with the signal ignored the write fails with EFBIG instead, which the
// writer reports and survives.
void ignore_file_size_signal() {
    static bool done = false;
    if (done) return;
    done = true;
    std::signal(SIGXFSZ, SIG_IGN);
}

// The file's name with ".tmp"; a name too long for that gets a short one
// of its own made from it (with a leading dot, so no scan for the file's
// kind lists it).
std::string temporary_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (path.size() - start + 4 <= 255) return path + ".tmp";
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = start; i < path.size(); ++i) hash = (hash ^ uint8_t(path[i])) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, ".%016llx.tmp", static_cast<unsigned long long>(hash));
    return path.substr(0, start) + name;
}

// Where a chain of symbolic links ends: a link is written through, so a
// file kept elsewhere (a synced folder) goes on being the one updated. A
// relative link is taken from the folder that holds it.
std::string final_target(const std::string& path) {
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        std::vector<char> text(4096);
        const ssize_t got = ::readlink(at.c_str(), text.data(), text.size());
        if (got <= 0 || size_t(got) >= text.size()) return at;
        std::string next(text.data(), size_t(got));
        if (next[0] != '/') {
            const size_t slash = at.rfind('/');
            if (slash != std::string::npos) next = at.substr(0, slash + 1) + next;
        }
        at = next;
    }
    return at;
}

}  // namespace

std::string host_size_text(size_t bytes) {
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

FILE* host_open_read(const char* path, size_t cap, std::string* why, int* error_number) {
    std::string unused;
    if (!why) why = &unused;
    why->clear();
    int unused_number = 0;
    if (!error_number) error_number = &unused_number;
    *error_number = 0;
    if (!path || !*path) {
        *why = "no file named";
        return nullptr;
    }
    // Non-blocking, so that a FIFO without a writer or a terminal device
    // cannot stop the program in open() before the check below refuses it.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error_number = errno;
        *why = errno == ENOENT ? "not found" : std::string("cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *why = "not a regular file";
        return nullptr;
    }
    if (static_cast<unsigned long long>(info.st_size) > cap) {
        ::close(fd);
        *why = "larger than " + host_size_text(cap);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        *why = "cannot be opened";
    }
    return file;
}

FILE* host_open_write_stream(const char* path, std::string* why) {
    std::string unused;
    if (!why) why = &unused;
    why->clear();
    if (!path || !*path) {
        *why = "no file named";
        return nullptr;
    }
    ignore_file_size_signal();
    // Non-blocking and without O_TRUNC: a FIFO without a reader fails here
    // (ENXIO) instead of stopping the program, and nothing is cut before the
    // check below has seen a regular file.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        *why = errno == ENXIO || errno == EISDIR ? std::string("not a regular file")
                              : std::string("cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *why = "not a regular file";
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
        *why = std::string("cannot be emptied (") + std::strerror(errno) + ")";
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        *why = "cannot be opened";
    }
    return file;
}

namespace {

std::string write_failed_text(int error_number) {
    return error_number ? std::string("write failed (") + std::strerror(error_number) + ")" : std::string("write failed");
}

}  // namespace

bool host_write_stream_ok(FILE* file, std::string* why) {
    if (!file) return true;
    // A buffered stream reports a failed write when its buffer goes out.
    errno = 0;
    if (std::fflush(file) == 0 && !std::ferror(file)) return true;
    if (why) *why = write_failed_text(errno);
    return false;
}

bool host_close_write_stream(FILE* file, std::string* why) {
    if (!file) return true;
    std::string failed;
    bool ok = host_write_stream_ok(file, &failed);
    errno = 0;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        failed = write_failed_text(errno);
    }
    if (!ok && why) *why = failed;
    return ok;
}

bool host_read_file(const char* path, size_t cap, std::string& out, std::string* why) {
    out.clear();
    FILE* file = host_open_read(path, cap, why);
    if (!file) return false;
    // One byte past the cap, so a file that grew after the check is refused
    // rather than cut.
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        out.append(chunk, got);
        if (out.size() > cap) {
            if (why) *why = "larger than " + host_size_text(cap);
            ok = false;
            break;
        }
        if (got < sizeof chunk) {
            if (std::ferror(file)) {
                if (why) *why = "cannot be read";
                ok = false;
            }
            break;
        }
    }
    std::fclose(file);
    if (!ok) out.clear();
    return ok;
}

bool host_is_regular_file(const char* path) {
    FILE* file = host_open_read(path, ~size_t(0));
    if (!file) return false;
    std::fclose(file);
    return true;
}

HostFileWriter::HostFileWriter(const char* path, HostLinks links) : path_(path ? path : "") {
    ignore_file_size_signal();
    if (path_.empty()) {
        fail("no file named", 0);
        return;
    }
    if (links == HostLinks::write_through) path_ = final_target(path_);
    // Only a regular file is replaced: a rename over a device, a FIFO or a
    // socket would put a plain file in its place, and a folder cannot be.
    struct stat target {};
    if (::lstat(path_.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        fail(!S_ISLNK(target.st_mode)             ? "is not a regular file"
             : links == HostLinks::write_through ? "is a chain of links that does not end"
                                                 : "is a link",
             0);
        return;
    }
    // One fixed name beside the file: a leftover of a killed run is found
    // and replaced next time instead of piling up.
    const std::string temporary = temporary_name(path_);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    fd_ = ::open(temporary.c_str(), flags, 0666);
    struct stat left {};
    if (fd_ < 0 && errno == EEXIST && ::lstat(temporary.c_str(), &left) == 0 &&
        (S_ISREG(left.st_mode) || S_ISLNK(left.st_mode)) && ::unlink(temporary.c_str()) == 0)
        fd_ = ::open(temporary.c_str(), flags, 0666);
    if (fd_ < 0) {
        fail("cannot create its temporary file", errno);
        return;
    }
    temporary_ = temporary;
    // The replacement keeps the old file's permissions.
    struct stat old {};
    if (::lstat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd_, old.st_mode & 07777);
}

HostFileWriter::~HostFileWriter() { discard(); }

void HostFileWriter::fail(const char* what, int error_number) {
    if (failed_) return;
    failed_ = true;
    error_ = what;
    if (error_number) {
        error_ += " (";
        error_ += std::strerror(error_number);
        error_ += ")";
    }
}

void HostFileWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool HostFileWriter::write(const void* data, size_t size) {
    if (failed_ || fd_ < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd_, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that takes nothing without an error is a full disk.
            fail("write failed", put < 0 ? errno : ENOSPC);
            discard();
            return false;
        }
        bytes += put;
        size -= size_t(put);
    }
    return true;
}

bool HostFileWriter::commit() { return close() && publish(); }

bool HostFileWriter::close() {
    if (failed_ || fd_ < 0) {
        fail("nothing to close", 0);
        discard();
        return false;
    }
    // On disk before the rename: a crash then leaves either file whole.
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        fail("write failed", errno);
        discard();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail("write failed", errno);
        discard();
        return false;
    }
    closed_ = true;
    return true;
}

bool HostFileWriter::publish() {
    if (failed_ || !closed_ || temporary_.empty()) {
        discard();
        return false;
    }
    closed_ = false;
    if (g_host_write_before_rename) g_host_write_before_rename(temporary_.c_str());
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        fail("cannot replace the file", errno);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

bool host_write_file(const char* path, const void* data, size_t size, std::string* why, HostLinks links) {
    HostFileWriter writer(path, links);
    const bool ok = writer.write(data, size) && writer.commit();
    if (!ok && why) *why = writer.error();
    return ok;
}
