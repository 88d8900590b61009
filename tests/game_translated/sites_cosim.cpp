// The game layer on translated code: a cartridge that holds, at the game's
// own banks and addresses, the reads the layer's pc-keyed hook sites expect,
// an immediate instruction at every override site, and the code after which
// the layer moves the game on itself (tests/game_translated/make_sites_rom.cpp),
// translated by the generator with the game's own input file, runs with the
// layer installed on the translated code and on the interpreter, each
// machine alone in a process of its own so that neither is served from the
// layer's records of the other, their records compared a frame apart.
// Both machines must stay equal, and every read site and
// every immediate site must be asked as often on the one as on the other: a
// site keyed on the program counter that saw the instruction's own address
// on one engine and the next one's on the other would count (and act) on
// only one of them. The step hook's calls and the dispatch override's
// transfers replace code natively, which the interpreter never offers the
// layer: they are taken on the translated code alone, each from the state
// that makes the layer take it, and counted.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/harness.h"
#include "diagnostics/state_hash.h"
#include "game/gate.h"
#include "game/layer.h"
#include "game/options.h"
#include "game/site_counts.h"
#include "game/slots.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "game/view/widen.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/cpu.h"
#include "runtime/interp.h"
#include "runtime/game_interface.h"
#include "runtime/wide_view.h"
#include "tests/game/fixture.h"
#include "tests/game/view_world.h"
#include "tests/game_translated/translated_machine.h"

namespace {

constexpr uint64_t kFrames = 10000;

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The immediate sites of the game's input file, as bank << 16 | address.
std::set<uint32_t> override_sites() {
    std::set<uint32_t> sites;
    std::ifstream in(std::string(KESTRUN_SOURCE_DIR) + "/game/vellora.input");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, place;
        if (!(words >> word >> place) || word != "override") continue;
        const size_t colon = place.find(':');
        if (colon == std::string::npos) continue;
        sites.insert(uint32_t(std::stoul(place.substr(0, colon), nullptr, 16) << 16 |
                              std::stoul(place.substr(colon + 1), nullptr, 16)));
    }
    return sites;
}

// What each machine's hooks did, attributed by the context the runtime
// passed: the layer's own site counts moved during that call.
struct Tally {
    GBContext* ctx[2] = {};
    uint64_t sites[2][kVelloraSiteCount] = {};
    std::map<uint32_t, uint64_t> immediates[2];
    // Each listed site's answers in the order given, folded (FNV-1a), and
    // how many of them differed from the ROM's byte.
    std::map<uint32_t, uint64_t> answers[2];
    std::map<uint32_t, uint64_t> changed[2];
    // Every listed ask in the order asked: site, immediate and answer, folded.
    uint64_t asked[2] = {0xCBF29CE484222325ull, 0xCBF29CE484222325ull};
    std::set<uint32_t> listed;
    GBReadTap tap = nullptr;
    GBReadOverride read_override = nullptr;
    GBImmOverrideHook imm = nullptr;

    int which(const GBContext* c) const { return c == ctx[0] ? 0 : 1; }
    void moved(const GBContext* c, const uint64_t (&before)[kVelloraSiteCount]) {
        const uint64_t* now = vellora_site_counts();
        uint64_t* mine = sites[which(c)];
        for (int i = 0; i < kVelloraSiteCount; ++i) mine[i] += now[i] - before[i];
    }
};
Tally s_tally;
// A site whose answer machine b alone gets changed (0: none).
uint32_t s_tampered = 0;
// Layer actions made to read the other machine, for machine a alone.
enum class Sabotage {
    none,
    // The router asked through machine b's context.
    other_context,
    // The router's answer taken from a record the layer keeps for the
    // process, which machine b's asks wrote (the ROM's byte while empty).
    other_record,
};
Sabotage s_sabotage = Sabotage::none;
std::map<uint32_t, uint8_t> s_last_answer;

uint64_t fold(uint64_t hash, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) hash = (hash ^ uint8_t(value >> (8 * i))) * 0x100000001B3ull;
    return hash;
}

void counted_tap(GBContext* ctx, uint16_t address) {
    uint64_t before[kVelloraSiteCount];
    std::memcpy(before, vellora_site_counts(), sizeof before);
    s_tally.tap(ctx, address);
    s_tally.moved(ctx, before);
}

