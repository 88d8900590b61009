// Host paths, relaunch and the desktop trash for Linux, plus the small text
// and path utilities the front-end shares.
#include "host/host_paths.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Works out the state and asset folders once, from environment variables and the executable's
// location, and caches them in static buffers that the path getters read until a reset clears
// them. Around that sit a trash that moves a file by rename after reserving its record, a relaunch
// that starts the same executable through a double fork and learns over a pipe whether exec
// worked, and helpers for text and paths. The folder helpers leave their output untouched when
// they cannot fill it, so callers clear the buffer first and test its first byte to decide whether
// to try the next source.
constexpr size_t kFolderMax = 1024;  // bytes including the terminator

// Once filled, both folders end in a slash, so a file name can be appended directly. An empty
// string means that no source gave a usable folder.
char s_state_dir[kFolderMax];
char s_asset_dir[kFolderMax];
bool s_resolved = false;

// readlink neither adds a terminator nor reports truncation, so a result that fills all 1023
// usable bytes is taken as cut off and refused.
bool executable_path(char out[kFolderMax]) {
    ssize_t n = ::readlink("/proc/self/exe", out, kFolderMax - 1);
    if (n <= 0 || static_cast<size_t>(n) >= kFolderMax - 1) {
        out[0] = 0;
        return false;
    }
    out[n] = 0;
    return true;
}

const char* env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// An executable inside "Name.app/Contents/MacOS" keeps its state beside the
// bundle, not inside it.
void bundle_parent(const char* exe_dir, char out[kFolderMax]) {
    // For "/apps/Game.app/Contents/MacOS/" the parts are "", "apps", "Game.app", "Contents" and
    // "MacOS". The last three are matched, and the rest are joined again as "/apps/". The empty
    // first part is what restores the leading slash.
    std::string dir(exe_dir);
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            parts.push_back(dir.substr(start, i - start));
            start = i + 1;
        }
    }
    size_t n = parts.size();
    // At least one part must stand above the three bundle folders. Returning here, as on any
    // mismatch below, leaves `out` as it was, and resolve() moves on to the executable's own
    // folder.
    if (n < 4) return;
    const std::string& app = parts[n - 3];
    if (parts[n - 1] != "MacOS" || parts[n - 2] != "Contents") return;
    if (app.size() < 4 || app.compare(app.size() - 4, 4, ".app") != 0) return;
    std::string above;
    for (size_t i = 0; i + 3 < n; ++i) above += parts[i] + "/";
    if (above.empty() || above.size() >= kFolderMax - 1) return;
    dir_with_sep(above.c_str(), out);
}

// Each source is tried while the buffer is still empty, so the order of the lines is the priority.
// Assets come from the override, then the executable's folder; state comes from its override, the
// AppImage's folder, the folder holding the bundle, then the executable's folder. An override too
// long for dir_with_sep counts as absent.
void resolve() {
    s_state_dir[0] = 0;
    s_asset_dir[0] = 0;
    char exe[kFolderMax];
    char exe_dir[kFolderMax] = {0};
    if (executable_path(exe)) dir_of(exe, exe_dir);

    if (const char* v = env_nonempty("KESTRUN_ASSET_DIR")) dir_with_sep(v, s_asset_dir);
    if (!s_asset_dir[0] && exe_dir[0]) dir_with_sep(exe_dir, s_asset_dir);

    if (const char* v = env_nonempty("KESTRUN_STATE_DIR")) dir_with_sep(v, s_state_dir);
    if (!s_state_dir[0]) {
        // APPIMAGE holds the path of the image file itself, while the running executable lies
        // inside the read-only mount. The folder of the image is therefore used for state.
        if (const char* v = env_nonempty("APPIMAGE")) dir_of(v, s_state_dir);
    }
    if (!s_state_dir[0] && exe_dir[0]) bundle_parent(exe_dir, s_state_dir);
    if (!s_state_dir[0] && exe_dir[0]) dir_with_sep(exe_dir, s_state_dir);
    s_resolved = true;
}

void ensure_resolved() {
    if (!s_resolved) resolve();
}

// `folder` must be empty or already end in a slash, as no separator is added. A null name gives
// the folder alone, and a result that does not fit is cut but still terminated.
char* join_into(const char* folder, const char* name, char* buffer, size_t size) {
    if (!buffer || size == 0) return buffer;
    std::snprintf(buffer, size, "%s%s", folder, name ? name : "");
    return buffer;
}

