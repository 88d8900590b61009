// Pass: page dispatchers. Each 256-byte page that can hold code is one switch
// on pc (and on the bank in the switchable window); a missing key goes to
// vellora_uncovered.
#include "emit_dispatch.h"

#include <cstdio>
#include <set>

namespace rc {
namespace {

// Generates switch functions that lead a pc, and in the switchable window also a bank, to a
// wrapper call. emit_dispatch_units hands each page to flat_page or banked_page, which return the
// function text and add the wrapper names they call to the unit's set. Units are assembled only
// after all pages are done, because the declarations at the top of a unit come from that finished
// set.
std::string page_name(int page) {
    char b[32];
    std::snprintf(b, sizeof b, "vellora_dispatch_%02x", page);
    return b;
}

std::string hexlit(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04x", v);
    return b;
}

// Home and HRAM form: consecutive addresses calling one wrapper share a case range.
std::string flat_page(int page, const std::map<uint16_t, std::string>& keys, std::set<std::string>& used) {
    std::string s = "uint64_t " + page_name(page) + "(GBContext* ctx, uint16_t pc, uint8_t bank) {\n    (void)bank;\n";
    // Kept as unsigned so that page 0xFF, with hi = 0xFFFF, compares without wrapping.
    const unsigned lo = static_cast<unsigned>(page) << 8, hi = lo + 0xFF;
    std::string cases;
    auto it = keys.lower_bound(static_cast<uint16_t>(lo));
    while (it != keys.end() && it->first <= hi) {
        const unsigned first = it->first;
        unsigned last = first;
        const std::string& w = it->second;
        auto next = std::next(it);
        // A run ends at a gap, at another wrapper or at the page end. Keys 0x0150 to 0x0152 with
        // one wrapper become "case 0x0150 ... 0x0152:", a range form that is a GCC and Clang
        // extension.
        while (next != keys.end() && next->first == last + 1 && next->first <= hi && next->second == w) {
            last = next->first;
            ++next;
        }
        cases += first == last ? "    case " + hexlit(first) + ":"
                               : "    case " + hexlit(first) + " ... " + hexlit(last) + ":";
        cases += " return " + w + "(ctx);\n";
        used.insert(w);
        it = next;
    }
    // A page without keys still gets its function, which goes straight to vellora_uncovered.
    if (!cases.empty()) s += "    switch (pc) {\n" + cases + "    default: break;\n    }\n";
    else s += "    (void)pc;\n";
    s += "    return vellora_uncovered(ctx);\n}\n\n";
    return s;
}

std::string banked_page(int page, const std::map<uint16_t, std::map<uint8_t, std::string>>& keys,
                        std::set<std::string>& used) {
    std::string s = "uint64_t " + page_name(page) + "(GBContext* ctx, uint16_t pc, uint8_t bank) {\n";
    const unsigned lo = static_cast<unsigned>(page) << 8, hi = lo + 0xFF;
    std::string cases;
    for (auto it = keys.lower_bound(static_cast<uint16_t>(lo)); it != keys.end() && it->first <= hi; ++it) {
        cases += "    case " + hexlit(it->first) + ":\n        switch (bank) {\n";
        for (const auto& [b, w] : it->second) {
            char lab[16];
            std::snprintf(lab, sizeof lab, "0x%02x", b);
            cases += "        case " + std::string(lab) + ": return " + w + "(ctx);\n";
            used.insert(w);
        }
        // The break after the inner switch matters: without it, a bank with no case would fall
        // through into the next address.
        cases += "        default: break;\n        }\n        break;\n";
    }
    if (!cases.empty()) s += "    switch (pc) {\n" + cases + "    default: break;\n    }\n";
    else s += "    (void)pc;\n    (void)bank;\n";
    s += "    return vellora_uncovered(ctx);\n}\n\n";
    return s;
}

}  // namespace

std::vector<std::string> emit_dispatch_units(const Options& opt, const Rom& rom, const DispatchKeys& keys) {
    // dispatch_units must be at least 1, since the page loop takes a remainder by this size.
    std::vector<std::string> bodies(static_cast<size_t>(opt.dispatch_units));
    std::vector<std::set<std::string>> used(bodies.size());
    std::vector<int> pages;
    for (int p = 0; p < 0x80; ++p) pages.push_back(p);
    // Pages 0x80 to 0xFE get no dispatcher.
    pages.push_back(0xFF);
    for (size_t i = 0; i < pages.size(); ++i) {
        const int p = pages[i];
        // Goes by position in the list, not by page number: page 0xFF is at position 128, so with
        // 4 units it lands in unit 0.
        const size_t u = i % bodies.size();
        if (p < 0x40) bodies[u] += flat_page(p, keys.home, used[u]);
        else if (p < 0x80) bodies[u] += banked_page(p, keys.banked, used[u]);
        else bodies[u] += flat_page(p, keys.hram, used[u]);
    }
    std::vector<std::string> units;
    for (size_t u = 0; u < bodies.size(); ++u) {
        std::string s = unit_header(opt, rom, "Page dispatchers.");
        s += "extern \"C\" {\n\n";
        // The set holds each name once and in sorted order, so the declarations do not depend on
        // the order of calls.
        for (const std::string& w : used[u]) s += "uint64_t " + w + "(GBContext* ctx);\n";
        if (!used[u].empty()) s += "\n";
        s += bodies[u];
        s += "}  // extern \"C\"\n";
        units.push_back(std::move(s));
    }
    return units;
}

}  // namespace rc