uint8_t counted_override(GBContext* ctx, uint16_t address, uint8_t value) {
    uint64_t before[kVelloraSiteCount];
    std::memcpy(before, vellora_site_counts(), sizeof before);
    const uint8_t answer = s_tally.read_override(ctx, address, value);
    s_tally.moved(ctx, before);
    return answer;
}

// The interpreter asks about every LD r,n and ALU immediate; the translated
// code only at the listed sites, which are the ones compared.
uint8_t counted_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate) {
    const uint32_t key = uint32_t(bank) << 16 | address;
    // The script positions are counted by the router at the script dispatch.
    uint64_t before[kVelloraSiteCount];
    std::memcpy(before, vellora_site_counts(), sizeof before);
    const bool sabotaged = s_tally.which(ctx) == 0 && s_tally.listed.count(key);
    GBContext* read = sabotaged && s_sabotage == Sabotage::other_context ? s_tally.ctx[1] : ctx;
    uint8_t answer = s_tally.imm(read, bank, address, immediate);
    s_tally.moved(ctx, before);
    if (s_sabotage == Sabotage::other_record) {
        if (!sabotaged) s_last_answer[key] = answer;
        else answer = s_last_answer.try_emplace(key, immediate).first->second;
    }
    if (key == s_tampered && s_tally.which(ctx) == 1) answer ^= 0x01;
    if (s_tally.listed.count(key)) {
        const int m = s_tally.which(ctx);
        ++s_tally.immediates[m][key];
        auto [at, fresh] = s_tally.answers[m].try_emplace(key, 0xCBF29CE484222325ull);
        at->second = (at->second ^ answer) * 0x100000001B3ull;
        if (answer != immediate) ++s_tally.changed[m][key];
        s_tally.asked[m] = fold(s_tally.asked[m], uint64_t(key) << 16 | uint64_t(immediate) << 8 | answer, 5);
    }
    return answer;
}


// ---- The two machines apart ----
// The layer keeps its records in the process. Side by side in one process
// both machines would be served from the one record, and an action that
// read the other machine, equal to its own in lockstep, would go unseen.
// So each machine runs in a process of its own, forked from the same
// state: each has the layer's whole state to itself, made ready for it
// last, while the other machine waits at its start. Each records, a frame
// apart, its state hash, the listed asks with their answers and the read
// sites' counts; the records are compared checkpoint by checkpoint.

constexpr uint32_t kStride = 70224;  // one frame between checkpoints

struct Checkpoint {
    uint64_t hash;
    uint64_t sub[GB_COSIM_SUBHASH_COUNT];
    uint64_t asked;
    uint64_t sites;
    uint16_t pc;
    bool operator==(const Checkpoint&) const = default;
};

struct Record {
    std::vector<Checkpoint> checkpoints;
    uint64_t frames = 0;
    uint64_t sites[kVelloraSiteCount] = {};
    std::map<uint32_t, uint64_t> immediates, answers, changed;
    int slot_count = 0;
    int hooked = 0;  // the read tap 1, the read override 2, the router 4, installed
    std::string handoffs;
    // The machine's bytes at every audit: each region its size, then its bytes.
    std::vector<std::string> audits;
};

constexpr const char* kRegions[] = {"registers", "WRAM", "VRAM", "OAM", "HRAM", "I/O", "extended WRAM", "cartridge RAM"};

struct Bytes {
    std::string s;
    size_t at = 0;
    bool ok = true;

