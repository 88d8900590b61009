// The debug server's reply call, captured for the tests that run without a
// server. Its own unit, so a program that links the real server never pulls it.
#include <cstdarg>
#include <cstdio>

#include "fixture.h"

extern "C" void gb_debug_server_send_fmt(const char* format, ...) {
    char line[16384];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    gamefix::front_end.sent.emplace_back(line);
}
