// Host paths: folder resolution from the environment and the executable,
// path building, the desktop trash, the relaunch, and the text utilities.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_paths.h"
#include "host/host_text.h"

namespace {

// Checks the path, trash, relaunch and text helpers by changing environment variables and
// comparing the results with files or strings the test built itself. The fixture gives its tests a
// fresh temporary folder and removes it afterwards. Resolved folders are remembered between calls,
// so a test that has already looked one up must call gb_host_paths_reset after changing a
// variable, or it sees the old answer. The HostText tests need no folder and run without the
// fixture. Two tests reach further: one writes to a second file system, and one starts this binary
// again.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
// existing.
bool exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string exe_folder() {
    char buf[1024];
    // readlink adds no terminator, so one byte of the buffer is held back for the zero written
    // below.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    buf[n] = 0;
    std::string s(buf);
    // Cuts after the last slash and keeps it: "/a/b/tests" gives "/a/b/", the same form the folder
    // lookups return.
    return s.substr(0, s.find_last_of('/') + 1);
}

class HostPaths : public ::testing::Test {
protected:
    std::string tmp;
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-paths-XXXXXX";
        // mkdtemp writes the chosen name over the X's, which is why the pattern is a local array.
        // If it fails, TearDown still runs, with tmp empty, and remove_tree then finds nothing to
        // open.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        tmp = pattern;
        // Values inherited from the shell would otherwise decide the results. The relaunch
        // variables are left alone on purpose of the last fixture test, whose second copy must
        // still find its marker after SetUp.
        for (const char* v : {"KESTRUN_STATE_DIR", "KESTRUN_ASSET_DIR", "APPIMAGE"}) ::unsetenv(v);
        gb_host_paths_reset();
    }
    void TearDown() override {
        for (const char* v : {"KESTRUN_STATE_DIR", "KESTRUN_ASSET_DIR", "APPIMAGE", "XDG_DATA_HOME"}) ::unsetenv(v);
        // Forgets folders that point into tmp, which is about to go, so that the next test in this
        // process does not get them.
        gb_host_paths_reset();
        remove_tree(tmp);
    }
    // Walks the tree with a stack instead of recursion. A folder enters dirs before the folders
    // found inside it, and files are unlinked on the way.
    static void remove_tree(const std::string& root) {
        std::vector<std::string> stack{root};
        std::vector<std::string> dirs;
        while (!stack.empty()) {
            std::string d = stack.back();
            stack.pop_back();
            dirs.push_back(d);
            if (DIR* dir = ::opendir(d.c_str())) {
                while (dirent* e = ::readdir(dir)) {
                    std::string name = e->d_name;
                    if (name == "." || name == "..") continue;
                    std::string p = d + "/" + name;
                    struct stat st{};
                    // lstat keeps a link to a folder from being followed: the link itself is
                    // unlinked and what it points to stays.
                    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) stack.push_back(p);
                    else ::unlink(p.c_str());
                }
                ::closedir(dir);
            }
        }
        // rmdir takes only empty folders, so the order is reversed: children go before their
        // parents.
        for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) ::rmdir(it->c_str());
    }
};

