// The program-binary cache's callbacks called directly on temporary folders,
// as a driver would call them, and its install against a fake EGL that
// offers the extension. (No driver here calls the callbacks itself.)
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "video/gl_program_cache.h"

namespace fs = std::filesystem;
namespace pc = gl_program_cache;

namespace {

// Gives each test a fresh root folder. The cache folder inside it is only named, not created, so a
// test can let open_folder make it or prepare its content beforehand.
class ProgramCache : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-cache-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        dir = root / "shader_cache";
    }
    void TearDown() override {
        // The EGL calls are set outside the fixture, so they are reset here to keep one test's
        // fake away from the next.
        pc::set_egl_calls(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<fs::path> files(void) const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        // Directory order is unspecified, and sorting makes the lists comparable.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path root, dir;
};

// Moves the file's time back by age, so a larger age means an older file.
void set_age(const fs::path& path, std::chrono::seconds age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST_F(ProgramCache, file_names_are_the_keys_hash_and_the_layout_is_size_key_value) {
    ASSERT_TRUE(pc::open_folder(dir.c_str()));
    const std::string key = "key-1", value = "program bytes";
    pc::set_blob(key.data(), static_cast<int64_t>(key.size()), value.data(), static_cast<int64_t>(value.size()));
    const fs::path file = pc::file_for(key.data(), static_cast<int64_t>(key.size()));
    const std::string name = file.filename().string();
    EXPECT_EQ(file.parent_path(), dir);
    // Sixteen hash digits and the five characters of ".blob".
    ASSERT_EQ(name.size(), 16u + 5u);
    EXPECT_EQ(name.substr(16), ".blob");
    // The first character that is not a lower-case hex digit is the dot at position 16, so all
    // sixteen before it are.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header is the key's length as eight little-endian bytes, here 5. The explicit count of 8
    // is needed because the literal contains zero bytes. The whole file is 8 + 5 + 13 = 26 bytes.
    EXPECT_EQ(bytes, std::string("\x05\0\0\0\0\0\0\0", 8) + key + value);
    EXPECT_EQ(files(), std::vector<fs::path>{file.filename()});  // no temporary left behind
    EXPECT_EQ(pc::total_bytes(), 8 + key.size() + value.size());
}

TEST_F(ProgramCache, a_short_buffer_gets_the_size_only_and_keeps_the_time) {
    ASSERT_TRUE(pc::open_folder(dir.c_str()));
    const std::string key = "k", value = "0123456789";
    pc::set_blob(key.data(), 1, value.data(), 10);
    const fs::path file = pc::file_for(key.data(), 1);
    // Two hours back, so that a refreshed time is clearly newer.
    set_age(file, std::chrono::seconds(7200));
    const auto old_time = fs::last_write_time(file);

    std::array<char, 16> buffer{};
    buffer.fill('#');
    // Nine bytes cannot hold the ten-byte value, so the call reports the size needed and writes
    // nothing. A null buffer of size 0 asks the same question.
    EXPECT_EQ(pc::get_blob(key.data(), 1, buffer.data(), 9), 10);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(pc::get_blob(key.data(), 1, nullptr, 0), 10);
    // Asking for the size does not count as use. Only the full read below renews the time, and
    // that matters because the trim removes the oldest files first.
    EXPECT_EQ(fs::last_write_time(file), old_time);

    EXPECT_EQ(pc::get_blob(key.data(), 1, buffer.data(), 10), 10);
    EXPECT_EQ(std::string(buffer.data(), 10), value);
    EXPECT_GT(fs::last_write_time(file), old_time);
}

TEST_F(ProgramCache, misses_on_other_keys_bad_headers_and_empty_values) {
    ASSERT_TRUE(pc::open_folder(dir.c_str()));
    const std::string key = "abcd", value = "vvvv";
    pc::set_blob(key.data(), 4, value.data(), 4);
    const fs::path file = pc::file_for(key.data(), 4);
    std::ifstream in(file, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the same file is rewritten below.
    in.close();
    char buffer[64];
    struct Case {
        const char* what;
        std::string content;
    };
    // Every case keeps the file name that belongs to "abcd", so only the content can cause the
    // miss. The first case is what two keys with the same hash would leave behind.
    const Case cases[] = {
        {"same length, other key bytes", std::string("\x04\0\0\0\0\0\0\0", 8) + "abce" + value},
        {"another key length", std::string("\x05\0\0\0\0\0\0\0", 8) + "abcd" + value},
        {"shorter than its key", std::string("\x04\0\0\0\0\0\0\0", 8) + "ab"},
        {"shorter than its header", std::string("\x04\0\0", 3)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(pc::get_blob(key.data(), 4, buffer, sizeof(buffer)), 0);
    }
    // Putting the original bytes back restores the hit, which shows that the misses came from the
    // content.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
    EXPECT_EQ(pc::get_blob(key.data(), 4, buffer, sizeof(buffer)), 4);
    EXPECT_EQ(pc::get_blob(key.data(), 0, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(pc::get_blob("none", 4, buffer, sizeof(buffer)), 0);

    pc::set_blob("empty", 5, nullptr, 0);
    // An empty value is still stored, as 8 + 5 + 0 = 13 bytes, but reading it returns 0, the same
    // answer as a miss.
    EXPECT_EQ(fs::file_size(pc::file_for("empty", 5)), 13u);
    EXPECT_EQ(pc::get_blob("empty", 5, buffer, sizeof(buffer)), 0);
    // Negative sizes are refused without a file.
    pc::set_blob("neg", 3, value.data(), -1);
    EXPECT_FALSE(fs::exists(pc::file_for("neg", 3)));
}

TEST_F(ProgramCache, a_replace_counts_only_the_difference) {
    ASSERT_TRUE(pc::open_folder(dir.c_str()));
    const std::string key = "same key";
    std::vector<char> big(1000, 'a'), small(100, 'b');
    pc::set_blob(key.data(), 8, big.data(), 1000);
    // The total counts header, key and value: 8 + 8 + 1000 = 1016. Replacing the value must take
    // those 1016 off again and leave 116, not add up to 1132.
    EXPECT_EQ(pc::total_bytes(), 8u + 8u + 1000u);
    pc::set_blob(key.data(), 8, small.data(), 100);
    EXPECT_EQ(pc::total_bytes(), 8u + 8u + 100u);
    pc::set_blob("other", 5, small.data(), 100);
    // The second blob adds 8 + 5 + 100 = 113.
    EXPECT_EQ(pc::total_bytes(), 116u + 113u);
    char out[200];
    EXPECT_EQ(pc::get_blob(key.data(), 8, out, sizeof(out)), 100);
    EXPECT_EQ(out[0], 'b');
}

TEST_F(ProgramCache, threads_setting_and_getting_one_key_never_see_a_torn_value) {
    ASSERT_TRUE(pc::open_folder(dir.c_str()));
    const std::string key = "contended";
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, hits{0};
    std::vector<std::thread> writers, readers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&, w] {
            // Each writer stores values of one fill byte and its own length.
            std::vector<char> value(4096 + 512 * w, static_cast<char>('A' + w));
            // Many rounds per writer give the readers a good chance of meeting a replacement in
            // progress.
            for (int i = 0; i < 200; ++i)
                pc::set_blob(key.data(), static_cast<int64_t>(key.size()), value.data(), static_cast<int64_t>(value.size()));
        });
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            // Larger than the longest value, 5120 bytes, so a hit always delivers its content and
            // not just its size.
            std::vector<char> buffer(8192);
            while (!stop) {
                int64_t n = pc::get_blob(key.data(), static_cast<int64_t>(key.size()), buffer.data(),
                                         static_cast<int64_t>(buffer.size()));
                // Before the first write has landed there is nothing to read, and that is no
                // error.
                if (n == 0) continue;
                ++hits;
                const char fill = buffer[0];
                // The fill byte tells which writer stored the value and so how long it must be:
                // 'B' means 4096 + 512 = 4608. A mix of two writers fails on length or on a later
                // byte.
                const int64_t want = 4096 + 512 * (fill - 'A');
                bool whole = n == want;
                for (int64_t i = 0; whole && i < n; ++i) whole = buffer[static_cast<size_t>(i)] == fill;
                if (!whole) ++torn;
            }
        });
    // The readers are stopped only after every writer has finished, so they keep reading through
    // all the replacements.
    for (auto& t : writers) t.join();
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    // Without a single hit, the check for torn values would have proved nothing.
    EXPECT_GT(hits.load(), 0);
    // One key means one file, with no temporary left over from any thread.
    EXPECT_EQ(files().size(), 1u);
}

TEST_F(ProgramCache, start_up_scan_counts_blobs_and_drops_stale_temporaries) {
    fs::create_directories(dir);
    // Writes a file of the given size, then sets its age; the order matters because writing would
    // renew the time.
    auto make = [&](const char* name, size_t size, std::chrono::seconds age) {
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
        set_age(dir / name, age);
    };
    // Blobs do not expire by age: this one is thirty days old and still counts.
    make("0000000000000001.blob", 100, std::chrono::seconds(30 * 86400));
    make("0000000000000002.blob", 50, std::chrono::seconds(0));
    // Two hours old, so it is dropped as left over. The next one is only ten minutes old and
    // stays, as a temporary that could still be in use.
    make("0000000000000003.blob.tmp99-1", 70, std::chrono::seconds(7200));
    make("0000000000000004.blob.tmp99-2", 80, std::chrono::seconds(600));
    make("notes.txt", 10, std::chrono::seconds(7200));
    ASSERT_TRUE(pc::open_folder(dir.c_str()));
    // 100 + 50: the surviving temporary and the text file stay on disk without being counted.
    EXPECT_EQ(pc::total_bytes(), 150u);
    EXPECT_EQ(files(), (std::vector<fs::path>{"0000000000000001.blob", "0000000000000002.blob",
                                              "0000000000000004.blob.tmp99-2", "notes.txt"}));
}

TEST_F(ProgramCache, a_folder_that_cannot_be_made_is_refused) {
    // A regular file stands where the folder should go, which rules out both that path and
    // anything below it.
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(pc::open_folder((root / "file").c_str()));
    EXPECT_FALSE(pc::open_folder((root / "file" / "sub").c_str()));
    EXPECT_FALSE(pc::open_folder(""));
    // Missing parent folders are created as well.
    EXPECT_TRUE(pc::open_folder((root / "a" / "b").c_str()));
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
}

TEST_F(ProgramCache, trim_from_250_mib_drops_the_oldest_to_192_mib) {
    fs::create_directories(dir);
    // 25 sparse files of 10 MiB, the first the oldest.
    const off_t ten_mib = 10 << 20;
    std::vector<fs::path> seeded;
    for (int i = 0; i < 25; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "%016x.blob", 0x1000 + i);
        const fs::path path = dir / name;
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extending an empty file sets its length without writing data, so 250 MiB costs almost no
        // disk space.
        ASSERT_EQ(::ftruncate(fd, ten_mib), 0);
        ::close(fd);
        // Ages run from 10000 seconds for file 0 down to 7600 for file 24, which fixes the order
        // of removal.
        set_age(path, std::chrono::seconds(10000 - i * 100));
        seeded.push_back(path);
    }
    ASSERT_TRUE(pc::open_folder(dir.c_str()));
    // Opening the folder only counts; nothing is trimmed until the next write.
    EXPECT_EQ(pc::total_bytes(), 250ull << 20);

    const std::string key = "new";
    // Leaves room for the 8-byte header and the key, so the finished file is exactly 10 MiB.
    std::vector<char> value(static_cast<size_t>(ten_mib) - 8 - key.size(), 'n');
    pc::set_blob(key.data(), 3, value.data(), static_cast<int64_t>(value.size()));
    EXPECT_LE(pc::total_bytes(), pc::kTrimTo);
    // 260 MiB to at most 192: seven oldest go, the new blob stays.
    EXPECT_EQ(pc::total_bytes(), 190ull << 20);
    // Six removals would leave 200 MiB, still above the target, so a seventh is needed and the
    // total ends at 190.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(fs::exists(seeded[static_cast<size_t>(i)]), i >= 7) << i;
    EXPECT_TRUE(fs::exists(pc::file_for(key.data(), 3)));
}

// Only files named as blobs and regular are the cache's: a player's file,
// another name, a link to a file elsewhere and a folder are neither counted
// nor removed, and the blob just written stays even when every other one
// looks newer (a clock that was set back).
TEST_F(ProgramCache, the_trim_counts_and_removes_only_its_own_blobs) {
    fs::create_directories(dir);
    const fs::path outside = root / "elsewhere";
    fs::create_directories(outside);
    const auto sparse = [](const fs::path& path, off_t size) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    };
    const off_t mib = 1 << 20;
    sparse(outside / "firmware.bin", 100 * mib);
    // Three near misses of a blob's name: not hex digits, upper-case digits, and seventeen digits
    // instead of sixteen.
    const std::vector<fs::path> foreign = {dir / "notes.blob", dir / "0123456789ABCDEF.blob",
                                           dir / "0123456789abcdef0.blob"};
    for (const fs::path& path : foreign) {
        sparse(path, 100 * mib);
        // Thirty days makes them the oldest files present, so a trim that included them would
        // remove them first.
        set_age(path, std::chrono::seconds(86400 * 30));
    }
    // The link and the folder below carry valid blob names, so only their file type sets them
    // apart.
    ASSERT_EQ(::symlink((outside / "firmware.bin").c_str(), (dir / "00000000000000aa.blob").c_str()), 0);
    fs::create_directories(dir / "00000000000000bb.blob");
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "%016x.blob", 0x1000 + i);
        sparse(dir / name, 100 * mib);
        // Times 24 to 26 hours ahead make the blob written below look like the oldest, which would
        // put it first in line for removal.
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() + std::chrono::hours(24 + i));
    }
    ASSERT_TRUE(pc::open_folder(dir.c_str()));
    EXPECT_EQ(pc::total_bytes(), 300ull << 20);
    const std::string key = "new";
    pc::set_blob(key.data(), 3, "value", 5);
    // The new blob takes 8 + 3 + 5 = 16 bytes. Dropping one seeded blob leaves 200 MiB, still over
    // the target, so a second goes and one stays.
    EXPECT_EQ(pc::total_bytes(), (100ull << 20) + 16);
    char buffer[8];
    EXPECT_EQ(pc::get_blob(key.data(), 3, buffer, sizeof buffer), 5);
    EXPECT_FALSE(fs::exists(dir / "0000000000001000.blob"));
    EXPECT_FALSE(fs::exists(dir / "0000000000001001.blob"));
    EXPECT_TRUE(fs::exists(dir / "0000000000001002.blob"));
    for (const fs::path& path : foreign) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::is_symlink(dir / "00000000000000aa.blob"));
    EXPECT_EQ(fs::file_size(outside / "firmware.bin"), 100u << 20);
    EXPECT_TRUE(fs::is_directory(dir / "00000000000000bb.blob"));
}