    template <class T>
    void put(const T& v) {
        s.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void put(const std::string& v) {
        put(uint64_t(v.size()));
        s += v;
    }
    void put(const std::map<uint32_t, uint64_t>& v) {
        put(uint64_t(v.size()));
        for (const auto& [k, n] : v) {
            put(k);
            put(n);
        }
    }
    template <class T>
    void get(T& v) {
        if (at + sizeof v > s.size()) {
            ok = false;
            return;
        }
        std::memcpy(&v, s.data() + at, sizeof v);
        at += sizeof v;
    }
    void get(std::string& v) {
        uint64_t n = 0;
        get(n);
        if (!ok || n > s.size() - at) {
            ok = false;
            return;
        }
        v.assign(s, at, n);
        at += n;
    }
    void get(std::map<uint32_t, uint64_t>& v) {
        uint64_t n = 0;
        get(n);
        for (uint64_t i = 0; i < n && ok; ++i) {
            uint32_t k = 0;
            uint64_t c = 0;
            get(k);
            get(c);
            v[k] = c;
        }
    }
};

std::string image(const GBContext* c) {
    Bytes out;
    const uint16_t regs[] = {c->a,  c->b,  c->c,   c->d,      c->e,       c->h,     c->l,     c->f_z,
                             c->f_n, c->f_h, c->f_c, c->sp, c->pc, c->ime,   c->halted, c->rom_bank};
    const std::pair<const void*, size_t> regions[] = {
        {regs, sizeof regs},       {c->wram, 0x8000},          {c->vram, 0x4000},     {c->oam, 160},
        {c->hram, 127},            {c->io, 129},               {c->wram_ext, c->wram_ext_size},
        {c->eram, size_t(c->eram_size)}};
    for (const auto& [at, size] : regions) out.put(std::string(at ? static_cast<const char*>(at) : "", at ? size : 0));
    return out.s;
}

// Where two machines' images first differ, or "".
std::string image_difference(const std::string& x, const std::string& y) {
    Bytes a{x}, b{y};
    for (const char* name : kRegions) {
        std::string ra, rb;
        a.get(ra);
        b.get(rb);
        if (!a.ok || !b.ok) return "unreadable image";
        if (ra.size() != rb.size())
            return std::string(name) + ": " + std::to_string(ra.size()) + " bytes against " + std::to_string(rb.size());
        const auto [pa, pb] = std::mismatch(ra.begin(), ra.end(), rb.begin());
        if (pa != ra.end()) {
            char at[96];
            std::snprintf(at, sizeof at, "%s byte %zu: %02X against %02X", name, size_t(pa - ra.begin()),
                          uint8_t(*pa), uint8_t(*pb));
            return at;
        }
    }
    return "";
}

std::string serialise(const Record& r) {
    Bytes out;
    out.put(uint64_t(r.checkpoints.size()));
    for (const Checkpoint& c : r.checkpoints) out.put(c);
    out.put(r.frames);
    out.put(r.sites);
    out.put(r.immediates);
    out.put(r.answers);
    out.put(r.changed);
    out.put(r.slot_count);
    out.put(r.hooked);
    out.put(r.handoffs);
    out.put(uint64_t(r.audits.size()));
    for (const std::string& a : r.audits) out.put(a);
    return out.s;
}

bool deserialise(std::string bytes, Record& r) {
    Bytes in{std::move(bytes)};
    uint64_t n = 0;
    in.get(n);
    for (uint64_t i = 0; i < n && in.ok; ++i) {
        Checkpoint c{};
        in.get(c);
        r.checkpoints.push_back(c);
    }
    in.get(r.frames);
    in.get(r.sites);
    in.get(r.immediates);
    in.get(r.answers);
    in.get(r.changed);
    in.get(r.slot_count);
    in.get(r.hooked);
    in.get(r.handoffs);
    in.get(n);
    for (uint64_t i = 0; i < n && in.ok; ++i) {
        std::string a;
        in.get(a);
        r.audits.push_back(std::move(a));
    }
    return in.ok && in.at == in.s.size();
}

inline bool reached(uint32_t cycles, uint32_t threshold) { return int32_t(cycles - threshold) >= 0; }

// Machine m (0 on the translated code, 1 on the interpreter) run alone for
// `frames` frames, the layer made ready for the other machine and then for
// it, as the program makes it ready for the context it runs.
Record run_alone(GBContext* self, GBContext* other, int m, uint64_t frames, uint64_t audit_interval) {
    s_tally = Tally{};
    s_tally.ctx[m] = self;
    s_tally.ctx[1 - m] = other;
    s_tally.listed = override_sites();
    gamefix::attach_game(other);
    gamefix::attach_game(self);
    s_tally.tap = self->hooks.read_tap;
    s_tally.read_override = self->hooks.read_override;
    s_tally.imm = self->hooks.imm_override;
    const int hooked = (s_tally.tap ? 1 : 0) | (s_tally.read_override ? 2 : 0) | (s_tally.imm ? 4 : 0);
    if (s_tally.tap) self->hooks.read_tap = counted_tap;
    if (s_tally.read_override) self->hooks.read_override = counted_override;
    if (s_tally.imm) self->hooks.imm_override = counted_imm;
    self->run.instruction_count = self->run.instruction_limit = 0;
    gbrt_set_interp_fallback_logging(0);

    Record r;
    uint32_t threshold = gb_now(self) + kStride;
    // A machine that stops making frames ends its record early.
    for (uint64_t cp = 0; r.frames < frames && cp < 4 * frames + 16; ++cp, threshold += kStride) {
        while (!reached(gb_now(self), threshold) && r.frames < frames) {
            gb_debug_step(self, m);
            if (self->frame_done) {
                ++r.frames;
                gb_reset_frame(self);
            }
        }
        if (r.frames >= frames) break;
        Checkpoint c{};
        GBCosimStateHash sub;
        c.hash = gb_cosim_state_hash(self, &sub);
        std::memcpy(c.sub, sub.sub, sizeof c.sub);
        c.asked = s_tally.asked[m];
        c.sites = 0xCBF29CE484222325ull;
        for (uint64_t n : s_tally.sites[m]) c.sites = fold(c.sites, n, 8);
        c.pc = self->pc;
        r.checkpoints.push_back(c);
        if (audit_interval && cp % audit_interval == 0) r.audits.push_back(image(self));
    }
    std::memcpy(r.sites, s_tally.sites[m], sizeof r.sites);
    r.immediates = s_tally.immediates[m];
    r.answers = s_tally.answers[m];
    r.changed = s_tally.changed[m];
    r.slot_count = vellora_slot_count(self);
    r.hooked = hooked;
    r.handoffs = translated::Machine::handoffs(self);
    return r;
}

struct Apart {
    Record record[2];
    bool matched = false;
    uint64_t frames = 0;
    std::string message;
};

// Where the two records first part, or "".
std::string record_difference(const Record& x, const Record& y) {
    const size_t n = std::min(x.checkpoints.size(), y.checkpoints.size());
    for (size_t i = 0; i < n; ++i) {
        const Checkpoint& a = x.checkpoints[i];
        const Checkpoint& b = y.checkpoints[i];
        if (a == b) continue;
        std::string what = "checkpoint " + std::to_string(i) + ": ";
        if (a.hash != b.hash) {
            int sub = 0;
            while (sub < GB_COSIM_SUBHASH_COUNT - 1 && a.sub[sub] == b.sub[sub]) ++sub;
            return what + "the machines' state, subsystem '" + gb_cosim_subhash_name(sub) + "'";
        }
        if (a.asked != b.asked) return what + "the listed sites' asks or the router's answers";
        if (a.sites != b.sites) return what + "the read sites' counts";
        return what + "the program counter";
    }
    if (x.frames != y.frames || x.checkpoints.size() != y.checkpoints.size())
        return "frames " + std::to_string(x.frames) + " against " + std::to_string(y.frames);
    if (x.audits.size() != y.audits.size()) return "audits " + std::to_string(x.audits.size()) + " against " + std::to_string(y.audits.size());
    for (size_t i = 0; i < x.audits.size(); ++i) {
        const std::string d = image_difference(x.audits[i], y.audits[i]);
        if (!d.empty()) return "audit " + std::to_string(i) + ", hashes alike: " + d;
    }
    return "";
}

// The translated machine a and the interpreter machine b, each alone in
// its own process from this one's state, for `frames` frames.
Apart run_apart(GBContext* a, GBContext* b, uint64_t frames, uint64_t audit_interval = 0) {
    Apart out;
    GBContext* ctx[2] = {a, b};
    pid_t pid[2] = {-1, -1};
    int fd[2] = {-1, -1};
    const pid_t parent = ::getpid();
    std::fflush(nullptr);
    for (int m = 0; m < 2; ++m) {
        // Unnamed once opened: nothing is left behind, whatever ends the run.
        char name[] = "/tmp/kestrun_cosim_XXXXXX";
        fd[m] = ::mkstemp(name);
        if (fd[m] < 0) {
            out.message = "no record file";
            break;
        }
        ::unlink(name);
        pid[m] = ::fork();
        if (pid[m] == 0) {
            // A test killed on its time limit takes its machines with it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(4);
            const std::string bytes = serialise(run_alone(ctx[m], ctx[1 - m], m, frames, audit_interval));
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd[m], bytes.data() + done, bytes.size() - done);
                if (n <= 0) ::_exit(2);
                done += size_t(n);
            }
            ::_exit(0);
        }
    }
    bool whole = out.message.empty();
    for (int m = 0; m < 2; ++m) {
        int status = -1;
        if (pid[m] > 0)
            while (::waitpid(pid[m], &status, 0) < 0 && errno == EINTR) {
            }
        if (pid[m] <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            if (whole) out.message = "machine " + std::to_string(m) + "'s run ended " + std::to_string(status);
            whole = false;
        }
        if (fd[m] < 0) continue;
        std::string bytes;
        char chunk[65536];
        ssize_t n = 0;
        for (off_t at = 0; (n = ::pread(fd[m], chunk, sizeof chunk, at)) > 0; at += n) bytes.append(chunk, size_t(n));
        if (whole && (n < 0 || !deserialise(std::move(bytes), out.record[m]))) {
            out.message = "machine " + std::to_string(m) + "'s record unreadable";
            whole = false;
        }
        ::close(fd[m]);
    }
    if (!whole) return out;
    out.frames = std::min(out.record[0].frames, out.record[1].frames);
    out.message = record_difference(out.record[0], out.record[1]);
    out.matched = out.message.empty();
    if (out.matched) out.message = "matched";
    // The tallies the assertions read, one machine each.
    for (int m = 0; m < 2; ++m) {
        std::memcpy(s_tally.sites[m], out.record[m].sites, sizeof s_tally.sites[m]);
        s_tally.immediates[m] = out.record[m].immediates;
        s_tally.answers[m] = out.record[m].answers;
        s_tally.changed[m] = out.record[m].changed;
    }
    return out;
}