TEST_F(HostPaths, folders_follow_environment_then_executable) {
    struct Case {
        const char* name;
        const char* state_env;  // relative to tmp, or null
        const char* asset_env;
        const char* appimage;
        std::string state;  // expected; "@exe" = the executable's folder
        std::string asset;
    };
    // The rows fix the order of choice. The state folder comes from its variable, then from the
    // folder holding the AppImage, then from the executable's folder. The asset folder ignores
    // APPIMAGE and knows only its own variable and the executable.
    const Case cases[] = {
        {"state variable without separator", "saves", nullptr, nullptr, "@tmp/saves/", "@exe"},
        {"state variable with separator", "saves/", "assets", nullptr, "@tmp/saves/", "@tmp/assets/"},
        {"state variable wins over AppImage", "s", nullptr, "apps/Kestrun.AppImage", "@tmp/s/", "@exe"},
        {"AppImage folder", nullptr, nullptr, "apps/Kestrun.AppImage", "@tmp/apps/", "@exe"},
        {"executable folder", nullptr, nullptr, nullptr, "@exe", "@exe"},
    };
    auto expand = [&](const std::string& s) {
        if (s == "@exe") return exe_folder();
        // Drops the four characters of "@tmp" and puts the real folder there: "@tmp/saves/"
        // becomes tmp followed by "/saves/".
        if (s.rfind("@tmp", 0) == 0) return tmp + s.substr(4);
        return s;
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each row starts from no variables, or a value set by an earlier row would leak into the
        // rows that leave it null.
        for (const char* v : {"KESTRUN_STATE_DIR", "KESTRUN_ASSET_DIR", "APPIMAGE"}) ::unsetenv(v);
        if (tc.state_env) ::setenv("KESTRUN_STATE_DIR", (tmp + "/" + tc.state_env).c_str(), 1);
        if (tc.asset_env) ::setenv("KESTRUN_ASSET_DIR", (tmp + "/" + tc.asset_env).c_str(), 1);
        if (tc.appimage) ::setenv("APPIMAGE", (tmp + "/" + tc.appimage).c_str(), 1);
        gb_host_paths_reset();
        EXPECT_EQ(gb_host_state_dir(), expand(tc.state));
        EXPECT_EQ(gb_host_asset_dir(), expand(tc.asset));
    }
    // An empty variable counts as unset.
    ::setenv("KESTRUN_STATE_DIR", "", 1);
    // The last row already resolved the state folder, so without this reset the empty variable
    // would not be looked at.
    gb_host_paths_reset();
    EXPECT_EQ(gb_host_state_dir(), exe_folder());
}

TEST_F(HostPaths, folders_are_resolved_once_until_reset) {
    ::setenv("KESTRUN_STATE_DIR", (tmp + "/one").c_str(), 1);
    EXPECT_EQ(gb_host_state_dir(), tmp + "/one/");
    ::setenv("KESTRUN_STATE_DIR", (tmp + "/two").c_str(), 1);
    // The variable now says "two", yet the first answer stands until the reset below.
    EXPECT_EQ(gb_host_state_dir(), tmp + "/one/");
    gb_host_paths_reset();
    EXPECT_EQ(gb_host_state_dir(), tmp + "/two/");
}

