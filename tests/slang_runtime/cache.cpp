// The compiled-pass cache's files: an entry is found only under the key it
// was written for, the folder stays in bounds by dropping the least recently
// used entries, and nothing that is not an entry, or lies behind a link, is
// ever written or removed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "tests/support/temp_folder.h"
#include "video/librashader_gl/rs_cache.h"

namespace {

namespace fs = std::filesystem;

// The cache's folder while it lives.
struct CacheFolder : kestrun_test::TempFolder {
    CacheFolder() : TempFolder("kestrun-slang-cache") { ::setenv("KESTRUN_SHADER_CACHE_DIR", dir.c_str(), 1); }
    ~CacheFolder() { ::unsetenv("KESTRUN_SHADER_CACHE_DIR"); }
    std::string file(const std::string& key) const { return dir + "/" + key + ".bin"; }
};

rs::CacheEntry entry_for(const std::string& fragment) {
    rs::CacheEntry e;
    e.vertex = "void main() { gl_Position = vec4(0.0); }";
    e.fragment = fragment;
    return e;
}

TEST(SlangCache, an_entry_is_used_only_under_its_own_key_and_whole) {
    CacheFolder f;
    const std::string a = rs::cache_key("es300", "v", "invert"), b = rs::cache_key("es300", "v", "lcd");
    ASSERT_NE(a, b);
    rs::cache_store(a, entry_for("invert"));
    rs::CacheEntry got;
    ASSERT_TRUE(rs::cache_load(a, &got));
    EXPECT_EQ(got.fragment, "invert");

    // Copied under another preset's key: a miss, so that preset is compiled afresh.
    fs::copy_file(f.file(a), f.file(b));
    EXPECT_FALSE(rs::cache_load(b, &got));

    // Cut short, or one byte changed: a miss.
    std::string bytes;
    {
        std::ifstream in(f.file(a), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const std::string& damaged : {bytes.substr(0, bytes.size() - 1), bytes.substr(0, 20),
                                       std::string(bytes).replace(bytes.find("invert"), 1, "I")}) {
        std::ofstream(f.file(a), std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_FALSE(rs::cache_load(a, &got)) << damaged.size();
    }
}

// An entry's header (magic, then its key) followed by nothing: a sparse file
// of `mib` MiB that the trim takes for one of its own without using disk.
void put_entry_header(const std::string& path, const std::string& key, int mib) {
    std::string header = "KSLANGC3";
    const uint32_t n = static_cast<uint32_t>(key.size());
    header.append(reinterpret_cast<const char*>(&n), 4);
    header += key;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << header;
    ASSERT_EQ(::truncate(path.c_str(), off_t(mib) << 20), 0);
}

void put_sparse(const std::string& path, const std::string& head, int mib) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << head;
    ASSERT_EQ(::truncate(path.c_str(), off_t(mib) << 20), 0);
}

void age(const std::string& path, std::chrono::seconds by) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

std::string old_key(int i) { return rs::cache_key("es300", "v", "old" + std::to_string(i)); }

TEST(SlangCache, the_folder_is_trimmed_least_recently_used_first) {
    // A whole entry made elsewhere, to be found in the folder at its first use.
    CacheFolder scratch;
    const std::string used = rs::cache_key("es300", "v", "used");
    rs::cache_store(used, entry_for("used"));
    CacheFolder f;
    fs::copy_file(scratch.file(used), f.file(used));
    // Five old entries of 60 MiB each, oldest first; the oldest of all is
    // used again just now: a hit renews it.
    for (int i = 0; i < 5; ++i) {
        put_entry_header(f.file(old_key(i)), old_key(i), 60);
        age(f.file(old_key(i)), std::chrono::hours(10 - i));
    }
    age(f.file(used), std::chrono::hours(100));
    rs::CacheEntry got;
    ASSERT_TRUE(rs::cache_load(used, &got));

    // 300 MiB and more: the next store trims to 192 MiB, oldest first.
    const std::string fresh = rs::cache_key("es300", "v", "fresh");
    rs::cache_store(fresh, entry_for("fresh"));
    EXPECT_FALSE(fs::exists(f.file(old_key(0))));
    EXPECT_FALSE(fs::exists(f.file(old_key(1))));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(fs::exists(f.file(old_key(i)))) << i;
    EXPECT_TRUE(rs::cache_load(used, &got));
    EXPECT_TRUE(rs::cache_load(fresh, &got));
}

// The trim removes a file only when its name and its header are an entry's:
// a player's files, another key's header, links and folders stay, also in a
// folder KESTRUN_SHADER_CACHE_DIR names. The entry just written stays even
// when the clock went back and every other entry looks newer.
TEST(SlangCache, the_trim_removes_only_its_own_entries_and_never_the_one_just_written) {
    CacheFolder f;
    kestrun_test::TempFolder outside("kestrun-slang-outside");
    const std::string k = old_key(9);
    put_sparse(outside.dir + "/target.bin", "precious", 100);
    struct Foreign {
        const char* name;
        const char* head;  // null: made below
    } foreign[] = {
        {"notes.bin", "KSLANGC3"},
        {"firmware.bin", "firmware"},
        {"0123456789ABCDEF0123456789ABCDEF.bin", nullptr},  // upper case: not a key of ours
        {"0123456789abcdef0123456789abcdef.bin", nullptr},  // a header naming another key
        {"00000000000000000000000000000000.bin", "not an entry at all"},
    };
    for (const Foreign& x : foreign) {
        const std::string path = f.dir + "/" + x.name;
        if (x.head) put_sparse(path, x.head, 100);
        else put_entry_header(path, k, 100);
        age(path, std::chrono::hours(1000));
    }
    const std::string linked = f.dir + "/" + rs::cache_key("es300", "v", "linked") + ".bin";
    ASSERT_EQ(::symlink((outside.dir + "/target.bin").c_str(), linked.c_str()), 0);
    const std::string folder = f.dir + "/" + rs::cache_key("es300", "v", "folder") + ".bin";
    fs::create_directories(folder + "/inner");
    // Own entries dated tomorrow: a clock that was set back.
    for (int i = 0; i < 5; ++i) {
        put_entry_header(f.file(old_key(i)), old_key(i), 60);
        fs::last_write_time(f.file(old_key(i)), fs::file_time_type::clock::now() + std::chrono::hours(24 + i));
    }
    const std::string fresh = rs::cache_key("es300", "v", "fresh");
    rs::cache_store(fresh, entry_for("fresh"));
    rs::CacheEntry got;
    EXPECT_TRUE(rs::cache_load(fresh, &got));
    // 300 MiB of our own were 192 at most: two went, the oldest.
    EXPECT_FALSE(fs::exists(f.file(old_key(0))));
    EXPECT_FALSE(fs::exists(f.file(old_key(1))));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(fs::exists(f.file(old_key(i)))) << i;
    for (const Foreign& x : foreign) EXPECT_TRUE(fs::exists(f.dir + "/" + x.name)) << x.name;
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_EQ(fs::file_size(outside.dir + "/target.bin"), 100u << 20);
    EXPECT_TRUE(fs::exists(folder + "/inner"));
}

// A cache folder in the state folder that is a link, or an entry that is
// one, is never written through nor trimmed through: the folder elsewhere
// keeps every file, and the cache there simply misses.
TEST(SlangCache, links_out_of_the_state_folder_are_never_followed) {
    struct Case {
        const char* name;
        const char* link;    // in the state folder
        const char* target;  // in the folder elsewhere
    } cases[] = {
        {"shader_cache a link", "shader_cache", ""},
        {"slang a link", "shader_cache/slang", "slang"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kestrun_test::TempFolder state("kestrun-slang-state"), outside("kestrun-slang-outside");
        ::unsetenv("KESTRUN_SHADER_CACHE_DIR");
        ::setenv("KESTRUN_STATE_DIR", state.dir.c_str(), 1);
        gb_host_paths_reset();
        const std::string target = outside.dir + "/" + c.target;
        const std::string slang = std::string(c.target).empty() ? target + "/slang" : target;
        // Enough of the outside folder's own files to pass the bound.
        put_sparse(slang + "/other.bin", "other", 300);
        put_entry_header(slang + "/" + old_key(0) + ".bin", old_key(0), 300);
        fs::create_directories(state.dir + "/shader_cache");
        if (std::string(c.link) == "shader_cache") fs::remove(state.dir + "/shader_cache");
        ASSERT_EQ(::symlink(target.c_str(), (state.dir + "/" + c.link).c_str()), 0);

        const std::string fresh = rs::cache_key("es300", "v", "fresh");
        rs::cache_store(fresh, entry_for("fresh"));
        rs::CacheEntry got;
        EXPECT_FALSE(rs::cache_load(fresh, &got));
        EXPECT_FALSE(rs::cache_load(old_key(0), &got));
        EXPECT_FALSE(fs::exists(slang + "/" + fresh + ".bin"));
        EXPECT_TRUE(fs::exists(slang + "/other.bin"));
        EXPECT_TRUE(fs::exists(slang + "/" + old_key(0) + ".bin"));
        EXPECT_TRUE(fs::is_symlink(state.dir + "/" + c.link));
        ::unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
    }

    // An entry's name that is a link: its target keeps its bytes, and the
    // link is no entry to load.
    CacheFolder f;
    kestrun_test::TempFolder outside("kestrun-slang-outside");
    const std::string key = rs::cache_key("es300", "v", "linked");
    put_sparse(outside.dir + "/save.sav", "battery", 1);
    ASSERT_EQ(::symlink((outside.dir + "/save.sav").c_str(), f.file(key).c_str()), 0);
    rs::cache_store(key, entry_for("linked"));
    rs::CacheEntry got;
    EXPECT_FALSE(rs::cache_load(key, &got));
    EXPECT_EQ(fs::file_size(outside.dir + "/save.sav"), 1u << 20);
    std::ifstream in(outside.dir + "/save.sav", std::ios::binary);
    std::string head(7, '\0');
    in.read(head.data(), 7);
    EXPECT_EQ(head, "battery");
    EXPECT_TRUE(fs::is_symlink(f.file(key)));
}

// The driver's program blobs beside the slang folder have a bound of their
// own: with them just under it, slang entries are kept.
TEST(SlangCache, the_program_blobs_beside_it_count_against_their_own_bound) {
    kestrun_test::TempFolder state("kestrun-slang-state");
    ::unsetenv("KESTRUN_SHADER_CACHE_DIR");
    ::setenv("KESTRUN_STATE_DIR", state.dir.c_str(), 1);
    gb_host_paths_reset();
    put_sparse(state.dir + "/shader_cache/0123456789abcdef.blob", std::string(8, '\0'), 1);
    ASSERT_EQ(::truncate((state.dir + "/shader_cache/0123456789abcdef.blob").c_str(), (off_t(256) << 20) - 1024), 0);
    std::vector<std::string> keys;
    for (int run = 0; run < 3; ++run) {
        keys.push_back(rs::cache_key("es300", "v", "run" + std::to_string(run)));
        rs::cache_store(keys.back(), entry_for(std::string(2048, 'x')));  // each store passes 256 MiB in all
    }
    rs::CacheEntry got;
    for (const std::string& key : keys) EXPECT_TRUE(rs::cache_load(key, &got)) << key;
    EXPECT_EQ(fs::file_size(state.dir + "/shader_cache/0123456789abcdef.blob"), (uint64_t(256) << 20) - 1024);
    ::unsetenv("KESTRUN_STATE_DIR");
    gb_host_paths_reset();
}

// A writer killed before its rename leaves "<key>.bin.tmp" and no entry; the
// next start removes the temporary once it is an hour old (a younger one may
// be another process's, still writing). Nothing else of that look goes.
TEST(SlangCache, a_temporary_left_by_a_killed_writer_is_removed_at_the_next_start) {
    CacheFolder f;
    kestrun_test::TempFolder outside("kestrun-slang-outside");
    const std::string key = rs::cache_key("es300", "v", "killed");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_host_write_before_rename = [](const char*) { ::raise(SIGKILL); };
        rs::cache_store(key, entry_for("killed"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string left = f.file(key) + ".tmp";
    ASSERT_TRUE(fs::exists(left));
    EXPECT_FALSE(fs::exists(f.file(key)));
    age(left, std::chrono::hours(2));
    const std::string young = f.file(rs::cache_key("es300", "v", "young")) + ".tmp";
    put_sparse(young, "being written", 1);
    age(young, std::chrono::minutes(10));
    const std::string link = f.file(rs::cache_key("es300", "v", "link")) + ".tmp";
    put_sparse(outside.dir + "/kept", "kept", 1);
    ASSERT_EQ(::symlink((outside.dir + "/kept").c_str(), link.c_str()), 0);
    const timespec old_times[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);
    const std::string players = f.dir + "/notes.bin.tmp";
    put_sparse(players, "mine", 1);
    age(players, std::chrono::hours(2));

    // This process has not used the folder yet: its first use is a start.
    rs::CacheEntry got;
    EXPECT_FALSE(rs::cache_load(key, &got));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(outside.dir + "/kept"));
    EXPECT_TRUE(fs::exists(players));
    rs::cache_store(key, entry_for("killed"));
    EXPECT_TRUE(rs::cache_load(key, &got));
}

// A key that is no key names no file, inside the folder or out of it.
TEST(SlangCache, a_key_of_another_shape_names_no_file) {
    CacheFolder f;
    const std::string inner = f.dir + "/cache";
    ::setenv("KESTRUN_SHADER_CACHE_DIR", inner.c_str(), 1);
    for (const std::string& key : {std::string("../escape"), std::string(32, 'g'), std::string("")}) {
        rs::cache_store(key, entry_for("x"));
        rs::CacheEntry got;
        EXPECT_FALSE(rs::cache_load(key, &got)) << key;
    }
    EXPECT_TRUE(!fs::exists(inner) || fs::is_empty(inner));
    EXPECT_FALSE(fs::exists(f.dir + "/escape.bin"));
}

}  // namespace
