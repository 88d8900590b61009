// The one reader and the one writer for the files a user hands the program:
// special files refused without blocking, size caps, and replacements that
// keep the old file whole when a write fails or the process dies mid-way.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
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

// A link is written through to the file it ends at (the link stays a link);
// a target that exists and is no regular file is refused and left as it was.
TEST_F(HostFiles, writer_follows_links_and_refuses_targets_that_are_not_regular_files) {
    ::mkdir(path("synced").c_str(), 0755);
    put("synced/real", "old");
    ASSERT_EQ(::symlink(path("synced/real").c_str(), path("absolute").c_str()), 0);
    ASSERT_EQ(::symlink("synced/real", path("relative").c_str()), 0);
    ASSERT_EQ(::symlink("relative", path("chain").c_str()), 0);
    ASSERT_EQ(::symlink("synced/new", path("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ::mkdir(path("folder").c_str(), 0755);
    ASSERT_EQ(::symlink("fifo", path("to_fifo").c_str()), 0);
    ASSERT_EQ(::symlink("loop", path("loop").c_str()), 0);
    // A device of the test's own (the full-disk device's numbers), never the
    // system's: a writer with this fault would replace whatever it is given.
    const bool device = ::mknod(path("device").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
    if (device) {
        ASSERT_EQ(::symlink("device", path("to_device").c_str()), 0);
    }
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path("socket").c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        std::string target;
        const char* lands;  // the file that must hold the new text, null: refused
        mode_t kind;        // what `target` must still be afterwards
    } cases[] = {
        {path("absolute"), "synced/real", S_IFLNK},
        {path("relative"), "synced/real", S_IFLNK},
        {path("chain"), "synced/real", S_IFLNK},
        {path("dangling"), "synced/new", S_IFLNK},
        {path("device"), nullptr, S_IFCHR},
        {path("to_device"), nullptr, S_IFLNK},
        {path("fifo"), nullptr, S_IFIFO},
        {path("to_fifo"), nullptr, S_IFLNK},
        {path("folder"), nullptr, S_IFDIR},
        {path("socket"), nullptr, S_IFSOCK},
        {path("loop"), nullptr, S_IFLNK},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        if (!device && c.target.find("device") != std::string::npos) continue;  // no right to make one
        const std::string text = "new " + std::to_string(++n);
        std::string why;
        EXPECT_EQ(host_write_file(c.target.c_str(), text, &why), c.lands != nullptr) << why;
        if (c.lands) EXPECT_EQ(get(c.lands), text);
        else EXPECT_FALSE(why.empty());
        struct stat st {};
        ASSERT_EQ(::lstat(c.target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
        HostFileWriter writer(c.target.c_str());
        EXPECT_EQ(writer.opened(), c.lands != nullptr);
    }
    ::close(sock);
    // No temporary left beside a link or its target.
    std::vector<std::string> left{"absolute", "chain", "dangling", "fifo", "folder", "loop",
                                  "relative", "socket", "synced", "to_fifo"};
    if (device) left.insert(left.end(), {"device", "to_device"});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names(), left);
    EXPECT_FALSE(std::filesystem::exists(path("synced/real.tmp")));
}

// A cache's writer never goes through a link: a link at the name is refused
// and its target keeps its bytes, and a link left at the temporary's name is
// removed rather than written through.
TEST_F(HostFiles, writer_that_refuses_links_touches_nothing_a_link_names) {
    ::mkdir(path("elsewhere").c_str(), 0755);
    put("elsewhere/firmware.bin", "firmware");
    put("own", "old");
    ASSERT_EQ(::symlink(path("elsewhere/firmware.bin").c_str(), path("absolute").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere/firmware.bin", path("relative").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere/new.bin", path("dangling").c_str()), 0);
    struct Case {
        const char* name;
        bool written;
    } cases[] = {{"absolute", false}, {"relative", false}, {"dangling", false}, {"own", true}, {"absent", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(host_write_file(path(c.name).c_str(), std::string("entry"), &why, HostLinks::refuse), c.written) << why;
        if (c.written) EXPECT_EQ(get(c.name), "entry");
        else EXPECT_EQ(why, "is a link");
    }
    EXPECT_EQ(get("elsewhere/firmware.bin"), "firmware");
    EXPECT_FALSE(std::filesystem::exists(path("elsewhere/new.bin")));

    ASSERT_EQ(::symlink(path("elsewhere/firmware.bin").c_str(), path("own.tmp").c_str()), 0);
    EXPECT_TRUE(host_write_file(path("own").c_str(), std::string("again"), nullptr, HostLinks::refuse));
    EXPECT_EQ(get("own"), "again");
    EXPECT_EQ(get("elsewhere/firmware.bin"), "firmware");
    EXPECT_EQ(names(), (std::vector<std::string>{"absent", "absolute", "dangling", "elsewhere", "own", "relative"}));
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

namespace {

// A log or capture written as it goes: only a regular file (or a new one)
// is opened, and never by waiting for a reader or emptying something else.
TEST_F(HostFiles, a_write_stream_opens_only_regular_files_without_blocking) {
    put("old.log", "old text");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/full", path("full").c_str()), 0);
    ASSERT_EQ(::symlink("old.log", path("link.log").c_str()), 0);
    struct Case {
        const char* name;
        bool opens;
        const char* why;
    };
    const Case cases[] = {
        {"new.log", true, ""},    {"old.log", true, ""},       {"link.log", true, ""},
        {"fifo", false, "not a regular file"}, {"folder", false, "not a regular file"},
        {"full", false, "not a regular file"}, {"missing/x.log", false, "cannot be opened (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        FILE* f = host_open_write_stream(path(c.name).c_str(), &why);
        EXPECT_EQ(f != nullptr, c.opens);
        EXPECT_EQ(why, c.why);
        if (!f) continue;
        std::fputs("new text", f);
        EXPECT_TRUE(host_close_write_stream(f, &why)) << why;
        EXPECT_EQ(get(c.name), "new text");
    }
    EXPECT_EQ(get("old.log"), "new text") << "a link is written through";
    // With a reader waiting, a FIFO still is no log: refused, not written.
    const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string why;
    EXPECT_EQ(host_open_write_stream(path("fifo").c_str(), &why), nullptr);
    EXPECT_EQ(why, "not a regular file");
    ::close(reader);
}

// Every failed write of a stream is found, when it happens or at the close.
TEST_F(HostFiles, a_write_stream_that_cannot_take_its_bytes_says_so) {
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::fputs("lost", full);
    std::string why;
    EXPECT_FALSE(host_write_stream_ok(full, &why));
    EXPECT_EQ(why, "write failed (No space left on device)");
    why.clear();
    EXPECT_FALSE(host_close_write_stream(full, &why));
    EXPECT_NE(why.find("write failed"), std::string::npos) << why;
    EXPECT_TRUE(host_close_write_stream(nullptr));

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FILE* f = host_open_write_stream(path("capped.log").c_str());
        if (!f) ::_exit(12);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string block(1024, 'x');
        bool said = false;
        for (int i = 0; i < 16 && !said; ++i) {
            std::fputs(block.c_str(), f);
            std::string failed;
            said = !host_write_stream_ok(f, &failed) && failed == "write failed (File too large)";
        }
        std::string at_close;
        const bool closed_ok = host_close_write_stream(f, &at_close);
        ::_exit(said && !closed_ok ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer died (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