// The XDG data folder's Trash, created on demand.
std::string trash_root() {
    std::string base;
    if (const char* xdg = env_nonempty("XDG_DATA_HOME")) {
        // The XDG specification has relative values ignored, so one falls through to the HOME
        // default.
        if (xdg[0] == '/') base = xdg;
    }
    if (base.empty()) {
        const char* home = env_nonempty("HOME");
        if (!home) return std::string();
        base = std::string(home) + "/.local/share";
    }
    return base + "/Trash";
}

// Creates the path one prefix at a time: "/a/b" tries "/a", then "/a/b". The empty prefix before a
// leading slash is skipped. New folders are open to their owner alone.
bool make_dirs(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        partial = path.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        pos = next + 1;
    }
    // EEXIST is also reported when a plain file has the name, so the finished path is checked to
    // be a folder.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Percent-encodes a path for the .trashinfo Path key (RFC 2396 escaping,
// slashes kept).
std::string uri_escape(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, so a multi-byte UTF-8 character becomes several escapes. A space, 0x20,
    // becomes "%20" from its high and low four bits. The unsigned type keeps bytes above 0x7F
    // valid for isalnum and for the table index.
    for (unsigned char ch : path) {
        if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        }
    }
    return out;
}

// The result is normalized as text without following links, so trashing a symbolic link moves the
// link and not its target. It is empty when the working directory cannot be read.
std::string absolute_path(const char* path) {
    if (path[0] == '/') return resolve_writable_path(path);
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof(cwd))) return std::string();
    return resolve_writable_path((std::string(cwd) + "/" + path).c_str());
}

// lstat makes a dangling symbolic link count as existing.
bool path_exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// The folder at the top of the mount point holding `path`: the highest
// ancestor on the same device.
std::string mount_top(const std::string& path) {
    // `path` must be absolute. With a volume mounted at "/mnt/usb", "/mnt/usb/roms/a.gb" starts at
    // "/mnt/usb/roms", climbs to "/mnt/usb" and stops there, because "/mnt" is on another device.
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return std::string();
    dev_t dev = st.st_dev;
    std::string dir = path.substr(0, path.find_last_of('/'));
    if (dir.empty()) dir = "/";
    for (;;) {
        if (dir == "/") return dir;
        std::string parent = dir.substr(0, dir.find_last_of('/'));
        if (parent.empty()) parent = "/";
        struct stat pst{};
        if (::stat(parent.c_str(), &pst) != 0 || pst.st_dev != dev) return dir;
        dir = parent;
    }
}

// Moves `full` into the trash at `root`. 1 moved, 0 failed, -1 the trash is
// on another file system (the caller may try another trash).
int trash_into(const std::string& root, const std::string& full) {
    std::string files = root + "/files";
    std::string info = root + "/info";
    // A trash whose folders cannot be created also gives -1, so the caller gets to try the other
    // one.
    if (!make_dirs(files) || !make_dirs(info)) return -1;
    std::string base = full.substr(full.find_last_of('/') + 1);
    // A path that ends in a slash leaves no name to store under and is refused.
    if (base.empty()) return 0;

    // Reserve a unique name by creating its .trashinfo exclusively, as the
    // trash specification asks, then move the file in.
    for (int n = 1; n < 10000; ++n) {
        // The first try keeps the name and later ones add a number: "a.sav", then "a.sav.2",
        // "a.sav.3".
        std::string name = n == 1 ? base : base + "." + std::to_string(n);
        std::string info_path = info + "/" + name + ".trashinfo";
        std::string target = files + "/" + name;
        int fd = ::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return 0;
        }
        // rename would silently replace an existing file, so a name taken in "files" is given up
        // along with the record just created for it.
        if (path_exists(target)) {  // a leftover without its record
            ::close(fd);
            ::unlink(info_path.c_str());
            continue;
        }
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S", &local);
        std::string body = "[Trash Info]\nPath=" + uri_escape(full) + "\nDeletionDate=" + stamp + "\n";
        // A short write counts as a failure. The record must be complete before the file moves,
        // since its Path is what a restore relies on.
        bool written = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
        ::close(fd);
        if (!written) {
            ::unlink(info_path.c_str());
            return 0;
        }
        if (::rename(full.c_str(), target.c_str()) != 0) {
            // unlink may change errno, so the rename's error is saved before the record is
            // removed.
            int err = errno;
            ::unlink(info_path.c_str());
            return err == EXDEV ? -1 : 0;
        }
        // Success is reported only once the old name is really gone.
        return path_exists(full) ? 0 : 1;
    }
    return 0;
}

