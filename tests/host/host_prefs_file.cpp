// The one store for runtime_prefs.ini: the last line for a key wins, a write
// replaces a key's line in place and drops its duplicates, every other line
// stays, and a file that exists but was not read is never replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "host/host_files.h"
#include "host/host_prefs_file.h"

namespace {

// Runs the preferences store against real files in a temporary folder and compares bytes on disk
// before and after. A test writes the file directly, loads it into a HostPrefsFile, changes keys
// in memory and calls save, then reads the file back without the store. Because load decides
// whether save may write at all, several tests check the two together. The switch that makes reads
// fail lies outside the store object, so TearDown turns it off for the tests that follow.
class HostPrefs : public ::testing::Test {
protected:
    std::string dir, file;
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-prefs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        file = dir + "/runtime_prefs.ini";
    }
    void TearDown() override {
        host_prefs_fail_reads_for_tests(false);
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed cleanup cannot hide the
        // test's own result.
        std::filesystem::remove_all(dir, ignored);
    }
    void write(const std::string& text) const {
        // Binary mode keeps the bytes as given, which the CRLF row depends on.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(HostPrefs, reads_and_writes_follow_one_rule) {
    struct Case {
        const char* name;
        const char* before;  // null: no file
        const char* key;
        const char* read;    // the value found before the write, null: none
        const char* value;
        const char* after;
    } cases[] = {
        {"no file: the key is the only line", nullptr, "a", nullptr, "1", "a=1\n"},
        {"empty file", "", "a", nullptr, "1", "a=1\n"},
        {"a key added at the end", "# mine\nb=2\n", "a", nullptr, "1", "# mine\nb=2\na=1\n"},
        {"replaced in place", "x=0\na=5\ny=0\n", "a", "5", "1", "x=0\na=1\ny=0\n"},
        {"the last duplicate is read, the first line replaced, the rest dropped", "a=1\nb=2\na=3\nc=4\na=5\n", "a",
         "5", "9", "a=9\nb=2\nc=4\n"},
        {"blanks around the key; the value as it stands", "  a  =  7  \n", "a", "  7  ", "8", "a=8\n"},
        {"comments, unknown keys, sections and junk are kept", "# a=1\n[video]\nzz.unknown = q\n; note\nno equals\n\n",
         "a", nullptr, "2", "# a=1\n[video]\nzz.unknown = q\n; note\nno equals\n\na=2\n"},
        {"CRLF in, LF out", "a=1\r\nb=2\r\n", "b", "2", "3", "a=1\nb=3\n"},
        {"no final line end", "b=2", "a", nullptr, "1", "b=2\na=1\n"},
        {"a key is matched whole", "ab=1\na.b=2\n", "a", nullptr, "3", "ab=1\na.b=2\na=3\n"},
        {"an empty value", "a=1\n", "a", "1", "", "a=\n"},
    };
    // Traced for the duplicates row: find gives 5, the last value; setting 9 turns the first line
    // into "a=9" and drops "a=3" and "a=5", so "a=9", "b=2" and "c=4" remain in their old order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for the rows without a file, which would otherwise find the one saved by the row
        // before.
        std::filesystem::remove(file);
        if (c.before) write(c.before);
        HostPrefsFile store;
        // A missing file counts as loaded and empty, unlike one that exists and cannot be read.
        ASSERT_TRUE(store.load(file.c_str()));
        const std::string* found = store.find(c.key);
        if (c.read) {
            ASSERT_NE(found, nullptr);
            // Blanks around the key are ignored but the value keeps its own, so "  a  =  7  " is
            // found under "a" with the value "  7  ".
            EXPECT_EQ(*found, c.read);
        } else {
            EXPECT_EQ(found, nullptr);
        }
        ASSERT_TRUE(store.set(c.key, c.value));
        ASSERT_TRUE(store.save());
        EXPECT_EQ(read(), c.after);
        // A second store reads from disk, so the check covers what was saved and not what the
        // first one still holds in memory.
        HostPrefsFile again;
        ASSERT_TRUE(again.load(file.c_str()));
        ASSERT_NE(again.find(c.key), nullptr);
        EXPECT_EQ(*again.find(c.key), c.value);
    }
}

TEST_F(HostPrefs, erase_drops_every_line_of_a_key_and_nothing_else) {
    write("# a=0\na=1\nb=2\na=3\n");
    HostPrefsFile store;
    ASSERT_TRUE(store.load(file.c_str()));
    store.erase("a");
    // The comment line "# a=0" stays, since its text only looks like the key.
    EXPECT_EQ(store.text(), "# a=0\nb=2\n");
    store.erase_if([](const std::string& key) { return key == "b"; });
    EXPECT_EQ(store.text(), "# a=0\n");
}

TEST_F(HostPrefs, keys_and_values_that_would_write_a_second_line_are_refused) {
    write("a=1\n");
    HostPrefsFile store;
    ASSERT_TRUE(store.load(file.c_str()));
    // Accepted, this would put "b=3" on a line of its own and so set a second key.
    EXPECT_FALSE(store.set("a", "2\nb=3"));
    EXPECT_FALSE(store.set("a", "2\r"));
    // The line would be "a=b=2", which no longer shows where the key ends, so a key may not
    // contain the equals sign.
    EXPECT_FALSE(store.set("a=b", "2"));
    EXPECT_FALSE(store.set("", "2"));
    // Blanks around a key are dropped on reading, so a key stored with one could not be found
    // again under that name.
    EXPECT_FALSE(store.set(" a", "2"));
    EXPECT_EQ(store.text(), "a=1\n");
}