// The transfers of the form button, the flier's and charger's form routines
// and the stubs beyond 0xC374 and the slots', each taken once on the
// translated code alone.
void take_added_transfers(translated::Machine& m) {
    using translated::kHer;
    // The climber's button, her control from her own pad read in the
    // movement pass: the game's transformation 0x06:0x4015 called.
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    m.wram(0xCB1B) = 0x1F;
    m.wram(0xCB72) = 0;
    vellora_transform_request(1);
    EXPECT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
    EXPECT_TRUE(m.call(0x01, 0x1E10, kHer, 3));
    EXPECT_TRUE(m.call(0x01, 0x130B, kHer, 3));
    EXPECT_EQ(m.wram(0xCFF8), 0x5A);
    // Her form routines at her stub, Right held.
    struct Form {
        uint8_t form;
        uint16_t routine;
        uint32_t speed;
    };
    for (const Form f : {Form{3, 0x751F, 0}, Form{3, 0x6D3A, 0x100}, Form{2, 0x5F1E, 0}}) {
        m.wram(0xCB72) = f.form;
        m.routine(0, 0x0D, f.routine);
        for (int k = 0; k < 3; ++k) m.slot(0, 65 + k) = uint8_t(f.speed >> (8 * k));
        m.slot(0, 49) = 1;
        m.pad(translated::kRight, 0);
        EXPECT_TRUE(m.call(0x0D, uint16_t(kHer + 26), kHer, 3)) << std::hex << f.routine;
    }
    m.pad(0, 0);
    m.wram(0xCB72) = 0;
    // The fixed stubs and their echoes, a list node's stub and its echo.
    struct Stub {
        uint16_t at, held;
        uint8_t svbk;
    };
    for (const Stub st : {Stub{0xC385, 0xC385, 1}, Stub{0xFFA1, 0xFFA1, 1}, Stub{0xFFA3, 0xFFA3, 1},
                          Stub{0xE374, 0xC374, 1}, Stub{0xE385, 0xC385, 1}, Stub{0xDD42, 0xDD42, 7},
                          Stub{0xFD42, 0xDD42, 7}}) {
        gb_write8(m.ctx, 0xFF70, st.svbk);
        gb_write8(m.ctx, st.held, 0xC3);
        gb_write8(m.ctx, uint16_t(st.held + 1), uint8_t(translated::kReturnSpot));
        gb_write8(m.ctx, uint16_t(st.held + 2), uint8_t(translated::kReturnSpot >> 8));
        m.ctx->sp = 0xCFF0;
        EXPECT_TRUE(m.run(0x01, st.at, st.svbk)) << std::hex << st.at;
    }
}

