// A scripted netplay table for the launcher's netplay tests: every slot is
// filled, answers come from the public fields, and each call is logged as
// "slot" or "slot(args)". No network. Include as
// "tests/support/fake_netplay.h".
//
//     FakeNetplay fake;
//     fake.connected = 1;
//     VuvaziLauncherCNetplayCallbacks table = fake.table();
//     model.netplay = &table;
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/vuvazi_launcher_c.h"

// Plays the netplay backend from plain data: table() builds a struct of captureless lambdas with
// this object as user_data, so a callback finds its fixture through that pointer and reads or
// writes the fields at call time. A test can therefore change an answer between two launcher calls
// without building the table again. Callbacks that log do so before they touch anything else, so
// the log keeps call order, and called() and count() search it by exact text. The table holds a
// raw pointer, so the object must stay at its address for as long as the table is in use.
struct FakeNetplay {
    // Grows for the life of the fixture, since no callback clears it. A test that cares about
    // later calls alone clears it first.
    std::vector<std::string> log;

    // Answers.
    std::string url = "wss://lobby.example";
    std::string default_name;
    // Set by the test alone: connect is logged but changes neither field, so a connection comes up
    // when the test says so.
    int32_t connected = 0, connecting = 0;
    std::vector<NetplayLobbyInfo> lobbies;
    std::vector<int> lobby_fails;  // indexes lobby_get refuses
    std::string local_addr, public_addr;
    int32_t create_result = 0, join_result = 0;
    int32_t in_lobby_answer = 0, host = 0;
    std::vector<NetplayMember> members;
    int32_t move_result = 0;
    // launch_get answers 1 by default, so a test that fills launch and sets launch_ready_answer
    // has a complete launch. launch_taken does not reset launch_ready_answer.
    int32_t start_result = 0, launch_ready_answer = 0, launch_get_answer = 1;
    NetplayLaunchBlock launch{};
    std::vector<NetplayHostAddress> addresses;
    std::string error, automatch_text;
    // The setters for delay, rollback, prediction_answer and analog write back here, so the
    // launcher reads its own change on the next call. flag1, flag2 and max_players have no setter
    // and keep what the test gave them.
    int32_t delay = 6, flag1 = 0, flag2 = 0, max_players = 0, rollback = 1, prediction_answer = 10, analog = 0;
    int32_t download_progress = -1;
    std::string transfer_error;
    int32_t link_available = 0, kind = 0;
    std::vector<NetplayModPlan> mod_plan;
    int32_t missing_mods = 0, download_missing_result = 0, download_offered = 0, download_mod_result = 0;
    std::vector<int32_t> mod_states;
    int32_t seat_result = 0, swap_request_result = 0;
    // A non-empty name is what makes a swap request exist. The slot beside it is handed out only
    // together with the name.
    std::string swap_from;
    int32_t swap_from_slot = -1, swap_result_answer = 0;
    int32_t spectators_allowed_answer = 0, spectators_on = 0, spectator_rows = 0, spectator_base = 0;
    int32_t guest_cards = 1;
    int32_t chat_send_result = 0;
    std::vector<NetplayChatMessage> lobby_chat, server_chat;
    int32_t may_spectate = 0;
    std::vector<NetplayOnlinePlayer> online;
    // One answer for every name, because name_refused ignores its argument.
    int32_t refuse_names = 0;
    int32_t signin = 0, begin_signin_result = 0, auth = 0;
    std::string account, handle, signin_err;
    int32_t display_name_result = 0, report_result = 0;
    int32_t automatch = 0;
    std::vector<NetplayQueue> queues;
    int32_t join_queue_result = 0, match_state = 0, seconds = 0, waiting = 0;
    int32_t offer_answer = 0;
    NetplayMatchOffer offer{};

    // What the launcher handed over.
    std::string blocked, last_name, last_chat, last_endpoint, last_password, last_lobby_id, last_bind;
    std::string report_reason, report_note;

    // Compares the whole entry, arguments included: after set_input_delay(3), "set_input_delay(3)"
    // is found and "set_input_delay" is not. Slots that do not log, such as member_get or
    // last_error, cannot be checked this way.
    bool called(const std::string& entry) const {
        for (const std::string& e : log)
            if (e == entry) return true;
        return false;
    }
    int count(const std::string& entry) const {
        int n = 0;
        // The comparison yields 0 or 1, so the sum is the number of equal entries.
        for (const std::string& e : log) n += e == entry;
        return n;
    }

