// The netplay table a host may hand the launcher, and the records that pass
// through it. Layouts are shared with host programs built apart from this
// one, so every record's size is fixed and checked. The launcher fills no
// record itself: it zero-fills each buffer and lets the host write what it
// knows. Any slot may be null; this program's Game Boy host gives no table.
#pragma once

#include <cstdint>

extern "C" {

// Declared but not defined, which is enough because the table below passes it only by pointer, in
// create_lobby and start_match. Code that includes just this header can hand such a pointer on but
// cannot read the settings or take their size.
struct VuvaziLauncherCSettings;

// The text arrays are multiples of four bytes long and the numbers are int32_t, so the compiler
// has no gap to fill: 40 + 160 + 5 * 4 + 4 + 3 * 4 = 236. A field added in the middle moves
// everything behind it for hosts already built.
struct NetplayLobbyInfo {
    // The buffer arrives zero-filled, so a host that writes at most 39 characters here leaves a
    // terminating zero after them. The same rule gives the limit for the other text fields: one
    // less than the array length.
    char id[40];
    char name[160];
    int32_t players;
    int32_t max_players;
    int32_t locked;
    int32_t latency_ms;
    int32_t kind;
    char country[4];
    int32_t spectators_enabled;
    int32_t spectator_slots;
    int32_t spectators;
};

// ready sits at offset 4 + 64 + 40 = 108 and country closes the record at offset 152.
struct NetplayMember {
    int32_t slot;
    char name[64];
    char account_id[40];
    int32_t ready;
    int32_t is_host;
    int32_t latency_ms;
    int32_t is_self;
    // What a host leaves alone stays 0 from the zero-fill, so a 0 in a flag alone does not tell a
    // plain no from a value the host never reported.
    int32_t bios_known;
    int32_t bios_scph1001;
    int32_t bios_openbios;
    int32_t is_spectator;
    int32_t memcard_capable;
    int32_t memcard_present;
    int32_t memcard_offered;
    char country[4];
};

struct NetplayOnlinePlayer {
    char name[64];
    char account_id[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_self;
};

// Both lobby_chat_get and server_chat_get fill this record, so a change here touches two slots of
// the table.
struct NetplayChatMessage {
    char sender[64];
    char message_id[40];
    char sender_account[40];
    char text[256];
    int32_t is_self;
    int32_t is_system;
    uint32_t serial;
};

struct NetplayHostAddress {
    char address[64];
    char label[64];
};

// Made of text alone, so its alignment is one byte and its size is the plain sum 48 + 64 + 128 +
// 52 = 292.
struct NetplayQueue {
    char id[48];
    char label[64];
    char description[128];
    char release[52];
};

struct NetplayMatchOffer {
    char opponent[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;
    int32_t seconds_left;
};

struct NetplayModPlan {
    char id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char detail[96];
    int32_t built_in;
    // Holds offsets 296 to 299 so that host_runs starts at 300. Without it host_runs would move to
    // 296 and the record would shrink to 488 bytes.
    uint8_t reserved[4];
    char host_runs[192];
};

// The match start the host hands the game through the settings block; the
// launcher reads the first two fields and carries the rest unchanged.
struct NetplayLaunchBlock {
    int32_t active;
    int32_t local_seat;
    // Opaque to the launcher, so it has to be copied as whole bytes together with the two fields
    // above: 4 + 4 + 228 = 236.
    uint8_t host_defined[228];
};

// These checks see the total size only. Two fields of equal length that change places still pass
// here, yet break a host built with the old order.
static_assert(sizeof(NetplayLobbyInfo) == 236);
static_assert(sizeof(NetplayMember) == 156);
static_assert(sizeof(NetplayOnlinePlayer) == 184);
static_assert(sizeof(NetplayChatMessage) == 412);
static_assert(sizeof(NetplayHostAddress) == 128);
static_assert(sizeof(NetplayQueue) == 292);
static_assert(sizeof(NetplayMatchOffer) == 204);
static_assert(sizeof(NetplayModPlan) == 492);
static_assert(sizeof(NetplayLaunchBlock) == 236);

// user_data first, then 111 slots in a fixed order (hosts fill them by
// position); reserved slots are never called.
struct VuvaziLauncherCNetplayCallbacks {
    // Each function slot takes a user pointer as its first argument, which lets a host keep its
    // state behind that pointer instead of in globals.
    void* user_data;
    const char* (*server_url)(void* user);
    void (*set_server_url)(void* user, const char* url);
    void (*connect)(void* user);
    int32_t (*is_connected)(void* user);
    void (*poll)(void* user);
    void (*set_player_name)(void* user, const char* name);
    const char* (*default_player_name)(void* user);
    void (*request_lobby_list)(void* user);
    int32_t (*lobby_count)(void* user);
    // No size is passed with a record: the fixed layout of the type is the whole agreement on how
    // much the host may write through out.
    int32_t (*lobby_get)(void* user, int32_t index, NetplayLobbyInfo* out);
    // A plain text buffer has no length in its type, so size goes with it, unlike in the record
    // getters.
    int32_t (*local_address)(void* user, char* out, int32_t size);
    int32_t (*public_address)(void* user, char* out, int32_t size);
    int32_t (*create_lobby)(void* user, const char* name, const char* endpoint, const char* password,
                            const VuvaziLauncherCSettings* settings, int32_t lan_only, int32_t players);
    int32_t (*join_lobby)(void* user, const char* lobby_id, const char* password, const char* bind_endpoint);
    void (*leave_lobby)(void* user);
    int32_t (*in_lobby)(void* user);
    int32_t (*is_host)(void* user);
    int32_t (*member_count)(void* user);
    int32_t (*member_get)(void* user, int32_t index, NetplayMember* out);
    int32_t (*move_member)(void* user, int32_t from_slot, int32_t to_slot);
    // The number in a reserved name is the member's place in the table with user_data counted as
    // 1. This is the 22nd member, so 21 pointers come before it, 168 bytes where a pointer has
    // eight.
    void* reserved_22;
    void* reserved_23;
    void (*set_mods_ready)(void* user, int32_t ready);
    int32_t (*start_match)(void* user, const VuvaziLauncherCSettings* settings);
    int32_t (*launch_ready)(void* user);
    void (*launch_taken)(void* user);
    int32_t (*launch_get)(void* user, NetplayLaunchBlock* out);
    int32_t (*host_address_get)(void* user, int32_t index, NetplayHostAddress* out);
    void (*kick_member)(void* user, int32_t slot);
    const char* (*last_error)(void* user);
    void (*clear_error)(void* user);
    int32_t (*input_delay)(void* user);
    void (*set_input_delay)(void* user, int32_t frames);
    int32_t (*sync_flag_1)(void* user);
    void* reserved_36;
    int32_t (*lobby_max_players)(void* user);
    int32_t (*sync_flag_2)(void* user);
    void* reserved_39;
    int32_t (*rollback_enabled)(void* user);
    void (*set_rollback_enabled)(void* user, int32_t on);
    int32_t (*prediction)(void* user);
    void (*set_prediction)(void* user, int32_t frames);
    int32_t (*multitap_analog)(void* user);
    void (*set_multitap_analog)(void* user, int32_t on);
    int32_t (*is_connecting)(void* user);
    void* reserved_47;
    void* reserved_48;
    void* reserved_49;
    void* reserved_50;
    void (*cancel_mod_download)(void* user);
    int32_t (*mod_download_progress)(void* user);
    int32_t (*mod_transfer_error)(void* user, char* out, int32_t size);
    int32_t (*link_lobby_available)(void* user);
    int32_t (*lobby_kind)(void* user);
    void (*set_lobby_kind)(void* user, int32_t kind);
    void (*lobby_mods_changed)(void* user);
    int32_t (*lobby_mod_count)(void* user);
    int32_t (*lobby_mod_get)(void* user, int32_t index, NetplayModPlan* out);
    int32_t (*missing_mod_count)(void* user);
    int32_t (*download_missing_mods)(void* user);
    int32_t (*mod_download_offered)(void* user);
    int32_t (*download_lobby_mod)(void* user, int32_t index);
    int32_t (*lobby_mod_download_state)(void* user, int32_t index);
    int32_t (*request_seat)(void* user, int32_t slot);
    int32_t (*request_swap)(void* user, int32_t slot);
    // Gives back two results besides its return value: text into name, bounded by size, and a
    // number through slot.
    int32_t (*incoming_swap)(void* user, char* name, int32_t size, int32_t* slot);
    void (*answer_swap)(void* user, int32_t accept);
    int32_t (*swap_result)(void* user);
    void (*clear_swap_result)(void* user);
    int32_t (*spectators_allowed)(void* user);
    void (*set_spectators_allowed)(void* user, int32_t on);
    int32_t (*spectators_enabled)(void* user);
    int32_t (*spectator_slots)(void* user);
    void* reserved_75;
    void* reserved_76;
    int32_t (*spectator_slot_base)(void* user);
    void (*set_local_memcard)(void* user, int32_t has_card, int32_t offer);
    int32_t (*guest_memcards_allowed)(void* user);
    void (*set_guest_memcards_allowed)(void* user, int32_t on);
    int32_t (*lobby_chat_send)(void* user, const char* text);
    int32_t (*lobby_chat_count)(void* user);
    int32_t (*lobby_chat_get)(void* user, int32_t index, NetplayChatMessage* out);
    int32_t (*host_may_spectate)(void* user);
    int32_t (*online_count)(void* user);
    int32_t (*online_get)(void* user, int32_t index, NetplayOnlinePlayer* out);
    int32_t (*server_chat_send)(void* user, const char* text);
    int32_t (*server_chat_count)(void* user);
    int32_t (*server_chat_get)(void* user, int32_t index, NetplayChatMessage* out);
    int32_t (*name_refused)(void* user, const char* name);
    int32_t (*signin_offered)(void* user);
    int32_t (*begin_signin)(void* user);
    int32_t (*auth_state)(void* user);
    const char* (*account_name)(void* user);
    const char* (*account_handle)(void* user);
    const char* (*signin_error)(void* user);
    void (*sign_out)(void* user);
    int32_t (*set_display_name)(void* user, const char* name);
    // message_ids is an array of count separate string pointers, so ids held in NetplayChatMessage
    // records need a pointer array built for the call.
    int32_t (*report_messages)(void* user, const char* const* message_ids, int32_t count, const char* reason,
                               const char* note);
    void (*set_blocked_accounts)(void* user, const char* ids);
    void (*set_browse_scope)(void* user, int32_t scope);
    int32_t (*automatch_available)(void* user);
    int32_t (*queue_count)(void* user);
    int32_t (*queue_get)(void* user, int32_t index, NetplayQueue* out);
    int32_t (*join_queue)(void* user, const char* queue_id);
    void (*leave_queue)(void* user);
    int32_t (*automatch_state)(void* user);
    int32_t (*queue_seconds)(void* user);
    int32_t (*queue_waiting)(void* user);
    int32_t (*match_offer_get)(void* user, NetplayMatchOffer* out);
    void (*answer_match)(void* user, int32_t accept);
    const char* (*automatch_message)(void* user);
};

// Counts user_data and the 111 slots, and assumes a function pointer is as wide as void*. An added
// or dropped slot stops the build, but two slots that change places do not, so compare the order
// by hand.
static_assert(sizeof(VuvaziLauncherCNetplayCallbacks) == 112 * sizeof(void*));

}  // extern "C"
