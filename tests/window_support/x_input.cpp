// The input connection of the window tests (tests/support/x_input.h) on the
// X server a rerun under xvfb-run starts (xvfb_rerun.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"

namespace {

// A window test closes its window and its input connection and opens new
// ones (the second run of a program, the next case of a table). Each
// connection here is the server's only client, so each close is the moment
// a resetting server starts over and refuses whoever connects meanwhile.
TEST(XInput, a_display_opens_again_right_after_its_last_client_left) {
    if (!kestrun_test::in_xvfb_child()) {
        kestrun_test::run_current_test_under_xvfb();
        return;
    }
    for (int i = 0; i < 200; ++i) {
        kestrun_test::XInput x;
        ASSERT_TRUE(x.ok()) << "connection " << i << ": " << x.why();
    }
}

// What a failed connection says is its cause: no display to open, or a
// server without XTEST.
TEST(XInput, says_why_it_has_no_connection) {
    if (kestrun_test::in_xvfb_child()) return;
    const char* before = std::getenv("DISPLAY");
    const std::string kept = before ? before : "";
    struct Case {
        const char* display;  // nullptr: unset
        const char* why;
    };
    const Case cases[] = {
        {":64999", "cannot open the X display \":64999\""},
        {nullptr, "cannot open the X display (DISPLAY is not set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "unset");
        if (c.display) ::setenv("DISPLAY", c.display, 1);
        else ::unsetenv("DISPLAY");
        kestrun_test::XInput x;
        EXPECT_FALSE(x.ok());
        EXPECT_EQ(x.why(), c.why);
    }
    if (before) ::setenv("DISPLAY", kept.c_str(), 1);
    else ::unsetenv("DISPLAY");
}

}  // namespace
