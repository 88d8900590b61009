// The shared text rules: what the trim takes off, and what one key=value line
// holds, as every layer's line readers see it.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_text.h"

namespace {

TEST(HostTextRules, float_text_is_the_shortest_that_reads_back_the_same) {
    for (const float v : {0.1f, 0.099999994f, 2.2f, 1.0f / 3.0f, 0.0f, -0.5f, 100.0f, 1e-8f, 3.4e38f}) {
        const std::string text = host_float_text(v);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
        char longer[48];
        std::snprintf(longer, sizeof longer, "%.9g", static_cast<double>(v));
        EXPECT_LE(text.size(), std::string(longer).size()) << text;
    }
    EXPECT_EQ(host_float_text(0.1f), "0.1");
    EXPECT_EQ(host_float_text(2.2f), "2.2");
    EXPECT_EQ(host_float_text(-0.5f), "-0.5");
}

TEST(HostTextRules, trim_takes_white_space_off_both_ends_only) {
    struct Case {
        const char* text;
        const char* characters;  // null: the default white space
        const char* trimmed;
    };
    const Case cases[] = {
        {"", nullptr, ""},
        {" \t\n\v\f\r", nullptr, ""},
        {"  a b \t", nullptr, "a b"},
        {"\r\nkey = value\r\n", nullptr, "key = value"},
        {"\fx\v", nullptr, "x"},
        {"a", nullptr, "a"},
        {"\xC2\xA0x\xC2\xA0", nullptr, "\xC2\xA0x\xC2\xA0"},  // no byte above ASCII is space
        {" \t;x; \t", " \t;", "x"},
        {"\rx\r", " \t", "\rx\r"},
        {" x\r ", " \t\r", "x"},
        {"xx", "x", ""},
    };
    for (const Case& c : cases) {
        const std::string_view got = c.characters ? host_trim(c.text, c.characters) : host_trim(c.text);
        EXPECT_EQ(std::string(got), c.trimmed) << "text \"" << c.text << "\"";
    }
}

TEST(HostTextRules, trim_ascii_ends_the_text_in_place) {
    const struct {
        const char* text;
        const char* trimmed;
        size_t offset;  // where the trimmed text starts
    } cases[] = {
        {"  hello world \t\n", "hello world", 2},
        {"x", "x", 0},
        {"", "", 0},
        {" \t ", "", 3},  // at the end, the buffer left as it was
        {"\v\fa\r\n", "a", 2},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s", c.text);
        const char* got = trim_ascii(buffer);
        EXPECT_STREQ(got, c.trimmed) << "text \"" << c.text << "\"";
        EXPECT_EQ(static_cast<size_t>(got - buffer), c.offset) << "text \"" << c.text << "\"";
    }
    char blanks[] = "  ";
    trim_ascii(blanks);
    EXPECT_STREQ(blanks, "  ");
    EXPECT_EQ(trim_ascii(nullptr), nullptr);
}

TEST(HostTextRules, key_value_line_rules) {
    struct Case {
        const char* line;
        bool entry;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"key=value", true, "key", "value"},
        {"  key \t=\t value  \r", true, "key", "value"},
        {"key=a=b", true, "key", "a=b"},           // the first '=' splits
        {"key = a # b", true, "key", "a # b"},     // no trailing comment
        {"key = \"a b\" ", true, "key", "\"a b\""},  // quotes stay
        {"key=", true, "key", ""},
        {"=value", true, "", "value"},             // an empty key is the caller's to judge
        {" = ", true, "", ""},
        {"Key Name = x", true, "Key Name", "x"},
        {"a;b=c", true, "a;b", "c"},
        {"", false, "", ""},
        {" \t\r", false, "", ""},
        {"# key=value", false, "", ""},
        {"  ; key=value", false, "", ""},
        {"[section]", false, "", ""},
        {" [a=b]", false, "", ""},
        {"no equals sign", false, "", ""},
    };
    for (const Case& c : cases) {
        const auto got = host_split_key_value(c.line);
        ASSERT_EQ(got.has_value(), c.entry) << "line \"" << c.line << "\"";
        if (!got) continue;
        EXPECT_EQ(std::string(got->key), c.key) << "line \"" << c.line << "\"";
        EXPECT_EQ(std::string(got->value), c.value) << "line \"" << c.line << "\"";
    }
    // A line longer than any reader's buffer splits the same way.
    const std::string long_value(5000, 'v');
    const auto got = host_split_key_value("k = " + long_value);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value.size(), long_value.size());
}

// A box that does not wrap by itself gets lines of at most the width: at
// spaces, through a path longer than a line, never inside a UTF-8
// character; breaks already there stay.
TEST(HostTextRules, wrap_breaks_lines_at_spaces_and_inside_long_words_only) {
    struct Case {
        const char* text;
        size_t columns;
        const char* wrapped;
    } cases[] = {
        {"short", 10, "short"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"exactly nine", 12, "exactly nine"},
        {"a /very/long/path/name here", 8, "a\n/very/lo\nng/path/\nname\nhere"},
        {"kept\nbreak and more", 8, "kept\nbreak\nand more"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9"},
        {"two  spaces", 20, "two spaces"},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host_wrap_text(c.text, c.columns), c.wrapped);
    }
    // A long message: no line is wider than asked.
    const std::string text = "The game is already running with this folder (process id 4242): "
                             "/home/player/Saved Games/Kestrun/Vellora/a-folder-name-with-no-spaces-at-all-in-it-anywhere. "
                             "This copy ends without touching any file.";
    const std::string wrapped = host_wrap_text(text, 60);
    size_t start = 0;
    while (start <= wrapped.size()) {
        const size_t end = std::min(wrapped.find('\n', start), wrapped.size());
        EXPECT_LE(end - start, 60u) << wrapped.substr(start, end - start);
        start = end + 1;
    }
}

static_assert(host_trim("  x  ") == "x");
static_assert(host_split_key_value("a = b")->value == "b");

}  // namespace
