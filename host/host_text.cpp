#include "host/host_text.h"

#include <cstring>

char* trim_ascii(char* text) {
    if (!text) return nullptr;
    const std::string_view t = host_trim(text);
    // An all-blank text reads as the empty string at its end, left unchanged.
    if (t.empty()) return text + std::strlen(text);
    char* start = text + (t.data() - text);
    start[t.size()] = 0;
    return start;
}
