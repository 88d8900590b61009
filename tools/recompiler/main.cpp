// kestrun-recompiler: the pipeline driver. Each pass lives in its own file;
// this one only parses the command line and hands plain data from pass to
// pass.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emit_common.h"
#include "emit_blocks.h"
#include "emit_data.h"
#include "emit_dispatch.h"
#include "emit_handlers.h"
#include "emit_patch_tables.h"
#include "handlers.h"
#include "model.h"
#include "program.h"
#include "verify.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: kestrun-recompiler --rom ROM [--input FILE] --out DIR [--name NAME]\n"
                 "                          [--handler-units N] [--block-units N] [--dispatch-units N] [--map-units N]\n"
                 "       kestrun-recompiler --verify --rom ROM [--input FILE]\n");
}

bool parse_count(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < 1 || v > 4096) return false;
    out = static_cast<int>(v);
    return true;
}

std::string two_digits(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", i);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    rc::Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--verify") {
            opt.verify = true;
        } else if (a == "--rom" && has_value) {
            opt.rom_path = argv[++i];
        } else if (a == "--input" && has_value) {
            opt.input_path = argv[++i];
        } else if (a == "--out" && has_value) {
            opt.out_dir = argv[++i];
        } else if (a == "--name" && has_value) {
            opt.name = argv[++i];
        } else if ((a == "--handler-units" || a == "--block-units" || a == "--dispatch-units" || a == "--map-units") &&
                   has_value) {
            int* target = a == "--handler-units" ? &opt.handler_units
                          : a == "--block-units" ? &opt.block_units
                          : a == "--dispatch-units" ? &opt.dispatch_units
                                                    : &opt.map_units;
            if (!parse_count(argv[++i], *target)) {
                std::fprintf(stderr, "kestrun-recompiler: %s needs a count from 1 to 4096\n", a.c_str());
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    if (opt.rom_path.empty() || (!opt.verify && opt.out_dir.empty())) {
        usage();
        return 2;
    }

    std::string error;
    rc::Rom rom;
    rc::Input input;
    if (!rc::load_rom(opt.rom_path, rom, error) || !rc::check_rom_supported(rom, error) ||
        (!opt.input_path.empty() && !rc::load_input(opt.input_path, input, error))) {
        std::fprintf(stderr, "kestrun-recompiler: %s\n", error.c_str());
        return 1;
    }

    rc::HandlerSet handlers;
    rc::build_handlers(rom, input, handlers);
    rc::Program prog;
    rc::find_entries(rom, input, prog);
    rc::form_blocks(rom, input, opt.block_units, prog);
    rc::PatchTables patch_tables;
    if (!rc::build_patch_tables(rom, input, prog, handlers, patch_tables, error)) {
        std::fprintf(stderr, "kestrun-recompiler: %s\n", error.c_str());
        return 1;
    }

    if (opt.verify) {
        std::vector<std::string> failures;
        rc::verify_handlers(rom, input, handlers, failures);
        rc::verify_program(rom, input, prog, failures);
        rc::verify_patch_tables(rom, input, prog, handlers, patch_tables, failures);
        for (const std::string& line : failures) std::fprintf(stderr, "verify: %s\n", line.c_str());
        size_t kept = 0, instrs = 0;
        for (const rc::Block& b : prog.blocks)
            if (b.kept) {
                ++kept;
                instrs += b.instrs.size();
            }
        std::printf("%s: %zu handlers (%d map ids) in %d groups, %zu distinct maps; %zu entries, %zu blocks, "
                    "%zu block instructions, %d block ids: %s\n",
                    opt.rom_path.c_str(), handlers.keys.size(), handlers.map_id_end, handlers.group_count(),
                    handlers.contents.size(), prog.entries.size(), kept, instrs, prog.block_id_count,
                    failures.empty() ? "verified" : "FAILED");
        return failures.empty() ? 0 : 1;
    }

    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("kestrun_gen.h", rc::prelude_header());
    files.emplace_back("data.cpp", rc::emit_data_unit(opt, rom, input, handlers, prog.block_id_count));
    files.emplace_back("patch_tables.cpp", rc::emit_patch_tables_unit(opt, rom, patch_tables));
    files.emplace_back("handler_info.cpp", rc::emit_handler_info(opt, rom, handlers) + rc::emit_block_info(input, prog));
    const auto hunits = rc::emit_handler_units(opt, rom, handlers);
    for (size_t u = 0; u < hunits.size(); ++u) files.emplace_back("handlers_" + two_digits(static_cast<int>(u)) + ".cpp", hunits[u]);
    const auto munits = rc::emit_map_units(opt, rom, handlers);
    for (size_t u = 0; u < munits.size(); ++u) files.emplace_back("maps_" + two_digits(static_cast<int>(u)) + ".cpp", munits[u]);
    const auto dunits = rc::emit_dispatch_units(opt, rom, prog.keys);
    for (size_t u = 0; u < dunits.size(); ++u) files.emplace_back("dispatch_" + two_digits(static_cast<int>(u)) + ".cpp", dunits[u]);
    const auto bunits = rc::emit_block_units(opt, rom, input, prog);
    for (size_t u = 0; u < bunits.size(); ++u) files.emplace_back("blocks_" + two_digits(static_cast<int>(u)) + ".cpp", bunits[u]);

    // Units beyond the counts asked for are left from an earlier run with
    // other counts; the build no longer lists them.
    for (const char* kind : {"handlers_", "maps_", "dispatch_", "blocks_"})
        for (int i = 0; i < 100; ++i) {
            const std::string name = kind + two_digits(i) + ".cpp";
            bool wanted = false;
            for (const auto& f : files) wanted = wanted || f.first == name;
            if (!wanted) std::remove((opt.out_dir + "/" + name).c_str());
        }

    for (const auto& [name, text] : files) {
        if (!rc::write_if_changed(opt.out_dir + "/" + name, text, error)) {
            std::fprintf(stderr, "kestrun-recompiler: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
