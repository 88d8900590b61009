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

namespace {

constexpr char kLockName[] = "kestrun.lock";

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

}  // namespace

bool state_lock_take(bool may_show_window) {
    const char* probe = std::getenv("KESTRUN_SHADER_PROBE");
    if (probe && probe[0]) return true;
    const std::string folder = gb_host_state_dir();
    if (g_fd >= 0 && folder == g_folder) return true;
    state_lock_release();
    char path[1152];
    gb_host_state_path(kLockName, path, sizeof path);
    // Never through a link, never blocking on a FIFO put in its place.
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error_number = fd < 0 ? errno : 0;
        if (fd >= 0) ::close(fd);
        std::fprintf(stderr, "[SDL] %s cannot be used (%s): a second copy of the game on this folder is not kept out.\n",
                     path, error_number ? std::strerror(error_number) : "not a regular file");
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
            else SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Already running", text.c_str(), nullptr);
        }
        return false;
    }
    // The holder's process id for a second start to name.
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        std::fprintf(stderr, "[SDL] %s: the process id could not be written (%s).\n", path, std::strerror(errno));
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
