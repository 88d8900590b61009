// A temporary state folder and asset folder, a scripted dialog, and a small
// stock "ROM" with a near copy that the enhancement patch turns into it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "host/host_dialog.h"
#include "host/host_paths.h"
#include "runtime/rom_select.h"
#include "host/sha256.h"
#include "tests/runtime/patch_encoder.h"

namespace romsel {

using patchtest::Bytes;

inline std::string make_temp_dir(const char* tag) {
    std::string templ = (std::filesystem::temp_directory_path() / (std::string("kestrun_") + tag + "_XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    return made ? std::string(made) + "/" : std::string();
}

inline void remove_tree(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string full = path + "/" + name;
            struct stat st;
            if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(full);
            else
                unlink(full.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

inline void write_text(const std::string& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& path) {
    Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

inline std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string sha_hex(const Bytes& b) {
    char hex[65];
    gb_sha256_hex(b.data(), b.size(), hex);
    return hex;
}

struct DialogCall {
    int kind;
    std::string title;
    std::string text;
};

struct Script {
    std::deque<std::string> answers;  // "" cancels
    std::vector<DialogCall> calls;
};

inline int script_answer(void* user, int kind, const char* title, const char* text, char* answer, size_t size) {
    Script* s = static_cast<Script*>(user);
    s->calls.push_back({kind, title ? title : "", text ? text : ""});
    if (kind != GB_HOST_DIALOG_OPEN_FILE) return 0;
    if (s->answers.empty()) return 0;
    std::string next = s->answers.front();
    s->answers.pop_front();
    if (next.empty()) return 0;
    snprintf(answer, size, "%s", next.c_str());
    return 1;
}

struct Output {
    std::string out, err;
};

class RomSelect : public ::testing::Test {
protected:
    std::string state, asset, elsewhere;
    Script script;
    Bytes stock, near;

    void SetUp() override {
        state = make_temp_dir("state");
        asset = make_temp_dir("asset");
        elsewhere = make_temp_dir("roms");
        ASSERT_FALSE(state.empty() || asset.empty() || elsewhere.empty());
        setenv("KESTRUN_STATE_DIR", state.c_str(), 1);
        setenv("KESTRUN_ASSET_DIR", asset.c_str(), 1);
        unsetenv("KESTRUN_DIALOG_SCRIPT");
        gb_host_paths_reset();
        gb_host_dialog_set_script(script_answer, &script);
        launcher_reset();
        launcher_init();

        for (int i = 0; i < 0x8000; ++i) stock.push_back((uint8_t)(i * 7 + (i >> 8)));
        near = stock;
        near[0x150] ^= 0xFF;
        near[0x7FFF] = 0x42;
    }

    void TearDown() override {
        gb_host_dialog_set_script(nullptr, nullptr);
        launcher_reset();
        remove_tree(state);
        remove_tree(asset);
        remove_tree(elsewhere);
        unsetenv("KESTRUN_STATE_DIR");
        unsetenv("KESTRUN_ASSET_DIR");
        gb_host_paths_reset();
    }

    // The enhancement patch from `from` to the stock image: mostly source
    // reads, literal bytes where the two differ.
    Bytes enhancement_patch(const Bytes& from) const {
        patchtest::Bps bps;
        size_t at = 0;
        while (at < stock.size()) {
            size_t same = at;
            while (same < stock.size() && same < from.size() && from[same] == stock[same]) ++same;
            if (same > at) {
                bps.source_read(same - at);
                at = same;
            } else {
                bps.target_read(Bytes(stock.begin() + at, stock.begin() + at + 1));
                ++at;
            }
        }
        return bps.build(from, stock.size(), stock);
    }

    void install_patch() { write_file(asset + "vellora.bps", enhancement_patch(near)); }

    void start_with_expected() { launcher_set_expected_sha256(sha_hex(stock).c_str()); }

    // One start of the game: a fresh module state, then the selection.
    const char* choose(Output* output = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const char* path = launcher_get_rom_path();
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        if (output) *output = {out, err};
        return path;
    }

    int warning_boxes() const {
        int n = 0;
        for (const DialogCall& c : script.calls) n += c.kind == GB_HOST_DIALOG_WARNING;
        return n;
    }
    int file_dialogs() const {
        int n = 0;
        for (const DialogCall& c : script.calls) n += c.kind == GB_HOST_DIALOG_OPEN_FILE;
        return n;
    }
};

}  // namespace romsel
