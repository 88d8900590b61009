#include "host/host_shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace {

std::mutex s_lock;
bool s_recording = false;
std::vector<std::string> s_recorded;

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool web_link(const char* t) {
    size_t skip = 0;
    if (strncasecmp(t, "http://", 7) == 0) skip = 7;
    else if (strncasecmp(t, "https://", 8) == 0) skip = 8;
    else return false;
    if (!t[skip] || t[skip] == '/') return false;  // no host
    for (const char* p = t; *p; ++p)
        if ((unsigned char)*p < 0x20 || *p == 0x7f || *p == ' ') return false;
    return true;
}

bool on_path(const char* name) {
    const char* path = getenv("PATH");
    std::string all = path ? path : "";
    size_t start = 0;
    while (!all.empty() && start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        // An empty entry is the current folder.
        const std::string dir = end > start ? all.substr(start, end - start) : std::string(".");
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool gb_host_shell_target_allowed(const char* target) {
    if (!target || !target[0]) return false;
    if (web_link(target)) return true;
    // A local folder, by absolute or relative name; "file:" and other
    // schemes are not folders of ours.
    return !strchr(target, ':') && is_folder(target);
}

int gb_host_open_in_shell(const char* target) {
    if (!gb_host_shell_target_allowed(target)) return 0;
    {
        std::lock_guard<std::mutex> g(s_lock);
        if (s_recording) {
            s_recorded.emplace_back(target);
            return 1;
        }
    }
    if (!on_path("xdg-open")) return 0;
    // A folder named like an option is passed as a relative path.
    std::string arg = target[0] == '-' ? std::string("./") + target : std::string(target);
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(arg.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;
    // xdg-open hands the target to the desktop and returns at once.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 1;
}

void gb_host_shell_set_recording(bool on) {
    std::lock_guard<std::mutex> g(s_lock);
    s_recording = on;
    s_recorded.clear();
}

std::vector<std::string> gb_host_shell_take_recorded() {
    std::lock_guard<std::mutex> g(s_lock);
    std::vector<std::string> out;
    out.swap(s_recorded);
    return out;
}