TEST_F(HostPrefs, a_long_line_is_read_up_to_the_cap_and_hides_no_key) {
    // The "b=1" at the end is bait: a reader that went on after the cap as if on a new line could
    // take the rest for more settings.
    const std::string tail = std::string(2000, 'x') + "b=1";
    write("a=" + tail + "\nc=2\n");
    HostPrefsFile store;
    ASSERT_TRUE(store.load(file.c_str()));
    ASSERT_NE(store.find("a"), nullptr);
    // The cap covers the whole line, and "a=" uses two of its characters.
    EXPECT_EQ(store.find("a")->size(), kHostPrefsLineMax - 2);
    EXPECT_EQ(store.find("b"), nullptr);
    ASSERT_NE(store.find("c"), nullptr);
    // Kept whole when another key is written.
    ASSERT_TRUE(store.set("c", "3"));
    ASSERT_TRUE(store.save());
    EXPECT_EQ(read(), "a=" + tail + "\nc=3\n");
}

TEST_F(HostPrefs, a_file_that_exists_but_was_not_read_is_never_replaced) {
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder", [&] { ASSERT_EQ(::mkdir(file.c_str(), 0700), 0); }},
        {"larger than the text cap", [&] { write("a=1\n" + std::string(kHostTextFileMax, '#')); }},
        {"a read that fails", [&] {
             write("a=1\n");
             host_prefs_fail_reads_for_tests(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove_all(file, ignored);
        c.make();
        // lstat describes the FIFO or folder without opening it; opening a FIFO to read could wait
        // for a writer.
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);
        HostPrefsFile store;
        std::string why;
        EXPECT_FALSE(store.load(file.c_str(), &why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(store.loaded());
        EXPECT_EQ(store.find("a"), nullptr);
        // Setting still works in memory after a failed load, so the program can run on with the
        // value; only save refuses.
        EXPECT_TRUE(store.set("a", "2"));
        EXPECT_FALSE(store.save(&why));
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0);
        // A file swapped in by rename would have another inode, so equal inode, mode and size show
        // that the entry was left in place.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        host_prefs_fail_reads_for_tests(false);
    }
    std::filesystem::directory_iterator it(dir), end;
    EXPECT_EQ(std::distance(it, end), 1) << "no temporary left";
}

// load() reads a file of up to kHostTextFileMax bytes, so save() never
// writes one larger: it would hold the settings where no start reads them.
TEST_F(HostPrefs, a_text_load_would_refuse_is_never_written) {
    const size_t cap = kHostTextFileMax;
    // Padding lines of '#' up to `size` bytes in all, after `head`.
    auto filled = [](const std::string& head, size_t size) {
        std::string text = head;
        while (text.size() < size) {
            const size_t room = size - text.size();
            const size_t line = std::min<size_t>(room, 1000);
            // Each turn adds exactly `line` bytes, the line end included. With 1006 bytes left it
            // adds 1000 and then 6. A single byte left must be a bare line end, because line - 2
            // would wrap around.
            text += line == 1 ? std::string("\n") : "#" + std::string(line - 2, '#') + "\n";
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string before;
        const char* key;
        const char* value;
        bool saved;
    } cases[] = {
        {"at the cap, a new key", filled("a=1\n", cap), "b", "2", false},
        {"at the cap, a longer value", filled("a=1\n", cap), "a", "12", false},
        {"at the cap, a value of the same length", filled("a=1\n", cap), "a", "9", true},
        {"at the cap, a shorter value", filled("a=12\n", cap), "a", "9", true},
        {"one byte under the cap, a line of two", filled("a=1\n", cap - 1), "b", "", false},
        {"far under the cap", "a=1\n", "b", "2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.before);
        ASSERT_EQ(read(), c.before);
        HostPrefsFile store;
        ASSERT_TRUE(store.load(file.c_str()));
        ASSERT_TRUE(store.set(c.key, c.value));
        std::string why;
        // What counts is the size after the change: at the cap, "a=9" for "a=1" fits, while "a=12"
        // is one byte too many.
        EXPECT_EQ(store.save(&why), c.saved) << why;
        const std::string after = read();
        EXPECT_LE(after.size(), cap);
        if (c.saved) {
            EXPECT_TRUE(why.empty());
            EXPECT_EQ(after, store.text());
        } else {
            EXPECT_NE(why.find("larger than 1 MiB"), std::string::npos) << why;
            // A refused save leaves the old file byte for byte.
            EXPECT_EQ(after, c.before);
        }
        HostPrefsFile again;
        // Whether the save went through or not, the next start must be able to read the file.
        EXPECT_TRUE(again.load(file.c_str()));
    }
    std::filesystem::directory_iterator it(dir), end;
    EXPECT_EQ(std::distance(it, end), 1) << "no temporary left";
}

}  // namespace
