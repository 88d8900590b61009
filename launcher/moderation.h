// The player's private list of lobby-server accounts they ignore or block,
// kept in moderation.ini. Entries are keyed by the server's opaque account
// id; the name beside it is a label for whoever reads the file and is never
// compared. UI thread only; fixed arrays, no allocation per lookup.
#pragma once

#include <cstddef>

enum {
    MODERATION_MAX_ENTRIES = 512,
    MODERATION_LEVEL_NONE = 0,
    MODERATION_LEVEL_IGNORED = 1,
    MODERATION_LEVEL_BLOCKED = 2,
};

extern "C" {
// Empties the list and reads "<folder>/moderation.ini" ("." when none).
void vuvazi_moderation_load(const char* folder);
// Rewrites the file: 0, or -1 before a load or when it cannot be written.
int vuvazi_moderation_save(void);
int vuvazi_moderation_level(const char* account_id);
int vuvazi_moderation_is_ignored(const char* account_id);
int vuvazi_moderation_is_blocked(const char* account_id);
// Adds, changes or (level 0) removes an entry, then saves.
void vuvazi_moderation_set(const char* account_id, const char* label, int level);
int vuvazi_moderation_count(void);
int vuvazi_moderation_get(int index, char* id, int id_size, char* label, int label_size, int* level);
// The blocked ids joined by ';' (as many as fit); the full list's length.
int vuvazi_moderation_blocked_list(char* out, int capacity);
}

// The fixed comment block every saved file starts with.
extern const char kModerationHeader[];