// A cache folder that is a link is not used; a blob's name that is a link
// is never read through (nor its target's time touched), and a write
// replaces the link, leaving its target as it was.
TEST_F(ProgramCache, links_are_never_followed) {
    const fs::path outside = root / "elsewhere";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, dir);
    EXPECT_FALSE(pc::open_folder(dir.c_str()));
    // Removes the link itself, not the folder it points to.
    fs::remove(dir);

    ASSERT_TRUE(pc::open_folder(dir.c_str()));
    const std::string key = "k";
    const fs::path file = pc::file_for(key.data(), 1);
    // The target is a well-formed blob for key "k", so reading through the link would be a hit.
    // The 0 expected below can only come from refusing the link.
    std::ofstream(outside / "target", std::ios::binary) << std::string("\x01\0\0\0\0\0\0\0", 8) + "k" + "secret";
    set_age(outside / "target", std::chrono::seconds(7200));
    const auto old_time = fs::last_write_time(outside / "target");
    fs::create_symlink(outside / "target", file);
    char buffer[16];
    EXPECT_EQ(pc::get_blob(key.data(), 1, buffer, sizeof buffer), 0);
    EXPECT_EQ(fs::last_write_time(outside / "target"), old_time);
    pc::set_blob(key.data(), 1, "mine", 4);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(pc::get_blob(key.data(), 1, buffer, sizeof buffer), 4);
    // Still 8 + 1 + 6 bytes; writing "mine" through the link would have left 13.
    EXPECT_EQ(fs::file_size(outside / "target"), 15u);
}