TEST(TranslatedLayer, every_listed_site_fires_on_translated_code_alike_where_the_interpreter_can_tell) {
    const std::vector<uint8_t> rom = read_file(KESTRUN_SITES_ROM);
    ASSERT_FALSE(rom.empty()) << KESTRUN_SITES_ROM;
    ASSERT_TRUE(vellora_rom_is_game(rom.data(), rom.size()));
    ASSERT_EQ(vellora_build_is_game(), 1) << "the generator's own gate refused the image";

    gamefix::StateDir state;
    vellora_set_expanded_view(1);
    GBContext* a = gamefix::game_context(rom);
    GBContext* b = gamefix::game_context(rom);
    s_tally = Tally{};
    s_tally.listed = override_sites();
    ASSERT_EQ(s_tally.listed.size(), 149u);

    const Apart result = run_apart(a, b, kFrames, 1000);
    EXPECT_TRUE(result.matched) << result.message;
    EXPECT_EQ(result.frames, kFrames);
    EXPECT_EQ(result.record[0].checkpoints.size(), result.record[1].checkpoints.size());
    EXPECT_EQ(result.record[0].audits.size(), 10u);
    for (const Record& r : result.record) EXPECT_EQ(r.hooked, 7) << "the read tap, the read override, the router";

    // The extended slots took the game's table to its full size.
    EXPECT_EQ(result.record[0].slot_count, 157);
    EXPECT_EQ(result.record[1].slot_count, 157);

    // The loop leaves out the read at 0x13:0x4481: the slot module's
    // dispatch at 0x4484 follows it, which the co-simulation's interpreter
    // side never offers to the layer. It is read on the translated code below.
    std::set<std::string> fired;
    for (int i = 0; i < kVelloraSiteCount; ++i) {
        SCOPED_TRACE(vellora_site_name(i));
        EXPECT_EQ(s_tally.sites[0][i], s_tally.sites[1][i]);
        if (i != kSiteExtraDraw) {
            EXPECT_GE(s_tally.sites[0][i], kFrames);
        }
        if (s_tally.sites[0][i]) fired.insert(std::string("read ") + vellora_site_name(i));
    }
    // Every immediate site the loop reaches, asked alike and answered alike.
    EXPECT_EQ(s_tally.immediates[0], s_tally.immediates[1]);
    EXPECT_EQ(s_tally.answers[0], s_tally.answers[1]);
    EXPECT_EQ(s_tally.changed[0], s_tally.changed[1]);
    size_t answered_otherwise = 0;
    for (const auto& [site, n] : s_tally.changed[0]) answered_otherwise += n ? 1 : 0;
    std::printf("immediate sites answered otherwise than the ROM in the co-simulation: %zu\n", answered_otherwise);
    EXPECT_EQ(result.record[0].handoffs, "") << "the translated engine";
    for (const auto& [site, n] : s_tally.immediates[0]) {
        char name[32];
        std::snprintf(name, sizeof name, "immediate %02X:%04X", site >> 16, site & 0xFFFF);
        if (n) fired.insert(name);
    }
    // All but 0x09:0x495A and 0x09:0x499D, after which the slot module takes
    // the spawn points natively.
    EXPECT_EQ(s_tally.immediates[0].size(), 147u);

    gb_context_destroy(a);
    gb_context_destroy(b);

    // ---- The rest on the translated code alone ----
    translated::Machine m(
        "expanded_view=1\nreduce_input_lag=1\nsmooth_moves=1\nsmooth_forms=1\nwhip_moving=2\neasy_dance=1\n"
        "transform_invincible=1\ntransform_buttons=1\n");
    const uint64_t* t = vellora_transfer_counts();
    using translated::kHer;

    // The spawn points of bank 9: the game skips the spawn with fewer than
    // eight free slots, and always after the second site.
    const uint16_t free_head = m.hram16(0xFFB3);
    m.wram16(0xC01F, 0);
    m.hram16(0xFFB3, 0);
    EXPECT_TRUE(m.call(0x09, 0x495A));
    m.hram16(0xFFB3, free_head);
    EXPECT_TRUE(m.call(0x09, 0x499D));

    // An extra slot alive: the repair leaves the code at 0x0C4D, where the
    // object loop runs it through its stub; the extra-draw read registers it.
    m.slot(40, 0) = 0x00;
    m.routine(40, 0x05, 0x4200);
    m.clear_notes();
    EXPECT_TRUE(m.call(0x01, 0x0C4B));
    EXPECT_EQ(m.notes(), std::vector<uint16_t>{slot_address(40)});
    EXPECT_TRUE(m.call(0x13, 0x4481, 0, 7));
    m.slot(40, 0) = 0xFF;

    // The invincibility after a dance, skipped to 0x06:0x7265 for the
    // heroine: the words the game leaves under it, then back here.
    m.wram16(0xCA13, translated::kReturnSpot);
    m.ctx->sp = 0xCFF0;
    for (uint16_t w : {uint16_t(0x0E00), translated::kReturnSpot, uint16_t(0x407F), uint16_t(0x1A5B)})
        gb_push16(m.ctx, w);
    EXPECT_TRUE(m.run(0x06, 0x72D2));
    EXPECT_EQ(m.wram(0xCB56), 1);

    // The crawler's routine at her stub moves her on at 0x13:0x4BE5.
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    m.routine(0, 0x13, 0x4CA0);
    m.wram(0xCB72) = 4;  // the crawler
    m.pad(translated::kLeft, 0);
    m.ctx->sp = 0xCFF0;
    gb_push16(m.ctx, translated::kReturnSpot);
    m.ctx->b = uint8_t(kHer >> 8);
    m.ctx->c = uint8_t(kHer);
    EXPECT_TRUE(m.run(0x13, uint16_t(kHer + 26), 3));
    m.wram(0xCB72) = 0;
    m.pad(0, 0);

    // Her new routine run early from the object loop's step: through the
    // step hook at 0x1386, the stub, and the unwinding at its return.
    m.routine(0, 0x05, 0x4000);
    EXPECT_TRUE(m.call(0x01, 0x130B, kHer, 3));  // the frame site notes her routine
    m.slot16(0, 27, 0x4200);
    m.clear_notes();
    EXPECT_TRUE(m.call(0x01, 0x1370, kHer, 3));
    EXPECT_EQ(m.notes(), std::vector<uint16_t>{kHer});

    // The heal from its button: the frame site leaves the code at 0x130D,
    // the step hook calls 0x0E:0x4421, its frame is unwound on return.
    m.wram(0xCB1B) = 0x01;  // the heal learned
    m.wram16(0xCA7D, 10);   // ten gems
    m.wram(0xCA80) = 1;
    m.wram(0xCA82) = 2;
    vellora_transform_request(6);
    EXPECT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
    EXPECT_TRUE(m.call(0x01, 0x1E00, kHer, 3));  // she has control: the game reads the pad in her code
    EXPECT_TRUE(m.call(0x01, 0x130B, 0, 3));
    EXPECT_EQ(m.wram(0xCFFA), 0x5A);

    // The stubs the game keeps in work RAM, and its OAM-DMA routine in HRAM.
    m.wram(0xC374) = 0xC3;
    m.wram16(0xC375, translated::kReturnSpot);
    m.ctx->sp = 0xCFF0;
    EXPECT_TRUE(m.run(0x01, 0xC374));
    const uint8_t dma[] = {0x3E, 0xD7, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    for (size_t i = 0; i < sizeof dma; ++i) m.hram(uint16_t(0xFF80 + i)) = dma[i];
    EXPECT_TRUE(m.call(0x01, 0xFF80));

    // In a widened room: the spawner's sectors outside the game's block,
    // handed to it at its return point 0x1143 one per return, and an object
    // released outside the game's window keeps its graphics copy skipped.
    translated::widen_world(m);
    ASSERT_TRUE(vellora_view_installed(m.ctx));
    EXPECT_TRUE(m.call(0x01, 0x1118, 0xD000));
    EXPECT_GT(view::widen_state().fill_count, 0);
    m.wram(0xC39A) = 0x60;
    m.wram(0xC39B) = 0x07;
    m.clear_notes();
    EXPECT_TRUE(m.call(0x01, 0x1143));
    EXPECT_EQ(int(m.notes().size()), view::widen_state().fill_count);
    m.slot16(4, 52, 1400);
    m.slot16(4, 55, 420);
    m.slot16(4, 2, 0x5200);  // a routine of bank 0x26 that loads its own tiles
    m.slot(4, 4) = 0x26;
    m.ctx->sp = 0xCFF0;
    for (uint16_t w : {slot_address(4), translated::kReturnSpot, uint16_t(0x1A00)}) gb_push16(m.ctx, w);
    EXPECT_TRUE(m.run(0x06, 0x1AE8, 3));
    EXPECT_EQ(m.ctx->rom_bank, 0x1A);
    m.ctx->custom.width = m.ctx->custom.height = 0;

    take_added_transfers(m);

    for (int i = 0; i < kVelloraTransferCount; ++i) {
        SCOPED_TRACE(vellora_transfer_name(i));
        EXPECT_GT(t[i], 0u);
        if (t[i]) fired.insert(std::string("transfer ") + vellora_transfer_name(i));
    }
    if (vellora_site_counts()[kSiteExtraDraw]) fired.insert(std::string("read ") + vellora_site_name(kSiteExtraDraw));
    for (const translated::Ask& k : translated::asks()) {
        char name[32];
        std::snprintf(name, sizeof name, "immediate %02X:%04X", k.bank, k.address);
        if (s_tally.listed.count(uint32_t(k.bank) << 16 | k.address)) fired.insert(name);
    }

    // Every listed site: the read sites, the override lines, the transfers.
    std::vector<std::string> listed;
    for (int i = 0; i < kVelloraSiteCount; ++i) listed.push_back(std::string("read ") + vellora_site_name(i));
    for (uint32_t site : s_tally.listed) {
        char name[32];
        std::snprintf(name, sizeof name, "immediate %02X:%04X", site >> 16, site & 0xFFFF);
        listed.push_back(name);
    }
    for (int i = 0; i < kVelloraTransferCount; ++i)
        listed.push_back(std::string("transfer ") + vellora_transfer_name(i));
    size_t n = 0;
    std::string missing;
    for (const std::string& site : listed) {
        if (fired.count(site)) ++n;
        else missing += " [" + site + "]";
    }
    std::printf("game-layer sites fired on translated code: %zu of %zu\n", n, listed.size());
    EXPECT_EQ(n, listed.size()) << "not fired:" << missing;
}

}  // namespace

