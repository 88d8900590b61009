// Deleting the player's saved presets: the request, the delete loop and its
// status line. The trash call sits behind a seam a test can fail.
#pragma once

#include <string>
#include <vector>

#include "video/slang/slang_panel_state.h"

// The request and its status line are the deletion section of gb_slang_panel().

// Moves one file to the trash (or deletes it where there is none); true only
// when it is gone. Null restores gb_host_trash.
void slang_delete_set_trash(bool (*trash)(const char* path));
// Deletes every id of slang_delete and sets slang_delete_status.
void slang_delete_now(void);