TEST_F(HostPaths, state_and_asset_paths_join_and_cut) {
    ::setenv("KESTRUN_STATE_DIR", (tmp + "/st").c_str(), 1);
    ::setenv("KESTRUN_ASSET_DIR", (tmp + "/as").c_str(), 1);
    char buf[512];
    // Compares addresses, not text: the function returns the buffer it was given, so a call can be
    // used directly as an argument.
    EXPECT_EQ(gb_host_state_path("runtime_prefs.ini", buf, sizeof(buf)), buf);
    EXPECT_EQ(std::string(buf), tmp + "/st/runtime_prefs.ini");
    gb_host_asset_path("vellora.bps", buf, sizeof(buf));
    EXPECT_EQ(std::string(buf), tmp + "/as/vellora.bps");
    // A null name gives the folder alone, with its separator.
    gb_host_state_path(nullptr, buf, sizeof(buf));
    EXPECT_EQ(std::string(buf), tmp + "/st/");
    char small[8];
    gb_host_state_path("runtime_prefs.ini", small, sizeof(small));
    // Eight bytes hold seven characters and the terminator, so the path is cut to "/tmp/ke" and
    // still ends properly.
    EXPECT_EQ(std::string(small), (tmp + "/st/").substr(0, 7));
    // A null buffer is answered with null even though the size claims ten bytes.
    EXPECT_EQ(gb_host_state_path("x", nullptr, 10), nullptr);
    char untouched[4] = "abc";
    // With size zero not even a terminator may be written, so "abc" has to survive.
    gb_host_state_path("x", untouched, 0);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(HostPaths, persistent_path_uses_last_name_component) {
    ::setenv("KESTRUN_STATE_DIR", (tmp + "/st/../saves").c_str(), 1);
    struct Case {
        const char* name;
        const char* ext;
        std::string expected;
    };
    // Only the part after the last slash is used, and the extension is added, not exchanged:
    // "roms/Game.gbc" with ".rtc" gives "Game.gbc.rtc". A null or empty extension means ".sav",
    // and a null or empty name means "game". The expected paths also show "st/.." folded away from
    // the state folder.
    const Case cases[] = {
        {"roms/Game.gbc", ".rtc", "/saves/Game.gbc.rtc"},
        {"vellora", ".state3", "/saves/vellora.state3"},
        {"vellora", nullptr, "/saves/vellora.sav"},
        {"vellora", "", "/saves/vellora.sav"},
        {nullptr, ".rtc", "/saves/game.rtc"},
        {"", nullptr, "/saves/game.sav"},
        {"trailing/", nullptr, "/saves/trailing/.sav"},
    };
    for (const Case& tc : cases) {
        // The function takes no buffer size, so the caller must provide enough room for the whole
        // path.
        char out[512];
        sdl_get_persistent_path(out, tc.name, tc.ext);
        EXPECT_EQ(std::string(out), tmp + tc.expected) << (tc.name ? tc.name : "(null)");
    }
}

TEST(HostText, resolve_writable_path_is_lexical) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The text alone decides, so none of these paths has to exist. In "/x/../../y" the first ".."
    // cancels "x" and the second is dropped at the root, leaving "/y". A relative path keeps a
    // ".." that has nothing to cancel, so "a/../.." ends as "..". A final slash stays, as in
    // "dir/".
    const Case cases[] = {
        {"", ""},          {"a/b/../c", "a/c"},   {"./a//b/.", "a/b"},     {"/x/../../y", "/y"},
        {"../a", "../a"},  {"a/../..", ".."},     {"a/..", "."},           {"/", "/"},
        {"dir/", "dir/"},  {"/tmp/./k.sav", "/tmp/k.sav"},
    };
    for (const Case& tc : cases) EXPECT_EQ(resolve_writable_path(tc.in), tc.out) << tc.in;
    EXPECT_EQ(resolve_writable_path(nullptr), "");
}

TEST(HostText, env_flag_accepts_only_exact_words) {
    struct Case {
        const char* value;
        bool on;
    };
    // Words count only in all lower or all upper case, so "True" and "On" are off. Blanks are not
    // trimmed, so " 1" is off too.
    const Case cases[] = {{"1", true},     {"true", true},  {"TRUE", true}, {"yes", true},   {"YES", true},
                          {"on", true},    {"ON", true},    {"True", false}, {"2", false},   {" 1", false},
                          {"", false},     {"0", false},    {"On", false},   {"1 ", false}};
    for (const Case& tc : cases) {
        ::setenv("KESTRUN_TEST_FLAG", tc.value, 1);
        EXPECT_EQ(env_flag_enabled("KESTRUN_TEST_FLAG"), tc.on) << "'" << tc.value << "'";
    }
    ::unsetenv("KESTRUN_TEST_FLAG");
    EXPECT_FALSE(env_flag_enabled("KESTRUN_TEST_FLAG"));
    EXPECT_FALSE(env_flag_enabled(nullptr));
}