namespace {

// Each machine has the layer's whole state to itself in its own process;
// what the comparison reads is kept apart by the context the runtime
// passes: the asks, their answers, the read sites' counts and the machines'
// state. One site answered otherwise on one machine alone is seen, and so
// is a layer action that serves one machine from the other's state.
struct TwoMachines {
    std::vector<uint8_t> rom = read_file(KESTRUN_SITES_ROM);
    gamefix::StateDir state;
    GBContext* a = nullptr;
    GBContext* b = nullptr;

    TwoMachines() {
        EXPECT_FALSE(rom.empty());
        vellora_set_expanded_view(1);
        a = gamefix::game_context(rom);
        b = gamefix::game_context(rom);
        s_tally = Tally{};
        s_tally.listed = override_sites();
    }
    ~TwoMachines() {
        s_tampered = 0;
        s_sabotage = Sabotage::none;
        gb_context_destroy(a);
        gb_context_destroy(b);
    }
};

TEST(TranslatedLayer, one_engine_answered_otherwise_at_one_site_is_told_apart) {
    TwoMachines two;
    s_tampered = 0x001CB6;  // the colour choice, asked every pass of the loop
    const Apart result = run_apart(two.a, two.b, 30);
    EXPECT_FALSE(result.matched);
    EXPECT_EQ(result.record[0].frames, 30u);
    EXPECT_EQ(result.record[1].frames, 30u);
    EXPECT_GT(s_tally.immediates[0][0x001CB6], 0u);
    EXPECT_EQ(s_tally.immediates[0], s_tally.immediates[1]) << "asked alike";
    EXPECT_NE(s_tally.answers[0], s_tally.answers[1]) << "answered otherwise on one engine";
    EXPECT_EQ(s_tally.answers[0].at(0x001CB6) == s_tally.answers[1].at(0x001CB6), false);
}

// The translated machine's router served from the interpreter machine:
// through its context, or from a record the layer keeps for the process
// that the interpreter machine's asks wrote. Side by side in lockstep the
// second is not seen (the other machine's last answer at a site is the one
// its own would be); apart, the other machine waits at its start and both
// part the records at the first checkpoint.
TEST(TranslatedLayer, a_layer_action_that_reads_the_other_machine_fails_the_comparison) {
    {
        TwoMachines two;
        const Apart honest = run_apart(two.a, two.b, 30);
        ASSERT_TRUE(honest.matched) << honest.message;
        ASSERT_FALSE(honest.record[0].checkpoints.empty());
        // The audits' comparison names the first byte that differs.
        EXPECT_EQ(image_difference(image(two.a), image(two.b)), "");
        two.b->wram[0x1234] ^= 0x40;
        EXPECT_EQ(image_difference(image(two.a), image(two.b)), "WRAM byte 4660: 00 against 40");
    }
    struct Case {
        Sabotage sabotage;
        const char* name;
    };
    for (const Case c : {Case{Sabotage::other_context, "through the other machine's context"},
                         Case{Sabotage::other_record, "from the other machine's record"}}) {
        SCOPED_TRACE(c.name);
        TwoMachines two;
        s_sabotage = c.sabotage;
        s_last_answer.clear();
        const Apart result = run_apart(two.a, two.b, 30);
        EXPECT_FALSE(result.matched);
        EXPECT_EQ(result.message.rfind("checkpoint 0: ", 0), 0u) << result.message;
        std::printf("a router reading %s: %s\n", c.name, result.message.c_str());
    }
}

}  // namespace
