#include "frontend/state_lock.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/host_dialog.h"
#include "host/host_paths.h"
#include "host/host_process.h"
#include "host/host_text.h"

namespace {

constexpr char kLockName[] = "kestrun.lock";
// The descriptor number of the lock a relaunch hands to the new program.
constexpr char kHandoverVariable[] = "KESTRUN_STATE_LOCK_FD";

int g_fd = -1;
std::string g_folder;

// The holder writes its process id once it has the lock; a start at the
// same moment may find the file still empty for a little while.
long holder_pid(int fd) {
    for (int tries = 0; tries < 25; ++tries) {
        char text[32] = {0};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0) {
            char* end = nullptr;
            const long pid = std::strtol(text, &end, 10);
            if (end != text && pid > 0) return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// SDL's own box does not wrap: one line of a long folder's message is wider
// than the screen. Sixty characters fit the narrowest screen a game runs on.
std::string boxed_text(const std::string& text) { return host_wrap_text(text, 60); }

// SDL's box, shown from a child process in a process group of its own:
// SDL may hand the box to a zenity process of its own, which would outlive
// this one. The group, the box with it, ends with this process.
void show_plain_box(const char* caption, const std::string& text) {
    const auto show = [&] { SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text.c_str(), nullptr); };
    if (!host_run_in_own_group(show)) show();
}

// Why the file at the lock's name is not a lock file of this game, or
// empty when it is one: a regular file with no other name, holding nothing
// but a process id. Anything else there (a second name of a save, another
// program's file) is never truncated or written.
std::string not_ours(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_nlink != 1) return "a second name of another file";
    if (st.st_size > 32) return "not a lock file of this game";
    char text[33] = {0};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n < 0) return std::strerror(errno);
    for (ssize_t i = 0; i < n; ++i)
        if ((text[i] < '0' || text[i] > '9') && text[i] != '\n') return "not a lock file of this game";
    return std::string();
}

// Names the holder in the lock file, which is ours.
void write_holder(int fd, const char* path) {
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        std::fprintf(stderr, "[SDL] %s: the process id could not be written (%s).\n", path, std::strerror(errno));
}

// The lock handed across by the copy that started this one (the game going
// back to the launcher): its descriptor, held since before this program
// began, when it is the lock file of this folder. The variable is gone
// afterwards, so no child of this process takes it for its own.
bool adopt_handed_lock(const char* path, const std::string& folder) {
    const char* handed = std::getenv(kHandoverVariable);
    if (!handed) return false;
    const std::string text = handed;
    ::unsetenv(kHandoverVariable);
    char* end = nullptr;
    const long fd = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || fd < 3 || fd > 1 << 20) return false;
    struct stat held {}, named {};
    if (::fstat(int(fd), &held) != 0 || ::lstat(path, &named) != 0) return false;
    // Only the lock file of this very folder; any other descriptor is left alone.
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino || !not_ours(int(fd), held).empty()) return false;
    // Already held by this open file, so this cannot wait or fail for another holder.
    if (::flock(int(fd), LOCK_EX | LOCK_NB) != 0) {
        ::close(int(fd));
        return false;
    }
    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    write_holder(int(fd), path);
    g_fd = int(fd);
    g_folder = folder;
    return true;
}

}  // namespace

bool state_lock_take(bool may_show_window) {
    const char* probe = std::getenv("KESTRUN_SHADER_PROBE");
    if (probe && probe[0]) return true;
    const std::string folder = gb_host_state_dir();
    if (g_fd >= 0 && folder == g_folder) return true;
    state_lock_release();
    char path[1152];
    gb_host_state_path(kLockName, path, sizeof path);
    if (adopt_handed_lock(path, folder)) return true;
    // Never through a link, never blocking on a FIFO put in its place, never
    // emptied on opening: what is there may not be ours.
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
    struct stat st {};
    std::string odd;
    if (fd < 0) odd = std::strerror(errno);
    else if (::fstat(fd, &st) != 0) odd = std::strerror(errno);
    else odd = not_ours(fd, st);
    if (!odd.empty()) {
        if (fd >= 0) ::close(fd);
        std::fprintf(stderr, "[SDL] %s cannot be used (%s): a second copy of the game on this folder is not kept out.\n",
                     path, odd.c_str());
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error_number = errno;
        if (error_number != EWOULDBLOCK) {
            ::close(fd);
            std::fprintf(stderr, "[SDL] %s cannot be locked (%s): a second copy of the game on this folder is not kept out.\n",
                         path, std::strerror(error_number));
            return true;
        }
        const long pid = holder_pid(fd);
        ::close(fd);
        std::string shown = folder;
        while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
        const std::string who = pid > 0 ? "process id " + std::to_string(pid) : std::string("process id unknown");
        const std::string text = "The game is already running with this folder (" + who + "): " + shown +
                                 ". This copy ends without touching any file, so that neither one's saves "
                                 "are written over the other's.";
        std::fprintf(stderr, "[SDL] %s\n", text.c_str());
        std::fflush(stdout);
        if (may_show_window) {
            // The desktop's own box where it has one, else SDL's (which needs
            // no SDL_Init).
            if (gb_host_dialog_available()) gb_host_warning_box("Already running", text.c_str());
            else show_plain_box("Already running", boxed_text(text));
        }
        return false;
    }
    // The holder's process id for a second start to name.
    write_holder(fd, path);
    g_fd = fd;
    g_folder = folder;
    return true;
}

void state_lock_release(void) {
    if (g_fd < 0) return;
    // The lock belongs to the open file, which a forked child shares until
    // it starts another program: let go of it explicitly.
    ::flock(g_fd, LOCK_UN);
    ::close(g_fd);
    g_fd = -1;
    g_folder.clear();
}

int state_lock_relaunch(const char* set_var, const char* value, const char* remove_var) {
    if (g_fd < 0) return gb_host_relaunch(set_var, value, remove_var);
    ::setenv(kHandoverVariable, std::to_string(g_fd).c_str(), 1);
    const int started = gb_host_relaunch_keeping(set_var, value, remove_var, g_fd);
    ::unsetenv(kHandoverVariable);
    if (!started) {
        state_lock_release();
        return 0;
    }
    // The new program holds the lock through the same open file: closing
    // this descriptor, without unlocking, leaves it held.
    ::close(g_fd);
    g_fd = -1;
    g_folder.clear();
    return 1;
}
