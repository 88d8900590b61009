// The one reader and the one writer for the files a user hands the program:
// special files refused without blocking, size caps, and replacements that
// keep the old file whole when a write fails or the process dies mid-way.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_files.h"

namespace {

class HostFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        g_host_write_before_rename = nullptr;
        const std::string leftovers[] = {"a", "a.tmp", "big", "fifo", "zero", "sub/inner", "sub", "f",
                                              "f.tmp/x", "f.tmp", "slot", "slot.tmp", "folder/x", "folder",
                                              "folder.tmp"};
        for (const std::string& name : leftovers) {
            const std::string path = dir + "/" + name;
            if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
        }
        ::rmdir(dir.c_str());
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    void put(const char* name, const std::string& text) const {
        std::ofstream out(path(name), std::ios::binary);
        out << text;
    }
    std::string get(const char* name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Every name in the folder, so a stray temporary shows up.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        DIR* d = ::opendir(dir.c_str());
        while (dirent* e = d ? ::readdir(d) : nullptr)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        if (d) ::closedir(d);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(HostFiles, reader_takes_only_regular_files_within_the_cap) {
    put("a", "hello\n");
    put("big", std::string(64 * 1024 + 1, 'x'));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", path("zero").c_str()), 0);
    ::mkdir(path("sub").c_str(), 0755);
    struct Case {
        const char* name;
        size_t cap;
        bool reads;
        const char* why;
    } cases[] = {
        {"a", 64 * 1024, true, ""},
        {"a", 6, true, ""},
        {"a", 5, false, "larger than 5 bytes"},
        {"big", 64 * 1024, false, "larger than 64 KiB"},
        {"missing", 64 * 1024, false, "not found"},
        // A FIFO without a writer would block a plain open for ever.
        {"fifo", 64 * 1024, false, "not a regular file"},
        // /dev/zero would feed a plain read without end.
        {"zero", 64 * 1024, false, "not a regular file"},
        {"sub", 64 * 1024, false, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "stale", why = "stale";
        EXPECT_EQ(host_read_file(path(c.name).c_str(), c.cap, text, &why), c.reads);
        EXPECT_EQ(why, c.reads ? "" : c.why);
        EXPECT_EQ(text, c.reads ? "hello\n" : "");
        FILE* f = host_open_read(path(c.name).c_str(), c.cap, &why);
        EXPECT_EQ(f != nullptr, c.reads);
        if (f) std::fclose(f);
        EXPECT_EQ(host_is_regular_file(path(c.name).c_str()), c.reads || std::string(c.why).rfind("larger", 0) == 0);
    }
    EXPECT_EQ(host_size_text(8u << 20), "8 MiB");
}

TEST_F(HostFiles, writer_replaces_the_file_keeping_its_mode_and_leaves_no_temporary) {
    put("a", "old");
    ::chmod(path("a").c_str(), 0640);
    std::string why;
    ASSERT_TRUE(host_write_file(path("a").c_str(), std::string("new text"), &why)) << why;
    EXPECT_EQ(get("a"), "new text");
    struct stat st {};
    ASSERT_EQ(::stat(path("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"a"});

    // A name too long for ".tmp" gets a short temporary of its own.
    const std::string long_name = path(std::string(253, 'n').c_str());
    ASSERT_TRUE(host_write_file(long_name.c_str(), std::string("long")));
    EXPECT_EQ(get(std::string(253, 'n').c_str()), "long");
    EXPECT_EQ(names(), (std::vector<std::string>{"a", std::string(253, 'n')}));
    ::unlink(long_name.c_str());

    // A temporary left by a killed run is taken over, not a reason to fail.
    put("a.tmp", "leftover");
    ASSERT_TRUE(host_write_file(path("a").c_str(), std::string("again")));
    EXPECT_EQ(get("a"), "again");
    EXPECT_EQ(names(), std::vector<std::string>{"a"});
}

TEST_F(HostFiles, failed_writes_keep_the_old_file_and_remove_the_temporary) {
    put("f", "good");
    ::mkdir(path("f.tmp").c_str(), 0755);  // the temporary's name is taken by a folder
    put("f.tmp/x", "");
    ::mkdir(path("folder").c_str(), 0755);  // a folder cannot be replaced by a file
    put("folder/x", "");
    struct Case {
        const char* name;
        std::string target;
        std::vector<std::string> left;
    } cases[] = {
        {"blocked temporary name", path("f"), {"f", "f.tmp", "folder"}},
        {"missing folder", path("sub/inner"), {"f", "f.tmp", "folder"}},
        {"folder in the way", path("folder"), {"f", "f.tmp", "folder"}},
        {"no name", "", {"f", "f.tmp", "folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(host_write_file(c.target.c_str(), std::string("replacement"), &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(get("f"), "good");
        EXPECT_EQ(names(), c.left);
    }
}

// A disk that fills at 64 KiB, made by a file-size limit in a child: the
// write fails with EFBIG instead of the signal killing the writer, and the
// old file stays whole.
TEST_F(HostFiles, full_disk_is_a_failed_write_not_a_cut_file_or_a_dead_program) {
    const std::string old(1000, 'o');
    put("slot", old);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string why;
        const bool ok = host_write_file(path("slot").c_str(), std::string(128 * 1024, 'n'), &why);
        ::_exit(ok ? 10 : why.find("File too large") != std::string::npos ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer died (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(get("slot"), old);
    EXPECT_EQ(names(), std::vector<std::string>{"slot"});
}

// Killed between writing the temporary and the rename: the old file is as
// it was, and the next write takes over the leftover.
TEST_F(HostFiles, a_kill_before_the_rename_leaves_the_old_content) {
    put("slot", "old content\n");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_host_write_before_rename = [](const char*) { ::raise(SIGKILL); };
        host_write_file(path("slot").c_str(), std::string("new content that never lands\n"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(get("slot"), "old content\n");
    ASSERT_TRUE(host_write_file(path("slot").c_str(), std::string("next\n")));
    EXPECT_EQ(get("slot"), "next\n");
    EXPECT_EQ(names(), std::vector<std::string>{"slot"});
}

}  // namespace
