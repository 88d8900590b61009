// The moderation list and moderation.ini: reading, writing, changes, the
// blocked list, and labels (remote players' names) that try to rewrite the
// file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/moderation.h"

namespace {

// Runs the moderation list against a real moderation.ini in a folder named after the current test.
// Loading names the folder and replaces the list, and setting an entry changes the list and
// rewrites the file at once, so tests compare both the entries and the file's bytes. The functions
// take no list handle: the state is shared by the whole process, which is why each test loads
// before it checks anything. Tests that need existing content write the file first.
class Moderation : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = std::string(::testing::TempDir()) + "/mod_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The result is not checked, because the folder may remain from an earlier run. The file
        // in it is then removed, so a test that writes nothing loads an empty list.
        mkdir(dir.c_str(), 0700);
        std::remove(file().c_str());
    }
    std::string file() const { return dir + "/moderation.ini"; }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // following load(). Binary mode keeps line endings such as \r\n as given.
    void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
    std::string read() const {
        std::ifstream f(file(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void load() { vuvazi_moderation_load(dir.c_str()); }
    struct Entry {
        std::string id, label;
        // 1 is ignored, 2 is blocked; an id that is not on the list has level 0.
        int level;
    };
    Entry get(int i) {
        // An id has at most 39 characters and a label 63, plus the terminator.
        char id[40], label[64];
        int level = -1;
        EXPECT_EQ(vuvazi_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
        return Entry{id, label, level};
    }
};

}  // namespace

TEST_F(Moderation, reads_sections_keys_and_labels) {
    // An unaccepted header also ends the section before it: dave and erin get level 0, not the
    // level of [ignored] above them. The 40-character key is dropped whole, while the
    // 100-character label is cut to 63.
    write("early = skipped\n"
          "[ignored]\n"
          "  alice = Alice  \n"
          "bob=Bob\n"
          "carol\n"
          "# comment\n"
          "; comment\n"
          "\n"
          "[Blocked]\n"
          "dave = under a capitalised header\n"
          "[blocked] # note\n"
          "erin = under a header with a comment\n"
          "[blocked]\n"
          "frank = Frank\r\n" +
          std::string(40, 'k') + " = too long a key\n" + std::string(39, 'k') + " = " + std::string(100, 'L') +
          "\n"
          " = empty key\n");
    load();
    ASSERT_EQ(vuvazi_moderation_count(), 5);
    const Entry want[] = {{"alice", "Alice", 1},
                          {"bob", "Bob", 1},
                          {"carol", "", 1},
                          {"frank", "Frank", 2},
                          {std::string(39, 'k'), std::string(63, 'L'), 2}};
    for (int i = 0; i < 5; ++i) {
        const Entry e = get(i);
        EXPECT_EQ(e.id, want[i].id);
        EXPECT_EQ(e.label, want[i].label);
        EXPECT_EQ(e.level, want[i].level);
    }
    EXPECT_EQ(vuvazi_moderation_level("dave"), 0);
    EXPECT_EQ(vuvazi_moderation_level("erin"), 0);
    EXPECT_EQ(vuvazi_moderation_is_ignored("frank"), 1);  // blocked counts as ignored
    EXPECT_EQ(vuvazi_moderation_is_blocked("frank"), 1);
    EXPECT_EQ(vuvazi_moderation_is_blocked("alice"), 0);
    EXPECT_EQ(vuvazi_moderation_is_ignored("Alice"), 0);  // ids are exact
    EXPECT_EQ(vuvazi_moderation_level(nullptr), 0);
    EXPECT_EQ(vuvazi_moderation_level(""), 0);
    EXPECT_EQ(vuvazi_moderation_get(5, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(vuvazi_moderation_get(-1, nullptr, 0, nullptr, 0, nullptr), 0);
    char small[4];
    // Four bytes hold three characters and the terminator. Null outputs are skipped, so a caller
    // can ask for the id alone.
    EXPECT_EQ(vuvazi_moderation_get(0, small, sizeof small, nullptr, 0, nullptr), 1);
    EXPECT_STREQ(small, "ali");
}

TEST_F(Moderation, writes_header_groups_and_entries) {
    load();
    EXPECT_EQ(std::string(kModerationHeader).size(), 561u);
    vuvazi_moderation_set("u1", "", 1);
    // No save call is needed before reading the file. A group without entries gets no header, so
    // [blocked] is absent here.
    EXPECT_EQ(read(), std::string(kModerationHeader) + "\n[ignored]\nu1 = \n");
    vuvazi_moderation_set("u2", "Two", 2);
    vuvazi_moderation_set("u3", "Three", 1);
    // The file groups by level, so u3 comes before u2 although it was added later.
    EXPECT_EQ(read(), std::string(kModerationHeader) + "\n[ignored]\nu1 = \nu3 = Three\n\n[blocked]\nu2 = Two\n");
    // Changing keeps the label when none is given; removing moves the last entry up.
    vuvazi_moderation_set("u1", nullptr, 2);
    EXPECT_EQ(get(0).label, "");
    EXPECT_EQ(get(0).level, 2);
    vuvazi_moderation_set("u1", "", 0);
    EXPECT_EQ(get(0).id, "u3");
    EXPECT_EQ(read(), std::string(kModerationHeader) + "\n[ignored]\nu3 = Three\n\n[blocked]\nu2 = Two\n");
    vuvazi_moderation_set("nobody", "x", 0);  // removing an unknown id does nothing
    EXPECT_EQ(vuvazi_moderation_count(), 2);
    // What was written reads back.
    load();
    EXPECT_EQ(vuvazi_moderation_count(), 2);
    EXPECT_EQ(vuvazi_moderation_level("u2"), 2);
}

TEST_F(Moderation, full_list_takes_no_new_ids_but_still_changes) {
    std::string text = "[ignored]\n";
    for (int i = 0; i < 520; ++i) text += "id" + std::to_string(i) + " = n\n";
    write(text);
    load();
    // id0 to id511 are kept, so id5 and id6 used below are on the list.
    EXPECT_EQ(vuvazi_moderation_count(), 512);  // reading stops at 512
    vuvazi_moderation_set("newcomer", "n", 1);
    EXPECT_EQ(vuvazi_moderation_level("newcomer"), 0);
    vuvazi_moderation_set("id5", "n", 2);
    EXPECT_EQ(vuvazi_moderation_level("id5"), 2);
    vuvazi_moderation_set("id6", nullptr, 0);
    EXPECT_EQ(vuvazi_moderation_count(), 511);
}

TEST_F(Moderation, blocked_list_counts_what_does_not_fit) {
    load();
    vuvazi_moderation_set("a", "", 2);
    vuvazi_moderation_set("i", "", 1);
    vuvazi_moderation_set("bc", "", 2);
    char buf[16];
    // The answer is the length of the full list without its terminator, here "a;bc" = 4, whatever
    // the buffer holds. The ignored "i" is left out.
    EXPECT_EQ(vuvazi_moderation_blocked_list(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "a;bc");
    char small[3];
    EXPECT_EQ(vuvazi_moderation_blocked_list(small, sizeof small), 4);
    // Only whole ids are written: "a;bc" needs 5 bytes, so the list stops after "a" with no
    // trailing separator.
    EXPECT_STREQ(small, "a");
    EXPECT_EQ(vuvazi_moderation_blocked_list(nullptr, 0), 4);
}

TEST_F(Moderation, names_cannot_rewrite_the_file) {
    load();
    // A peer's name holding a line break and a section header.
    vuvazi_moderation_set("peer", "\n[blocked]\nx = y", 1);
    // Ids that would read back as something else are not stored.
    for (const char* id : {"a=b", "[blocked]", "#x", ";x", " pad", "pad ", "a\nb", "tab\tid"})
        vuvazi_moderation_set(id, "n", 2);
    // Loading again makes the checks below look at what the file says, not at what was left in
    // memory.
    load();
    ASSERT_EQ(vuvazi_moderation_count(), 1);
    const Entry e = get(0);
    EXPECT_EQ(e.id, "peer");
    EXPECT_EQ(e.level, 1);
    EXPECT_EQ(vuvazi_moderation_level("x"), 0);
    EXPECT_EQ(e.label, "[blocked] x = y");
}

TEST_F(Moderation, unwritable_folder_keeps_changes_in_memory) {
    // A folder that does not exist: the change stays in memory.
    vuvazi_moderation_load((dir + "/missing").c_str());
    vuvazi_moderation_set("u1", "n", 1);
    EXPECT_EQ(vuvazi_moderation_level("u1"), 1);
    // Only an explicit save reports the failure here; the change above stays in effect.
    EXPECT_EQ(vuvazi_moderation_save(), -1);
}
