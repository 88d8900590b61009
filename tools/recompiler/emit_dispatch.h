// Emission of the 129 page dispatchers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emit_common.h"

namespace rc {

// What each dispatcher key calls: a wrapper name per home address, per
// (address, bank) in the switchable window, and per HRAM address.
struct DispatchKeys {
    std::map<uint16_t, std::string> home;
    std::map<uint16_t, std::map<uint8_t, std::string>> banked;
    std::map<uint16_t, std::string> hram;
};

// `opt.dispatch_units` units; page p goes to unit p % units.
std::vector<std::string> emit_dispatch_units(const Options& opt, const Rom& rom, const DispatchKeys& keys);

}  // namespace rc
