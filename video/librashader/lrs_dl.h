// Run-time loading of librashader: the one place that calls the dynamic
// loader, so nothing else in the tree depends on it.
#pragma once

#include <string>

namespace lrs_dl {

// The folder of the running executable with a trailing '/', or "".
std::string executable_dir(void);
// Opens the library at this full path (never a bare name, which would
// search the system's path); null when it does not load.
void* open(const std::string& path);
void* symbol(void* library, const char* name);

}  // namespace lrs_dl
