#include "launcher/bindings/binds_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "launcher/bindings/binds_hub.h"
#include "launcher/lumenkit_file.h"

namespace {
std::string s_blocked_path;
}

extern "C" void binds_fail_reads_of(const char* path) { s_blocked_path = path ? path : ""; }

bool binds_read_blocked(const char* path) { return path && !s_blocked_path.empty() && s_blocked_path == path; }

bool binds_file_exists(const char* path) {
    struct stat st;
    return path && path[0] && stat(path, &st) == 0;
}

bool binds_read_text(const char* path, std::string* out, bool* exists) {
    out->clear();
    if (exists) *exists = binds_file_exists(path);
    size_t len = 0;
    char* data = read_whole(path, &len);
    if (!data) return false;
    out->assign(data, len);
    free(data);
    return true;
}

bool binds_replace_file(const char* path, const std::string& text) {
    if (!path || !path[0]) return false;
    std::string old;
    bool exists = false;
    if (!binds_read_text(path, &old, &exists) && exists) return false;
    return lumenkit_write_file_replacing(path, text.data(), text.size());
}

std::vector<std::string> binds_split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

void binds_blank_controls(char* text) {
    for (; text && *text; ++text)
        if ((unsigned char)*text < 0x20 || *text == 0x7f) *text = ' ';
}

std::string binds_format(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}
