#include "frontend/binding_text.h"

#include <cstdio>

const char* gb_binding_none_text(void) { return "none"; }

void gb_binding_key_text(int code, char* out, size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "key:%d", code);
}
