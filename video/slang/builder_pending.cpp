// Weak placeholder for the preset builder until it lands: with no builder
// there is no working copy to follow a selection.
#include "video/slang/slang_select.h"

__attribute__((weak)) void slang_build_load(const std::string&) {}
