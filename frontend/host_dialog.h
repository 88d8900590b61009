// Modal host dialogs: the open-file chooser and the warning box. On Linux
// they are zenity windows when zenity and a display are present; without
// them, in benchmark mode, or when told to stay headless, every chooser
// answers "cancelled" and every box becomes a log line. Tests and scripted
// runs answer through a script function or the KESTRUN_DIALOG_SCRIPT file
// (one answer per line: a path, or "cancel"; an empty line or the end of the
// file also cancels).
#pragma once

#include <cstddef>

extern "C" {

enum {
    GB_HOST_DIALOG_OPEN_FILE = 1,
    GB_HOST_DIALOG_WARNING = 2,
};

struct GBHostFileFilter {
    const char* label;    // "Game Boy ROMs (*.gb;*.gbc)"
    const char* pattern;  // "*.gb;*.gbc"
};

struct GBHostOpenFileRequest {
    const char* title;
    const GBHostFileFilter* filters;
    int filter_count;
    int selected_filter;  // index into filters
};

// 1 with the chosen path (an existing file) in `out`; 0 when cancelled, when
// no chooser is available, or when the path does not fit `out`.
int gb_host_open_file_dialog(const GBHostOpenFileRequest* request, char* out, size_t out_size);
// Modal warning box with one OK button and no owner window.
void gb_host_warning_box(const char* caption, const char* text);

// Script answer: for OPEN_FILE write a path into `answer` and return 1, or
// return 0 to cancel; `text` is the first filter's pattern. For WARNING the
// caption and text are given and the result is ignored.
typedef int (*GBHostDialogScriptFn)(void* user, int kind, const char* title, const char* text, char* answer,
                                    size_t answer_size);
void gb_host_dialog_set_script(GBHostDialogScriptFn fn, void* user);
// Never open a window (benchmark mode and other headless runs).
void gb_host_dialog_set_headless(int on);

}  // extern "C"
