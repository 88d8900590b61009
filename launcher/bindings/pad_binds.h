// The controller-mapping store: per game controller (by SDL joystick GUID),
// which controller input drives each input of the emulated pad, kept in an
// INI file ("input.ini") that the system's own runtime reads too. One
// generic module; a constant PadBindSpec gives each system its inputs,
// defaults and layout. Every edit rewrites the file at once, keeping the
// lines outside the sections the store manages. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The inputs limit sizes default_map and every device's map, so a spec's count must stay at or
// below 24. The PlayStation tables already use all 24 places; the N64 ones use 18.
enum { LKV_PAD_MAX_STORES = 4, LKV_PAD_MAX_DEVICES = 16, LKV_PAD_MAX_INPUTS = 24 };

// Holds only borrowed pointers to its tables and texts. A store keeps a pointer to its spec, so
// the spec and everything it points to must outlive the store.
struct PadBindSpec {
    // A bare pointer loses the table's length, which is why count travels with it. For both
    // systems the key and default tables have equal lengths, 24 and 18.
    const char* const* keys;
    const char* const* defaults;
    int32_t count;
    int32_t cardinal_count;
    int32_t default_deadzone;
    int32_t key_width;  // 0 or less: the longest key, at least 11
    const char* header;
    const char* const* probes;  // null-terminated; may be null
    int32_t cardinal_first;
};

// One controller's profile, held entirely in fixed buffers, so copying the struct copies the whole
// mapping.
struct PadDeviceMap {
    // SDL writes a GUID as 32 hex digits and a terminator, 33 bytes, so it fits with room to
    // spare.
    char guid[40];
    char name[64];
    uint32_t name_custom;
    int32_t deadzone;
    // Each input's binding is text of at most 47 characters plus the terminator.
    char map[LKV_PAD_MAX_INPUTS][48];
    uint32_t in_use;
};

// Everything but the spec is embedded: sixteen device maps with 24 bindings of 48 bytes each bring
// a store to about 22 KB, so hand it around by pointer.
struct PadBindStore {
    const PadBindSpec* spec;
    // Has the same shape as a device's map, so rows can be copied between the two without
    // conversion.
    char default_map[LKV_PAD_MAX_INPUTS][48];
    PadDeviceMap maps[LKV_PAD_MAX_DEVICES];
    char path[1024];
    int32_t loaded;
};

extern const char* const kPsxPadKeyName[24];
extern const char* const kPsxPadDefaults[24];
extern const char* const kN64PadKeyName[18];
extern const char* const kN64PadDefaults[18];
// Declared without a length, so sizeof cannot be used on it outside the defining file; take the
// length from the terminator.
extern const char kPsxSeed[];
extern const char kN64Seed[];
extern const PadBindSpec kPsxPadSpec;
extern const PadBindSpec kN64PadSpec;

// This call and the generic edits and queries below identify a store by spec and path together
// instead of by a handle, so callers must pass the same pair each time.
PadBindStore* lkv_pad_binds_init(const PadBindSpec* spec, const char* path);
// The PlayStation capture passes a deadzone of -1 through its wrapper to store a name while
// leaving the deadzone as it was.
void lkv_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                            int deadzone);
void lkv_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* guid, const char* name,
                                int name_custom, int deadzone);
void lkv_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* guid, const char* name);
void lkv_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* guid);
void lkv_pad_binds_set(const PadBindSpec* spec, const char* path, const char* guid, int index, int kind, int code,
                       int direction);
void lkv_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* guid);
void lkv_pad_binds_label(const PadBindSpec* spec, const char* path, const char* guid, int index, char* out,
                         size_t size);
int lkv_pad_binds_known_count(const PadBindSpec* spec, const char* path);
// The GUID and the name go to separate caller buffers, each with its own size; 40 and 64 bytes
// hold the stored fields uncut.
int lkv_pad_binds_known_at(const PadBindSpec* spec, const char* path, int n, char* guid_out, size_t guid_size,
                           char* name_out, size_t name_size);
void lkv_pad_binds_name(const PadBindSpec* spec, const char* path, const char* guid, char* out, size_t size);
int lkv_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* guid);
int lkv_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* guid);
// Takes no spec, unlike the generic calls above, because it deals only with path text.
void lkv_pad_binds_sibling_path(const char* base, const char* file, char* out, size_t size);

// The same operations on the PlayStation and N64 specs.
PadBindStore* lkv_psx_pad_binds_init(const char* path);
void lkv_psx_pad_binds_label(const char* path, const char* guid, int index, char* out, size_t size);
void lkv_psx_pad_binds_set(const char* path, const char* guid, int index, int kind, int code, int direction);
void lkv_psx_pad_binds_reset(const char* path, const char* guid);
void lkv_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void lkv_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom,
                                    int deadzone);
void lkv_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void lkv_psx_pad_binds_delete(const char* path, const char* guid);
int lkv_psx_pad_binds_known_count(const char* path);
int lkv_psx_pad_binds_known_at(const char* path, int n, char* guid_out, size_t guid_size, char* name_out,
                               size_t name_size);
void lkv_psx_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
int lkv_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int lkv_psx_pad_binds_deadzone(const char* path, const char* guid);

PadBindStore* lkv_n64_pad_binds_init(const char* path);
// Has the same parameters as the PlayStation label call, but is named source here.
void lkv_n64_pad_binds_source(const char* path, const char* guid, int index, char* out, size_t size);
void lkv_n64_pad_binds_set(const char* path, const char* guid, int index, int kind, int code, int direction);
void lkv_n64_pad_binds_reset(const char* path, const char* guid);
void lkv_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void lkv_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom,
                                    int deadzone);
void lkv_n64_pad_binds_rename(const char* path, const char* guid, const char* name);
void lkv_n64_pad_binds_delete(const char* path, const char* guid);
int lkv_n64_pad_binds_known_count(const char* path);
int lkv_n64_pad_binds_known_at(const char* path, int n, char* guid_out, size_t guid_size, char* name_out,
                               size_t name_size);
void lkv_n64_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
int lkv_n64_pad_binds_name_is_custom(const char* path, const char* guid);
int lkv_n64_pad_binds_deadzone(const char* path, const char* guid);
void lkv_n64_pad_binds_path(const char* base, char* out, size_t size);

}  // extern "C"
