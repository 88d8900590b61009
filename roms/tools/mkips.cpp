// Writes small IPS patches for one of our cartridges from a description, so
// that the patches in the build are readable text rather than opaque files.
//
//   kestrun-mkips ROM DESCRIPTION OUTDIR
//
// Each description line is
//
//   FILE BB:AAAA-AAAA FIND... => PUT...
//
// FILE is the patch to write (lines naming the same file add records to
// it); FIND must occur exactly once in the inclusive place range and is
// replaced by PUT, of the same length. Bytes are two hexadecimal digits;
// "wXXXX" is a 16-bit word in little-endian order. '#' starts a comment. The
// description is normally a kestrun-gbinput template filled with the
// linker's addresses, so a patch keeps finding its instruction when the code
// moves, and the build fails when it no longer does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool parse_hex(const std::string& text, unsigned long limit, unsigned long& out) {
    if (text.empty() || text.size() > 8) return false;
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, 16);
    return *end == '\0' && out <= limit;
}

bool parse_bytes(const std::vector<std::string>& words, Bytes& out) {
    for (const std::string& w : words) {
        unsigned long v = 0;
        if (w.size() == 5 && (w[0] == 'w' || w[0] == 'W') && parse_hex(w.substr(1), 0xFFFF, v)) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        } else if (w.size() == 2 && parse_hex(w, 0xFF, v)) {
            out.push_back(static_cast<uint8_t>(v));
        } else {
            return false;
        }
    }
    return !out.empty();
}

// "BB:AAAA-AAAA" to ROM offsets [first, last].
bool parse_range(const std::string& text, size_t& first, size_t& last) {
    const size_t colon = text.find(':'), dash = text.find('-');
    if (colon == std::string::npos || dash == std::string::npos || dash < colon) return false;
    unsigned long bank = 0, a = 0, b = 0;
    if (!parse_hex(text.substr(0, colon), 0x1FF, bank) || !parse_hex(text.substr(colon + 1, dash - colon - 1), 0x7FFF, a) ||
        !parse_hex(text.substr(dash + 1), 0x7FFF, b) || b < a || (a >> 14) != (b >> 14) || ((a >> 14) == 0) != (bank == 0))
        return false;
    const size_t base = bank * 0x4000;
    first = base + (a & 0x3FFF);
    last = base + (b & 0x3FFF);
    return true;
}

struct Record {
    size_t offset;
    Bytes bytes;
};

void put_be(Bytes& out, size_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: kestrun-mkips ROM DESCRIPTION OUTDIR\n";
        return 2;
    }
    std::ifstream rom_file(argv[1], std::ios::binary);
    if (!rom_file) {
        std::cerr << "kestrun-mkips: cannot read " << argv[1] << "\n";
        return 1;
    }
    const Bytes rom((std::istreambuf_iterator<char>(rom_file)), std::istreambuf_iterator<char>());
    std::ifstream in(argv[2]);
    if (!in) {
        std::cerr << "kestrun-mkips: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::map<std::string, std::vector<Record>> patches;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.empty()) continue;
        auto fail = [&](const std::string& why) {
            std::cerr << argv[2] << ":" << number << ": " << why << "\n";
            return 1;
        };
        size_t arrow = 0;
        while (arrow < w.size() && w[arrow] != "=>") ++arrow;
        size_t first = 0, last = 0;
        Bytes find, put;
        if (w.size() < 5 || arrow < 3 || arrow == w.size() || !parse_range(w[1], first, last) ||
            !parse_bytes({w.begin() + 2, w.begin() + static_cast<long>(arrow)}, find) ||
            !parse_bytes({w.begin() + static_cast<long>(arrow) + 1, w.end()}, put))
            return fail("expected 'FILE BB:AAAA-AAAA FIND... => PUT...'");
        if (find.size() != put.size()) return fail("FIND and PUT differ in length");
        if (w[0].find('/') != std::string::npos || w[0].size() < 5 || w[0].substr(w[0].size() - 4) != ".ips")
            return fail("FILE must be a plain name ending in .ips");
        if (last >= rom.size()) return fail("the range lies beyond the ROM");
        std::vector<size_t> hits;
        for (size_t at = first; at + find.size() <= last + 1; ++at)
            if (std::equal(find.begin(), find.end(), rom.begin() + static_cast<long>(at))) hits.push_back(at);
        if (hits.size() != 1)
            return fail("FIND occurs " + std::to_string(hits.size()) + " times in the range, not once");
        // An IPS record at offset 0x454F46 would read as the "EOF" marker.
        if (hits[0] + put.size() > 0x454F46 && hits[0] <= 0x454F46) return fail("offset collides with the EOF marker");
        patches[w[0]].push_back({hits[0], put});
    }
    for (const auto& [name, records] : patches) {
        Bytes out = {'P', 'A', 'T', 'C', 'H'};
        for (const Record& r : records) {
            put_be(out, r.offset, 3);
            put_be(out, r.bytes.size(), 2);
            out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        }
        out.insert(out.end(), {'E', 'O', 'F'});
        const std::string path = std::string(argv[3]) + "/" + name;
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        if (!f) {
            std::cerr << "kestrun-mkips: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
