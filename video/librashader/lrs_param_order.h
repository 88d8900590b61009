// Declaration order of a preset's runtime parameters.
//
// librashader lists parameters in an order of its own; the panel shows them in
// the order the preset's shader sources first declare them ("#pragma
// parameter"). This walks the preset, the presets it references, the sources
// of their passes and whatever those sources include, reading only the few
// line forms that matter here. It never reports an error: whatever it fails
// to read simply declares nothing. It is separate from the full .slangp reader
// and never changes what librashader compiles.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lrs_order {

// A file reached below this many references or includes is not read.
inline constexpr int LRS_SCAN_MAX_DEPTH = 16;
// The walk reads outside files: past either bound it ends, keeping the names
// found so far (a preset with its whole shader tree stays far below both).
inline constexpr std::size_t LRS_SCAN_MAX_FILES = 4096;
inline constexpr std::size_t LRS_SCAN_MAX_BYTES = 32u << 20;

using NameList = std::vector<std::string>;
using SeenSet = std::set<std::string>;
using VisitedSet = std::set<std::filesystem::path>;
using DeclarationIndex = std::map<std::string, std::size_t, std::less<>>;

struct ScanBudget {
    std::size_t files = 0;
    std::size_t bytes = 0;
};

// Leading and trailing " \t\r\n" removed.
std::string trim(std::string_view text);
// A quoted text up to its closing quote (or the end), else the text cut at
// its first '#' or ';'.
std::string unquote(std::string_view text);

// Both return false once the walk must end (a path no file name can hold, a
// read error, a bound reached); the names listed until then stand.
bool scan_preset(const std::filesystem::path& path, NameList& names, SeenSet& seen,
                 VisitedSet& visited, int depth, ScanBudget& budget);
bool scan_source(const std::filesystem::path& path, NameList& names, SeenSet& seen,
                 VisitedSet& visited, int depth, ScanBudget& budget);

// The names the preset at `preset_path` (UTF-8) declares, in first-declaration order.
NameList declared_names(std::string_view preset_path);
DeclarationIndex declaration_index(const NameList& names);
// Declared names by position, then undeclared ones byte by byte.
bool declared_before(std::string_view a, std::string_view b, const DeclarationIndex& index);

// Stable, so parameters with one name keep librashader's order among them.
template <class Param>
void sort_params(std::vector<Param>& params, const DeclarationIndex& index)
{
    std::stable_sort(params.begin(), params.end(), [&index](const Param& a, const Param& b) {
        return declared_before(a.name, b.name, index);
    });
}

// Called by the bridge after every successful load, before the parameter
// views are pointed at their texts again.
template <class Param>
void order_params(std::vector<Param>& params, std::string_view preset_path)
{
    sort_params(params, declaration_index(declared_names(preset_path)));
}

}  // namespace lrs_order
