// Host dialogs through zenity. zenity is started with an argument vector,
// never through a shell, so nothing in a caption, text or path can change
// what runs.
#include "host/host_dialog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/host_files.h"

extern char** environ;

namespace {

GBHostDialogScriptFn s_script_fn = nullptr;
void* s_script_user = nullptr;
bool s_headless = false;
long s_script_line = 0;  // answers already taken from KESTRUN_DIALOG_SCRIPT

bool env_true(const char* name) {
    const char* v = getenv(name);
    if (!v) return false;
    static const char* const k_true[] = {"1", "true", "TRUE", "yes", "YES", "on", "ON"};
    for (const char* t : k_true)
        if (strcmp(v, t) == 0) return true;
    return false;
}

bool is_regular_file(const char* path) {
    struct stat st;
    return path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const char* path) {
    struct stat st;
    return path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A save answer names a file (not a folder) in an existing folder.
bool is_save_path(const char* path) {
    if (!path[0] || is_folder(path)) return false;
    std::string parent(path);
    size_t slash = parent.find_last_of('/');
    if (slash == std::string::npos) return true;  // the working folder
    if (slash + 1 == parent.size()) return false;
    parent.resize(slash == 0 ? 1 : slash);
    return is_folder(parent.c_str());
}

// zenity's full path on the PATH, or empty.
std::string zenity_path() {
    const char* path = getenv("PATH");
    std::string all = path ? path : "";
    size_t start = 0;
    while (start <= all.size() && !all.empty()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (dir.empty()) dir = ".";
        if (access((dir + "/zenity").c_str(), X_OK) == 0) return dir + "/zenity";
        start = end + 1;
    }
    return std::string();
}

bool zenity_on_path() { return !zenity_path().empty(); }

// Why no window can be shown, or null when zenity may be tried.
const char* headless_reason() {
    if (s_headless) return "headless run";
    if (env_true("KESTRUN_NO_NATIVE_DIALOGS")) return "native dialogs switched off";
    if (env_true("KESTRUN_BENCHMARK")) return "benchmark mode";
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if ((!x11 || !x11[0]) && (!wayland || !wayland[0])) return "no display";
    return nullptr;
}

// The next answer of the script file: 1 path, 0 cancel, -1 no script file.
int script_file_answer(char* out, size_t out_size) {
    const char* path = getenv("KESTRUN_DIALOG_SCRIPT");
    if (!path || !path[0]) return -1;
    FILE* file = host_open_read(path, kHostTextFileMax);
    if (!file) {
        fprintf(stderr, "[Dialog] cannot open dialog script %s; answering cancelled\n", path);
        return 0;
    }
    std::string line;
    long index = 0;
    bool found = false;
    int c;
    while (!found && (c = fgetc(file)) != EOF) {
        if (c == '\n') {
            if (index == s_script_line) found = true;
            else line.clear();
            ++index;
        } else {
            line.push_back((char)c);
        }
    }
    if (!found && index == s_script_line && !line.empty()) found = true;  // last line without newline
    fclose(file);
    if (!found) return 0;
    ++s_script_line;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == "cancel") return 0;
    if (line.size() >= out_size) return 0;
    memcpy(out, line.c_str(), line.size() + 1);
    return 1;
}

// Runs zenity with `args`; its standard output is collected into `output`.
// Returns the exit status, or -1 when zenity could not be started.
int run_zenity(const std::vector<std::string>& args, std::string* output) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("zenity"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const std::string program = zenity_path();
    if (program.empty()) return -1;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    // Closed by a successful exec: anything read from it says the start failed.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return -1;
    }
    // GTK chatter on the error stream is not ours to show.
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The box belongs to this program: it goes when the program ends,
        // whichever way (a signal included), never left on the screen of a
        // copy that is gone. Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == parent && dup2(pipe_fds[1], STDOUT_FILENO) >= 0) {
            if (quiet >= 0) dup2(quiet, STDERR_FILENO);
            execve(program.c_str(), argv.data(), environ);
        }
        const char failed = 1;
        ssize_t ignored = write(started[1], &failed, 1);
        (void)ignored;
        _exit(127);
    }
    if (quiet >= 0) close(quiet);
    close(pipe_fds[1]);
    close(started[1]);
    if (pid < 0) {
        close(started[0]);
        close(pipe_fds[0]);
        return -1;
    }
    char failed = 0;
    ssize_t said;
    do {
        said = read(started[0], &failed, 1);
    } while (said < 0 && errno == EINTR);
    close(started[0]);
    if (said > 0) {
        close(pipe_fds[0]);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    char buf[1024];
    for (;;) {
        ssize_t got = read(pipe_fds[0], buf, sizeof buf);
        if (got > 0) {
            if (output && output->size() < 65536) output->append(buf, (size_t)got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

// "Game Boy ROMs (*.gb;*.gbc) | *.gb *.gbc"; "*.*" means every file, dotted or not.
std::string zenity_filter(const GBHostFileFilter& f) {
    std::string patterns;
    const char* p = f.pattern ? f.pattern : "*";
    std::string one;
    auto flush = [&] {
        if (one.empty()) return;
        if (one == "*.*") one = "*";
        if (!patterns.empty()) patterns.push_back(' ');
        patterns += one;
        one.clear();
    };
    for (; *p; ++p) {
        if (*p == ';' || *p == ' ') flush();
        else one.push_back(*p);
    }
    flush();
    return std::string("--file-filter=") + (f.label ? f.label : "Files") + " | " + (patterns.empty() ? "*" : patterns);
}

}  // namespace

extern "C" {

void gb_host_dialog_set_script(GBHostDialogScriptFn fn, void* user) {
    s_script_fn = fn;
    s_script_user = user;
    s_script_line = 0;
}

void gb_host_dialog_set_headless(int on) { s_headless = on != 0; }

int gb_host_open_file_dialog(const GBHostOpenFileRequest* request, char* out, size_t out_size) {
    GBHostFileRequest general = {GB_HOST_DIALOG_OPEN_FILE, request ? request->title : nullptr,
                                 request ? request->filters : nullptr, request ? request->filter_count : 0,
                                 request ? request->selected_filter : 0, nullptr};
    return gb_host_file_dialog(&general, out, out_size) == GB_HOST_DIALOG_CHOSEN ? 1 : 0;
}

int gb_host_dialog_available(void) { return !headless_reason() && zenity_on_path() ? 1 : 0; }

int gb_host_dialog_scripted(void) {
    const char* path = getenv("KESTRUN_DIALOG_SCRIPT");
    return s_script_fn || (path && path[0]) ? 1 : 0;
}

int gb_host_file_dialog(const GBHostFileRequest* request, char* out, size_t out_size) {
    if (!out || out_size == 0) return GB_HOST_DIALOG_CANCELLED;
    out[0] = '\0';
    const int kind = request ? request->kind : GB_HOST_DIALOG_OPEN_FILE;
    const bool folder = kind == GB_HOST_DIALOG_OPEN_FOLDER;
    const bool save = kind == GB_HOST_DIALOG_SAVE_FILE;
    if (!folder && !save && kind != GB_HOST_DIALOG_OPEN_FILE) return GB_HOST_DIALOG_CANCELLED;
    const int filter_count = request && request->filters && !folder ? request->filter_count : 0;
    const char* title = request && request->title ? request->title : (folder ? "Select folder" : save ? "Save" : "Open");
    const char* first_pattern = filter_count > 0 && request->filters[0].pattern ? request->filters[0].pattern : "*";

    int chosen;
    if (s_script_fn) {
        chosen = s_script_fn(s_script_user, kind, title, first_pattern, out, out_size) ? 1 : 0;
        out[out_size - 1] = '\0';
    } else if ((chosen = script_file_answer(out, out_size)) >= 0) {
    } else if (const char* why = headless_reason()) {
        fprintf(stderr, "[Dialog] \"%s\": no file chooser (%s); answering cancelled\n", title, why);
        return GB_HOST_DIALOG_UNAVAILABLE;
    } else {
        std::vector<std::string> args = {"--file-selection", std::string("--title=") + title};
        if (folder) args.push_back("--directory");
        if (save) {
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
        }
        if (request && request->initial_name && request->initial_name[0])
            args.push_back(std::string("--filename=") + request->initial_name);
        if (filter_count > 0) {
            // zenity starts on the first filter it is given.
            int first = request->selected_filter >= 0 && request->selected_filter < filter_count
                            ? request->selected_filter
                            : 0;
            for (int i = 0; i < filter_count; ++i) {
                int at = (first + i) % filter_count;
                args.push_back(zenity_filter(request->filters[at]));
            }
        }
        std::string output;
        int status = run_zenity(args, &output);
        if (status < 0) {
            fprintf(stderr, "[Dialog] \"%s\": zenity is not available; answering cancelled\n", title);
            return GB_HOST_DIALOG_UNAVAILABLE;
        }
        if (status != 0) return GB_HOST_DIALOG_CANCELLED;
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        if (output.empty()) return GB_HOST_DIALOG_CANCELLED;
        if (output.size() >= out_size) {
            fprintf(stderr, "[Dialog] chosen path is longer than %zu characters; ignored\n", out_size - 1);
            return GB_HOST_DIALOG_CANCELLED;
        }
        memcpy(out, output.c_str(), output.size() + 1);
        chosen = 1;
    }
    if (!chosen) {
        out[0] = '\0';
        return GB_HOST_DIALOG_CANCELLED;
    }
    // The chooser only offers existing files and folders; hold scripted answers to the same.
    const bool fits = folder ? is_folder(out) : save ? is_save_path(out) : is_regular_file(out);
    if (!fits) {
        fprintf(stderr, "[Dialog] \"%s\": %s is not an existing %s; answering cancelled\n", title, out,
                folder ? "folder" : save ? "file path in an existing folder" : "file");
        out[0] = '\0';
        return GB_HOST_DIALOG_CANCELLED;
    }
    return GB_HOST_DIALOG_CHOSEN;
}

void gb_host_warning_box(const char* caption, const char* text) {
    if (!caption) caption = "";
    if (!text) text = "";
    if (s_script_fn) {
        char unused[1] = {0};
        s_script_fn(s_script_user, GB_HOST_DIALOG_WARNING, caption, text, unused, sizeof unused);
        return;
    }
    const char* why = getenv("KESTRUN_DIALOG_SCRIPT") && getenv("KESTRUN_DIALOG_SCRIPT")[0] ? "scripted run"
                                                                                            : headless_reason();
    if (why) {
        fprintf(stderr, "[Dialog] %s: %s\n", caption, text);
        return;
    }
    // Plain text: a path with '&' or '<' must not be read as markup.
    if (run_zenity({"--warning", "--no-markup", std::string("--title=") + caption, std::string("--text=") + text},
                   nullptr) < 0)
        fprintf(stderr, "[Dialog] %s: %s\n", caption, text);
}

}  // extern "C"