    // Defined below the helpers, which need this struct complete. Every table it returns shares
    // this one fixture.
    VuvaziLauncherCNetplayCallbacks table();
};

namespace fake_netplay_detail {

// The cast is unchecked: the launcher has to pass back the same user_data that table() stored.
inline FakeNetplay& F(void* u) { return *static_cast<FakeNetplay*>(u); }
inline void L(void* u, const std::string& s) { F(u).log.push_back(s); }
inline std::string I(long v) { return std::to_string(v); }
// An empty field reads as null, which is how a test scripts "no text". Otherwise the pointer is
// into the field itself and holds until that string is next changed, for example by set_server_url
// or clear_error.
inline const char* S(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
// Returns 0 and leaves the buffer untouched when there is no text or no room. Longer text is cut
// to fit and still returns 1: "abcd" into a size of 4 gives "abc" and the terminator.
inline int32_t copy_out(char* out, int32_t size, const std::string& s) {
    if (s.empty() || !out || size <= 0) return 0;
    snprintf(out, (size_t)size, "%s", s.c_str());
    return 1;
}
template <typename T>
int32_t get(const std::vector<T>& v, int32_t i, T* out) {
    // With two records, indexes 0 and 1 succeed, while -1 and 2 return 0 and leave *out as the
    // caller had it.
    if (i < 0 || i >= (int32_t)v.size()) return 0;
    *out = v[(size_t)i];
    return 1;
}

}  // namespace fake_netplay_detail

inline VuvaziLauncherCNetplayCallbacks FakeNetplay::table() {
    using namespace fake_netplay_detail;
    // Zeroed first, so a slot without an assignment below would be null and not garbage.
    VuvaziLauncherCNetplayCallbacks t{};
    t.user_data = this;
    t.server_url = [](void* u) { L(u, "server_url"); return S(F(u).url); };
    // The argument is joined into a std::string, so it must not be null. The same holds for the
    // other text arguments that are logged or stored.
    t.set_server_url = [](void* u, const char* s) { L(u, std::string("set_server_url(") + s + ")"); F(u).url = s; };
    t.connect = [](void* u) { L(u, "connect"); };
    t.is_connected = [](void* u) { L(u, "is_connected"); return F(u).connected; };
    t.poll = [](void* u) { L(u, "poll"); };
    t.set_player_name = [](void* u, const char* s) {
        L(u, std::string("set_player_name(") + s + ")");
        F(u).last_name = s;
    };
    t.default_player_name = [](void* u) { L(u, "default_player_name"); return S(F(u).default_name); };
    t.request_lobby_list = [](void* u) { L(u, "request_lobby_list"); };
    t.lobby_count = [](void* u) { L(u, "lobby_count"); return (int32_t)F(u).lobbies.size(); };
    t.lobby_get = [](void* u, int32_t i, NetplayLobbyInfo* out) -> int32_t {
        L(u, "lobby_get(" + I(i) + ")");
        // Refused before the range check, while lobby_count still includes the entry. With three
        // lobbies and lobby_fails holding 1, the launcher counts 3 and gets 0 for the middle one.
        for (int f : F(u).lobby_fails)
            if (f == i) return 0;
        return get(F(u).lobbies, i, out);
    };
    t.local_address = [](void* u, char* out, int32_t n) { L(u, "local_address"); return copy_out(out, n, F(u).local_addr); };
    t.public_address = [](void* u, char* out, int32_t n) {
        L(u, "public_address");
        return copy_out(out, n, F(u).public_addr);
    };
    t.create_lobby = [](void* u, const char* name, const char* ep, const char* pw, const VuvaziLauncherCSettings*,
                        int32_t lan, int32_t players) {
        // The password stays out of the entry and is read from last_password: a LAN lobby for two
        // logs as "create_lobby(Room,ep,1,2)". The settings are ignored, and success does not set
        // in_lobby_answer, so the test moves the launcher into the lobby itself.
        L(u, std::string("create_lobby(") + name + "," + ep + "," + I(lan) + "," + I(players) + ")");
        F(u).last_endpoint = ep;
        F(u).last_password = pw;
        return F(u).create_result;
    };
    t.join_lobby = [](void* u, const char* id, const char* pw, const char* bind) {
        // The entry carries the id alone. The password and bind text are kept in their last_
        // fields.
        L(u, std::string("join_lobby(") + id + ")");
        F(u).last_lobby_id = id;
        F(u).last_password = pw;
        F(u).last_bind = bind;
        return F(u).join_result;
    };
    t.leave_lobby = [](void* u) { L(u, "leave_lobby"); };
    t.in_lobby = [](void* u) { L(u, "in_lobby"); return F(u).in_lobby_answer; };
    t.is_host = [](void* u) { L(u, "is_host"); return F(u).host; };
    t.member_count = [](void* u) { L(u, "member_count"); return (int32_t)F(u).members.size(); };
    t.member_get = [](void* u, int32_t i, NetplayMember* out) { return get(F(u).members, i, out); };
    t.move_member = [](void* u, int32_t a, int32_t b) {
        // Members keep their order whatever the result; a test that expects the move to show edits
        // members itself.
        L(u, "move_member(" + I(a) + "," + I(b) + ")");
        return F(u).move_result;
    };
    t.set_mods_ready = [](void* u, int32_t r) { L(u, "set_mods_ready(" + I(r) + ")"); };
    t.start_match = [](void* u, const VuvaziLauncherCSettings*) { L(u, "start_match"); return F(u).start_result; };
    t.launch_ready = [](void* u) { L(u, "launch_ready"); return F(u).launch_ready_answer; };
    t.launch_taken = [](void* u) { L(u, "launch_taken"); };
    // The block is copied whatever the answer, so *out is overwritten even when launch_get_answer
    // is 0.
    t.launch_get = [](void* u, NetplayLaunchBlock* out) {
        L(u, "launch_get");
        *out = F(u).launch;
        return F(u).launch_get_answer;
    };
    t.host_address_get = [](void* u, int32_t i, NetplayHostAddress* out) {
        L(u, "host_address_get(" + I(i) + ")");
        return get(F(u).addresses, i, out);
    };
    t.kick_member = [](void* u, int32_t s) { L(u, "kick_member(" + I(s) + ")"); };
    t.last_error = [](void* u) { return S(F(u).error); };
    t.clear_error = [](void* u) {
        L(u, "clear_error");
        // Once emptied, last_error returns null.
        F(u).error.clear();
    };
    t.input_delay = [](void* u) { return F(u).delay; };
    t.set_input_delay = [](void* u, int32_t v) {
        L(u, "set_input_delay(" + I(v) + ")");
        F(u).delay = v;
    };
    t.sync_flag_1 = [](void* u) { return F(u).flag1; };
    t.lobby_max_players = [](void* u) { return F(u).max_players; };
    t.sync_flag_2 = [](void* u) { return F(u).flag2; };
    t.rollback_enabled = [](void* u) { return F(u).rollback; };
    t.set_rollback_enabled = [](void* u, int32_t v) {
        L(u, "set_rollback_enabled(" + I(v) + ")");
        F(u).rollback = v;
    };
    t.prediction = [](void* u) { return F(u).prediction_answer; };
    t.set_prediction = [](void* u, int32_t v) {
        L(u, "set_prediction(" + I(v) + ")");
        F(u).prediction_answer = v;
    };
    t.multitap_analog = [](void* u) { return F(u).analog; };
    t.set_multitap_analog = [](void* u, int32_t v) {
        L(u, "set_multitap_analog(" + I(v) + ")");
        F(u).analog = v;
    };
    t.is_connecting = [](void* u) { L(u, "is_connecting"); return F(u).connecting; };
    t.cancel_mod_download = [](void* u) { L(u, "cancel_mod_download"); };
    t.mod_download_progress = [](void* u) { return F(u).download_progress; };
    t.mod_transfer_error = [](void* u, char* out, int32_t n) { return copy_out(out, n, F(u).transfer_error); };
    t.link_lobby_available = [](void* u) { return F(u).link_available; };
    t.lobby_kind = [](void* u) { return F(u).kind; };
    t.set_lobby_kind = [](void* u, int32_t k) {
        L(u, "set_lobby_kind(" + I(k) + ")");
        F(u).kind = k;
    };
    t.lobby_mods_changed = [](void* u) { L(u, "lobby_mods_changed"); };
    t.lobby_mod_count = [](void* u) { return (int32_t)F(u).mod_plan.size(); };
    t.lobby_mod_get = [](void* u, int32_t i, NetplayModPlan* out) { return get(F(u).mod_plan, i, out); };
    t.missing_mod_count = [](void* u) { return F(u).missing_mods; };
    t.download_missing_mods = [](void* u) { L(u, "download_missing_mods"); return F(u).download_missing_result; };
    t.mod_download_offered = [](void* u) { return F(u).download_offered; };
    t.download_lobby_mod = [](void* u, int32_t i) {
        L(u, "download_lobby_mod(" + I(i) + ")");
        return F(u).download_mod_result;
    };
    t.lobby_mod_download_state = [](void* u, int32_t i) -> int32_t {
        // An index without a scripted state gives -1: with two states, index 2 does.
        return i >= 0 && i < (int32_t)F(u).mod_states.size() ? F(u).mod_states[(size_t)i] : -1;
    };
    t.request_seat = [](void* u, int32_t s) {
        L(u, "request_seat(" + I(s) + ")");
        return F(u).seat_result;
    };
    t.request_swap = [](void* u, int32_t s) {
        L(u, "request_swap(" + I(s) + ")");
        return F(u).swap_request_result;
    };
    // Name and slot are written only while a request is pending, and slot must then point to
    // storage.
    t.incoming_swap = [](void* u, char* name, int32_t n, int32_t* slot) -> int32_t {
        if (F(u).swap_from.empty()) return 0;
        copy_out(name, n, F(u).swap_from);
        *slot = F(u).swap_from_slot;
        return 1;
    };
    t.answer_swap = [](void* u, int32_t a) {
        L(u, "answer_swap(" + I(a) + ")");
        // Either answer ends the request, so incoming_swap returns 0 from then on.
        F(u).swap_from.clear();
    };
    t.swap_result = [](void* u) { return F(u).swap_result_answer; };
    t.clear_swap_result = [](void* u) {
        L(u, "clear_swap_result");
        F(u).swap_result_answer = 0;
    };
    t.spectators_allowed = [](void* u) { return F(u).spectators_allowed_answer; };
    t.set_spectators_allowed = [](void* u, int32_t v) {
        L(u, "set_spectators_allowed(" + I(v) + ")");
        F(u).spectators_allowed_answer = v;
    };
    t.spectators_enabled = [](void* u) { return F(u).spectators_on; };
    t.spectator_slots = [](void* u) { return F(u).spectator_rows; };
    t.spectator_slot_base = [](void* u) { return F(u).spectator_base; };
    t.set_local_memcard = [](void* u, int32_t has, int32_t offer) {
        L(u, "set_local_memcard(" + I(has) + "," + I(offer) + ")");
    };
    t.guest_memcards_allowed = [](void* u) { return F(u).guest_cards; };
    t.set_guest_memcards_allowed = [](void* u, int32_t v) {
        L(u, "set_guest_memcards_allowed(" + I(v) + ")");
        F(u).guest_cards = v;
    };
    t.lobby_chat_send = [](void* u, const char* s) {
        L(u, std::string("lobby_chat_send(") + s + ")");
        // Shared with server_chat_send, so the log entry tells which chat was used. The text is
        // not added to lobby_chat, so the launcher sees no echo unless the test adds one.
        F(u).last_chat = s;
        return F(u).chat_send_result;
    };
    t.lobby_chat_count = [](void* u) { return (int32_t)F(u).lobby_chat.size(); };
    t.lobby_chat_get = [](void* u, int32_t i, NetplayChatMessage* out) { return get(F(u).lobby_chat, i, out); };
    t.host_may_spectate = [](void* u) { return F(u).may_spectate; };
    t.online_count = [](void* u) { return (int32_t)F(u).online.size(); };
    t.online_get = [](void* u, int32_t i, NetplayOnlinePlayer* out) { return get(F(u).online, i, out); };
    t.server_chat_send = [](void* u, const char* s) {
        L(u, std::string("server_chat_send(") + s + ")");
        F(u).last_chat = s;
        return F(u).chat_send_result;
    };
    t.server_chat_count = [](void* u) { return (int32_t)F(u).server_chat.size(); };
    t.server_chat_get = [](void* u, int32_t i, NetplayChatMessage* out) { return get(F(u).server_chat, i, out); };
    t.name_refused = [](void* u, const char*) { return F(u).refuse_names; };
    t.signin_offered = [](void* u) { return F(u).signin; };
    t.begin_signin = [](void* u) { L(u, "begin_signin"); return F(u).begin_signin_result; };
    t.auth_state = [](void* u) { return F(u).auth; };
    t.account_name = [](void* u) { return S(F(u).account); };
    t.account_handle = [](void* u) { return S(F(u).handle); };
    t.signin_error = [](void* u) { return S(F(u).signin_err); };
    t.sign_out = [](void* u) { L(u, "sign_out"); };
    t.set_display_name = [](void* u, const char* s) {
        L(u, std::string("set_display_name(") + s + ")");
        return F(u).display_name_result;
    };
    t.report_messages = [](void* u, const char* const* ids, int32_t n, const char* reason, const char* note) {
        // ids is read only when n is above 0. Messages m1 and m2 log as "report_messages(m1,2)",
        // an empty report as "report_messages(,0)".
        L(u, std::string("report_messages(") + (n > 0 ? ids[0] : "") + "," + I(n) + ")");
        F(u).report_reason = reason;
        F(u).report_note = note;
        return F(u).report_result;
    };
    t.set_blocked_accounts = [](void* u, const char* ids) {
        // The list is left out of the entry; compare blocked instead.
        L(u, "set_blocked_accounts");
        F(u).blocked = ids;
    };
    t.set_browse_scope = [](void* u, int32_t s) { L(u, "set_browse_scope(" + I(s) + ")"); };
    t.automatch_available = [](void* u) { return F(u).automatch; };
    t.queue_count = [](void* u) { return (int32_t)F(u).queues.size(); };
    t.queue_get = [](void* u, int32_t i, NetplayQueue* out) { return get(F(u).queues, i, out); };
    t.join_queue = [](void* u, const char* id) {
        L(u, std::string("join_queue(") + id + ")");
        return F(u).join_queue_result;
    };
    t.leave_queue = [](void* u) { L(u, "leave_queue"); };
    t.automatch_state = [](void* u) { return F(u).match_state; };
    t.queue_seconds = [](void* u) { return F(u).seconds; };
    t.queue_waiting = [](void* u) { return F(u).waiting; };
    t.match_offer_get = [](void* u, NetplayMatchOffer* out) {
        *out = F(u).offer;
        return F(u).offer_answer;
    };
    // Logged only: match_state and the offer stay until the test changes them.
    t.answer_match = [](void* u, int32_t a) { L(u, "answer_match(" + I(a) + ")"); };
    t.automatch_message = [](void* u) { return S(F(u).automatch_text); };
    return t;
}

// Record builders.
inline NetplayMember fake_member(int32_t slot, const char* name, const char* account = "", bool self = false) {
    // Fields not set here stay zero. In all three builders, snprintf cuts text that is too long
    // for its array and keeps the terminator.
    NetplayMember m{};
    m.slot = slot;
    snprintf(m.name, sizeof m.name, "%s", name);
    snprintf(m.account_id, sizeof m.account_id, "%s", account);
    m.is_self = self ? 1 : 0;
    m.latency_ms = -1;
    return m;
}
inline NetplayLobbyInfo fake_lobby(const char* id, const char* name, int32_t players = 1, int32_t max = 2) {
    NetplayLobbyInfo l{};
    snprintf(l.id, sizeof l.id, "%s", id);
    snprintf(l.name, sizeof l.name, "%s", name);
    l.players = players;
    l.max_players = max;
    // Set explicitly, because the zeroed record would otherwise report a latency of 0.
    l.latency_ms = -1;
    return l;
}
inline NetplayChatMessage fake_chat(uint32_t serial, const char* sender, const char* text, const char* account = "",
                                    bool self = false) {
    NetplayChatMessage c{};
    c.serial = serial;
    snprintf(c.sender, sizeof c.sender, "%s", sender);
    snprintf(c.text, sizeof c.text, "%s", text);
    snprintf(c.sender_account, sizeof c.sender_account, "%s", account);
    // Derived from the serial, so serial 7 becomes "m7". Messages need distinct serials for a
    // report to tell them apart.
    snprintf(c.message_id, sizeof c.message_id, "m%u", serial);
    c.is_self = self ? 1 : 0;
    return c;
}
