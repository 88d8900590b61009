// The compiled-pass cache's files: an entry is found only under the key it
// was written for, and the folder stays in bounds by dropping the least
// recently used entries.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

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

TEST(SlangCache, the_folder_is_trimmed_least_recently_used_first) {
    CacheFolder f;
    const auto now = fs::file_time_type::clock::now();
    const auto aged = [&](const std::string& path, int hours) {
        fs::last_write_time(path, now - std::chrono::hours(hours));
    };
    // Five old entries of 60 MiB each (sparse files: no disk is used).
    for (int i = 0; i < 5; ++i) {
        const std::string path = f.dir + "/old" + std::to_string(i) + ".bin";
        std::ofstream(path).close();
        ASSERT_EQ(::truncate(path.c_str(), 60 << 20), 0);
        aged(path, 10 - i);
    }
    // The oldest of all, but used again just now: a hit renews it.
    const std::string used = rs::cache_key("es300", "v", "used");
    rs::cache_store(used, entry_for("used"));
    aged(f.file(used), 100);
    rs::CacheEntry got;
    ASSERT_TRUE(rs::cache_load(used, &got));

    // 300 MiB and more: the next store trims to 192 MiB, oldest first.
    const std::string fresh = rs::cache_key("es300", "v", "fresh");
    rs::cache_store(fresh, entry_for("fresh"));
    EXPECT_FALSE(fs::exists(f.dir + "/old0.bin"));
    EXPECT_FALSE(fs::exists(f.dir + "/old1.bin"));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(fs::exists(f.dir + "/old" + std::to_string(i) + ".bin")) << i;
    EXPECT_TRUE(rs::cache_load(used, &got));
    EXPECT_TRUE(rs::cache_load(fresh, &got));
}

}  // namespace