// A driver that offers the extension and records what it is handed.
struct FakeEgl {
    // Everything is static because EGL's entry points are plain functions with no object to carry
    // state. The values last as long as the process.
    static inline int registered = 0;
    static inline void* display_seen = nullptr;
    static inline pc::SetBlobFn set_seen = nullptr;
    static inline pc::GetBlobFn get_seen = nullptr;
    static inline const char* extensions = "EGL_KHR_image_base EGL_ANDROID_blob_cache EGL_KHR_fence_sync";
    // These handles are only passed around and compared. They differ, so the test can tell that
    // the display was handed over and not the context.
    static void* context(void) { return reinterpret_cast<void*>(0x10); }
    static void* display(void) { return reinterpret_cast<void*>(0x20); }
    static const char* query(void*, int32_t) { return extensions; }
    static void set_funcs(void* display, pc::SetBlobFn set, pc::GetBlobFn get) {
        ++registered;
        display_seen = display;
        set_seen = set;
        get_seen = get;
    }
    // Hands out the registration function under its one name, cast to the generic function type
    // that a lookup by name returns.
    static void (*proc(const char* name))(void) {
        return std::strcmp(name, "eglSetBlobCacheFuncsANDROID") == 0 ? reinterpret_cast<void (*)(void)>(set_funcs)
                                                                     : nullptr;
    }
};