TEST(HostText, small_text_utilities) {
    char a[] = "  hello world \t\n";
    EXPECT_STREQ(trim_ascii(a), "hello world");
    char b[] = "   ";
    char* tb = trim_ascii(b);
    EXPECT_STREQ(tb, "");
    EXPECT_EQ(trim_ascii(nullptr), nullptr);

    // "keep" is a sentinel: it shows below whether a call left the buffer alone or wrote an empty
    // string.
    char out[1024] = "keep";
    dir_of("/usr/lib/x.so", out);
    EXPECT_STREQ(out, "/usr/lib/");
    std::strcpy(out, "keep");
    dir_of("nofolder", out);
    EXPECT_STREQ(out, "keep");
    dir_of("", out);
    EXPECT_STREQ(out, "keep");

    dir_with_sep("/data", out);
    EXPECT_STREQ(out, "/data/");
    dir_with_sep("/data/", out);
    EXPECT_STREQ(out, "/data/");
    // 1022 characters, a separator and a terminator make 1024 bytes, the size of out. A path of
    // this length is refused and the buffer keeps its old text.
    std::string long_path(1022, 'a');
    std::strcpy(out, "keep");
    dir_with_sep(long_path.c_str(), out);
    EXPECT_STREQ(out, "keep");

    EXPECT_TRUE(string_contains_case_insensitive("Xbox Wireless Controller", "xbox"));
    EXPECT_TRUE(string_contains_case_insensitive("DualSense", "SENSE"));
    EXPECT_FALSE(string_contains_case_insensitive("DualSense", "xbox"));
    EXPECT_FALSE(string_contains_case_insensitive("", "a"));
    // An empty search text matches nothing here, unlike strstr, where it matches everywhere.
    EXPECT_FALSE(string_contains_case_insensitive("a", ""));
    EXPECT_FALSE(string_contains_case_insensitive(nullptr, "a"));
}

TEST(HostText, widen_converts_utf8_and_refuses_bad_bytes) {
    char16_t* w = widen("A\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80");  // A, e-acute, em dash, emoji
    ASSERT_NE(w, nullptr);
    // The emoji is U+1F600, beyond 16 bits, so it takes a surrogate pair: 0x1F600 - 0x10000 =
    // 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. The
    // final zero checks the terminator.
    const char16_t expected[] = {u'A', 0x00E9, 0x2014, 0xD83D, 0xDE00, 0};
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) EXPECT_EQ(w[i], expected[i]) << i;
    // The result belongs to the caller and is released with free, not delete.
    std::free(w);
    // In turn: a lead byte without its continuation, a byte UTF-8 never uses, an overlong form of
    // zero, and an encoded surrogate. One bad sequence refuses the whole string.
    for (const char* bad : {"\xC3", "\xFF", "\xC0\x80", "\xED\xA0\x80"}) EXPECT_EQ(widen(bad), nullptr);
    EXPECT_EQ(widen(nullptr), nullptr);
}

TEST_F(HostPaths, trash_moves_file_with_info_and_unique_names) {
    ::setenv("XDG_DATA_HOME", (tmp + "/data").c_str(), 1);
    std::string victim = tmp + "/My Preset.slangp";
    // The second round trashes a new file under the same name, which must not overwrite the first
    // and so gets the suffix ".2".
    for (int round = 1; round <= 2; ++round) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the file is moved.
        std::ofstream(victim) << "preset " << round;
        ASSERT_TRUE(gb_host_trash(victim.c_str()));
        EXPECT_FALSE(exists(victim));
    }
    std::string files = tmp + "/data/Trash/files/";
    std::string info = tmp + "/data/Trash/info/";
    EXPECT_EQ(read_file(files + "My Preset.slangp"), "preset 1");
    EXPECT_EQ(read_file(files + "My Preset.slangp.2"), "preset 2");
    std::string record = read_file(info + "My Preset.slangp.trashinfo");
    EXPECT_EQ(record.rfind("[Trash Info]\nPath=", 0), 0u) << record;
    // The record holds the full original path with the blank written as %20, while the file in the
    // trash keeps its plain name.
    EXPECT_NE(record.find("Path=" + tmp + "/My%20Preset.slangp\n"), std::string::npos) << record;
    EXPECT_NE(record.find("DeletionDate="), std::string::npos);
    EXPECT_TRUE(exists(info + "My Preset.slangp.2.trashinfo"));

    EXPECT_FALSE(gb_host_trash((tmp + "/missing.slangp").c_str()));
    EXPECT_FALSE(gb_host_trash(nullptr));
    EXPECT_FALSE(gb_host_trash(""));
    EXPECT_TRUE(gb_host_has_trash());
}

