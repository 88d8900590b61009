// Output helpers shared by the emitters.
#pragma once

#include <string>
#include <vector>

#include "model.h"

namespace rc {

struct Options {
    std::string rom_path;
    std::string input_path;
    std::string out_dir;
    std::string name;  // shown in unit headers
    int handler_units = 8;
    int block_units = 8;
    int dispatch_units = 4;
    int map_units = 1;
    bool verify = false;
};

// Writes `text` to `path` unless the file already holds exactly that text,
// so that an unchanged unit is not rebuilt. Returns false with `error` set.
bool write_if_changed(const std::string& path, const std::string& text, std::string& error);

// The banner and includes every generated unit starts with.
std::string unit_header(const Options& opt, const Rom& rom, const char* what);

// The helper header written beside the units (register pairs, flags).
std::string prelude_header();

// "00:0150" for comments; the home bank and HRAM print bank 00.
std::string place_text(int bank, unsigned addr);

}  // namespace rc