TEST_F(ProgramCache, install_needs_the_listed_extension_then_registers_once) {
    const pc::EglCalls fake = {FakeEgl::context, FakeEgl::display, FakeEgl::query, FakeEgl::proc};
    pc::set_egl_calls(&fake);
    const std::string folder = dir.string();

    // An entry point alone is not enough: the extension must be listed whole.
    for (const char* list : {"", "EGL_ANDROID_blob_cache_v2 EGL_KHR_fence_sync", "XEGL_ANDROID_blob_cache"}) {
        SCOPED_TRACE(list);
        // The fake offers the entry point whatever the list says, so each refusal here is due to
        // the list. The last two contain the extension's name only as part of a longer word.
        FakeEgl::extensions = list;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(gb_gl_program_cache_install(folder.c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(FakeEgl::registered, 0);
    // A refused install must not create the folder either.
    EXPECT_FALSE(fs::exists(dir));

    FakeEgl::extensions = "EGL_KHR_image_base EGL_ANDROID_blob_cache";
    EXPECT_FALSE(gb_gl_program_cache_install(""));
    fs::create_directories(dir);
    // 524288 bytes is half of 1048576, shown as 0.5 MB in the message.
    std::ofstream(dir / "0000000000000001.blob") << std::string(524288, 'x');
    testing::internal::CaptureStderr();
    EXPECT_TRUE(gb_gl_program_cache_install(folder.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[GL] program cache: " + folder + " (0.5 MB)\n");
    EXPECT_EQ(FakeEgl::registered, 1);
    EXPECT_EQ(FakeEgl::display_seen, reinterpret_cast<void*>(0x20));
    EXPECT_EQ(FakeEgl::set_seen, &pc::set_blob);
    EXPECT_EQ(FakeEgl::get_seen, &pc::get_blob);

    testing::internal::CaptureStderr();
    // Once installed, a further call reports success but neither registers nor prints, even for
    // another folder. The refusals above therefore have to come before the first success.
    EXPECT_TRUE(gb_gl_program_cache_install("/elsewhere"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(FakeEgl::registered, 1);

    // The driver's calls land in the folder.
    FakeEgl::set_seen("driver key", 10, "blob", 4);
    char out[8];
    // Four is the length of "blob", so the value written through the registered function came back
    // through the other.
    EXPECT_EQ(FakeEgl::get_seen("driver key", 10, out, sizeof(out)), 4);
}

}  // namespace