TEST_F(HostPaths, trash_on_another_file_system_uses_its_top_folder) {
    ::setenv("XDG_DATA_HOME", (tmp + "/data").c_str(), 1);
    struct stat a{}, b{};
    // The case needs two different devices, because a rename cannot cross from one file system to
    // another.
    if (::stat(tmp.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs /dev/shm as a separate writable file system";
    char pattern[] = "/dev/shm/kestrun-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    std::string victim = folder + "/other.slangp";
    std::ofstream(victim) << "x";
    std::string top_trash = "/dev/shm/.Trash-" + std::to_string(::getuid());
    // Taken before the call, so that the cleanup removes the trash folder only if this test
    // brought it into being.
    bool existed = exists(top_trash);
    ASSERT_TRUE(gb_host_trash(victim.c_str()));
    EXPECT_FALSE(exists(victim));
    std::string name = "other.slangp";
    // Another run may have left one of the same name; find ours by its record.
    bool found = false;
    for (int n = 1; n < 100 && !found; ++n) {
        std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
        std::string record = read_file(top_trash + "/info/" + candidate + ".trashinfo");
        // The victim's folder has a random name, so its full path tells this record from those of
        // other runs. A candidate without a record reads as an empty string and does not match.
        if (record.find("Path=" + victim + "\n") != std::string::npos) {
            found = true;
            ::unlink((top_trash + "/files/" + candidate).c_str());
            ::unlink((top_trash + "/info/" + candidate + ".trashinfo").c_str());
        }
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(exists(tmp + "/data/Trash/files/other.slangp")) << "not copied into the home trash";
    if (!existed) remove_tree(top_trash);
    ::rmdir(folder.c_str());
}

// The relaunched copy of this test binary runs this same test; it sees the
// marker variable, reports what it inherited and ends.
TEST_F(HostPaths, relaunch_starts_same_program_with_changed_environment) {
    if (const char* marker = std::getenv("KESTRUN_RELAUNCH_MARKER")) {
        const char* removed = std::getenv("KESTRUN_RELAUNCH_REMOVED");
        // Written under another name and then renamed, so the waiting parent, which only checks
        // that the marker exists, cannot read half a report.
        std::string tmpfile = std::string(marker) + ".tmp";
        std::ofstream(tmpfile) << "removed=" << (removed ? removed : "(unset)");
        ::rename(tmpfile.c_str(), marker);
        // Leaving here stops the chain: without it every copy would start another one.
        return;
    }
    ASSERT_EQ(gb_host_can_relaunch(), 1);
    std::string marker = tmp + "/marker";
    ::setenv("KESTRUN_RELAUNCH_REMOVED", "still-here", 1);
    // The marker's path serves as both the signal to the copy and the place for its report. The
    // third argument names the variable to remove, which is set beforehand so that its absence
    // proves something.
    ASSERT_EQ(gb_host_relaunch("KESTRUN_RELAUNCH_MARKER", marker.c_str(), "KESTRUN_RELAUNCH_REMOVED"), 1);
    ::unsetenv("KESTRUN_RELAUNCH_MARKER");
    // The removal also shows in this process, not just in the copy's environment.
    EXPECT_EQ(std::getenv("KESTRUN_RELAUNCH_REMOVED"), nullptr);
    // The new process runs on its own; give it ample time to report.
    for (int i = 0; i < 600 && !exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait gives up after 600 turns of 50 ms, about 30 seconds. Checking here separates a copy
    // that never reported from one that reported the wrong text.
    ASSERT_TRUE(exists(marker)) << "the relaunched program never ran";
    EXPECT_EQ(read_file(marker), "removed=(unset)");
}

}  // namespace