bool read_cmdline(std::vector<std::string>* args) {
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return false;
    std::string current;
    int ch;
    // Arguments are separated by zero bytes, so an empty argument is kept as an empty string. A
    // last one without its terminator is added after the loop.
    while ((ch = std::fgetc(f)) != EOF) {
        if (ch == 0) {
            args->push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(ch);
        }
    }
    std::fclose(f);
    if (!current.empty()) args->push_back(current);
    return !args->empty();
}

}  // namespace

extern "C" {

// The returned pointer is to the static buffer, so its contents change after a reset and a new
// lookup.
const char* gb_host_state_dir(void) {
    ensure_resolved();
    return s_state_dir;
}

const char* gb_host_asset_dir(void) {
    ensure_resolved();
    return s_asset_dir;
}

char* gb_host_state_path(const char* name, char* buffer, size_t size) {
    ensure_resolved();
    return join_into(s_state_dir, name, buffer, size);
}

char* gb_host_asset_path(const char* name, char* buffer, size_t size) {
    ensure_resolved();
    return join_into(s_asset_dir, name, buffer, size);
}

// The next getter resolves again and so sees changed environment variables.
void gb_host_paths_reset(void) {
    s_state_dir[0] = 0;
    s_asset_dir[0] = 0;
    s_resolved = false;
}

bool gb_host_executable_dir(char out[1024]) {
    char exe[kFolderMax];
    // dir_of writes nothing when it fails, so the buffer has to be empty beforehand for the final
    // test to mean anything.
    out[0] = 0;
    if (!executable_path(exe)) return false;
    dir_of(exe, out);
    return out[0] != 0;
}

int gb_host_can_relaunch(void) { return 1; }
int gb_host_has_trash(void) { return 1; }
const char* gb_host_trash_name(void) { return "Trash"; }

int gb_host_relaunch(const char* set_var, const char* value, const char* remove_var) {
    return gb_host_relaunch_keeping(set_var, value, remove_var, -1);
}

// Returns 1 once the new program image is running and 0 otherwise. This process carries on in both
// cases, and ending it is left to the caller. A `keep_fd` below 3 asks for nothing extra, as the
// standard streams are inherited anyway.
int gb_host_relaunch_keeping(const char* set_var, const char* value, const char* remove_var, int keep_fd) {
    char exe[PATH_MAX];
    ssize_t exe_len = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (exe_len <= 0 || static_cast<size_t>(exe_len) >= sizeof(exe) - 1) return 0;
    exe[exe_len] = 0;
    std::vector<std::string> args;
    if (!read_cmdline(&args)) return 0;
    // The changes are made in this process's own environment, which execv hands on. Removal comes
    // first, so a variable named in both arguments ends up set.
    if (remove_var && *remove_var) ::unsetenv(remove_var);
    if (set_var && *set_var && value) ::setenv(set_var, value, 1);

    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, which must stay alive and unchanged until
    // execv.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A pipe closed on exec tells the parent whether the child reached the
    // new program image, so a failed start is reported rather than lost.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // Detach into a grandchild so this process need not wait for it.
        pid_t grandchild = ::fork();
        // The middle process exits at once, so the waitpid below returns quickly and the
        // grandchild is reaped by another process. Status 127 tells the parent that the second
        // fork failed.
        if (grandchild != 0) _exit(grandchild < 0 ? 127 : 0);
        ::setsid();
        // Nothing of this process's open files reaches the new program, but
        // the one it is handed.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // This must follow close_range, which marked this descriptor too. Marking instead of
        // closing keeps the pipe usable for reporting a failed execv.
        if (keep_fd >= 3) ::fcntl(keep_fd, F_SETFD, 0);
        ::execv(exe, argv.data());
        int err = errno;
        ssize_t ignored = ::write(fds[1], &err, sizeof(err));
        (void)ignored;
        _exit(127);
    }
    ::close(fds[1]);
    // The parent's write end had to be closed first, or the read below would never see the end of
    // the pipe.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(fds[0], &child_errno, sizeof(child_errno));
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    // End of file with no bytes means that exec closed the pipe, so the program started. Any bytes
    // are the errno of a failed execv.
    return got == 0 ? 1 : 0;
}

bool gb_host_trash(const char* path) {
    if (!path || !*path) return false;
    std::string full = absolute_path(path);
    if (full.empty() || !path_exists(full)) return false;

    std::string root = trash_root();
    if (!root.empty()) {
        int result = trash_into(root, full);
        // Only -1 leads on to the second trash; a plain failure here is final.
        if (result >= 0) return result == 1;
    }
    // Another file system than the home trash: the trash at the top of the
    // file's own mount point.
    std::string top = mount_top(full);
    if (top.empty()) return false;
    // The root folder becomes an empty prefix, which avoids a double slash: "/.Trash-1000" for
    // user 1000, or "/mnt/usb/.Trash-1000" on a mounted volume.
    std::string top_root = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(::getuid());
    return trash_into(top_root, full) == 1;
}

