// Modal host dialogs: the open-file, folder and save-file choosers and the
// warning box. On Linux they are zenity windows when zenity and a display
// are present; without them, in benchmark mode, when told to stay headless,
// or with KESTRUN_NO_NATIVE_DIALOGS=1 in the environment, no chooser can run
// and every box becomes a log line. Tests and scripted
// runs answer through a script function or the KESTRUN_DIALOG_SCRIPT file
// (one answer per line: a path, or "cancel"; an empty line or the end of the
// file also cancels).
#pragma once

#include <cstddef>

extern "C" {

enum {
    GB_HOST_DIALOG_OPEN_FILE = 1,
    GB_HOST_DIALOG_WARNING = 2,
    GB_HOST_DIALOG_OPEN_FOLDER = 3,
    GB_HOST_DIALOG_SAVE_FILE = 4,
};

// Answers of gb_host_file_dialog.
enum {
    GB_HOST_DIALOG_CHOSEN = 1,
    GB_HOST_DIALOG_CANCELLED = 0,
    GB_HOST_DIALOG_UNAVAILABLE = -1,  // no chooser could run: the caller may offer its own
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

struct GBHostFileRequest {
    int kind;  // GB_HOST_DIALOG_OPEN_FILE, _OPEN_FOLDER or _SAVE_FILE
    const char* title;
    const GBHostFileFilter* filters;  // open and save forms only
    int filter_count;
    int selected_filter;
    // Save form: the proposed file name; open forms: the file to show
    // selected, or a folder ending in '/' to start in. May be null.
    const char* initial_name;
};

// Any chooser: GB_HOST_DIALOG_CHOSEN with the path in `out` (an existing
// file, an existing folder, or a save path whose folder exists),
// GB_HOST_DIALOG_CANCELLED, or GB_HOST_DIALOG_UNAVAILABLE when none could run
// (headless, no display, no zenity, switched off). A path that does not fit
// `out` counts as cancelled.
int gb_host_file_dialog(const GBHostFileRequest* request, char* out, size_t out_size);
// 1 when a native chooser may be shown: zenity on the PATH, a display, and
// nothing telling the layer to stay headless.
int gb_host_dialog_available(void);
// 1 when the chooser's answers come from a script (a script function or
// KESTRUN_DIALOG_SCRIPT) rather than a window.
int gb_host_dialog_scripted(void);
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