// The extension is appended, not swapped: "roms/game.gb" gives "game.gb.sav" in the state folder.
// Without a state folder the path is relative to the working directory, and the result is cut to
// 511 bytes.
void sdl_get_persistent_path(char out[512], const char* name, const char* extension) {
    std::string file;
    if (!name || !*name) {
        file = "game";
    } else {
        const char* slash = std::strrchr(name, '/');
        file = (slash && slash[1]) ? std::string(slash + 1) : std::string(name);
    }
    file += (extension && *extension) ? extension : ".sav";
    const char* folder = gb_host_state_dir();
    std::string joined = folder[0] ? std::string(folder) + file : file;
    std::snprintf(out, 512, "%s", resolve_writable_path(joined.c_str()).c_str());
}

bool env_flag_enabled(const char* name) {
    if (!name) return false;
    const char* v = std::getenv(name);
    if (!v) return false;
    // The match is exact, so other spellings such as "True" count as off.
    static const char* const kTrue[] = {"1", "true", "TRUE", "yes", "YES", "on", "ON"};
    for (const char* t : kTrue) {
        if (std::strcmp(v, t) == 0) return true;
    }
    return false;
}

// Converts UTF-8 to UTF-16 in a malloc'd, zero-terminated buffer that the caller must free. Null
// input, malformed text and failed allocation all give null.
char16_t* widen(const char* utf8) {
    if (!utf8) return nullptr;
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t cp;
        int extra;
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            return nullptr;
        }
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            // The terminating zero fails this test too, so a sequence cut off at the end of the
            // text is refused before reading past it.
            if ((*p & 0xC0) != 0x80) return nullptr;
            cp = cp << 6 | (*p & 0x3F);
        }
        static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, values beyond Unicode and lone surrogates. The bytes C0 80
        // decode to 0, below the 0x80 minimum for two bytes.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return nullptr;
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 after the subtraction. Its upper ten bits, 0x3D, give D83D
            // and its lower ten, 0x200, give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    auto* copy = static_cast<char16_t*>(std::malloc((out.size() + 1) * sizeof(char16_t)));
    if (!copy) return nullptr;
    std::memcpy(copy, out.c_str(), (out.size() + 1) * sizeof(char16_t));
    return copy;
}

// Keeps the text up to and including the last slash: "/opt/app/run" gives "/opt/app/". Without a
// slash, or with a result over 1023 bytes, `out` is left untouched.
void dir_of(const char* path, char out[1024]) {
    if (!path || !*path) return;
    const char* slash = std::strrchr(path, '/');
    if (!slash) return;
    size_t len = static_cast<size_t>(slash - path) + 1;
    if (len > 1023) return;
    std::memcpy(out, path, len);
    out[len] = 0;
}

void dir_with_sep(const char* path, char out[1024]) {
    if (!path) return;
    size_t len = std::strlen(path);
    // Leaves room for the added slash and the terminator. A longer path leaves `out` untouched.
    if (len > 1021) return;
    std::memcpy(out, path, len + 1);
    if (len == 0 || path[len - 1] != '/') {
        out[len] = '/';
        out[len + 1] = 0;
    }
}

bool string_contains_case_insensitive(const char* text, const char* part) {
    // An empty search text matches nothing here, whereas std::string::find would find it anywhere.
    if (!text || !part || !*text || !*part) return false;
    std::string t(text), p(part);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t.find(p) != std::string::npos;
}

}  // extern "C"

// Normalizes the path purely as text: "/a/./b/../c" gives "/a/c". Nothing is looked up on disk, so
// the path need not exist.
std::string resolve_writable_path(const char* path) {
    if (!path || !*path) return std::string();
    bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    std::string current;
    auto flush = [&]() {
        if (current.empty() || current == ".") {
        } else if (current == "..") {
            // A ".." removes the part before it. With nothing left to remove, it is dropped at the
            // root but kept in a relative path, so "../../x" stays whole.
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back("..");
        } else {
            parts.push_back(current);
        }
        current.clear();
    };
    for (const char* p = path; *p; ++p) {
        if (*p == '/') flush();
        else current += *p;
    }
    flush();
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    // A relative path that cancels out, such as "a/..", becomes "." so that it does not turn into
    // an empty string.
    if (out.empty()) out = ".";
    size_t len = std::strlen(path);
    // A trailing slash in the input is kept, since it marks the path as a folder; the root does
    // not get a second one.
    if (path[len - 1] == '/' && out.back() != '/') out += '/';
    return out;
}
