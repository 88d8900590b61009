// The Linux entry point: the arguments already arrive as UTF-8.
#include "app/compose.h"
#include "app/entry.h"
#include "launcher/gb_launcher_host.h"

#ifdef KESTRUN_STATE_FOLDER
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "host/host_paths.h"

namespace {

// A second program built beside kestrun keeps its state in a folder of its
// own there (unless KESTRUN_STATE_DIR names one): it expects another ROM,
// and kestrun's rom.cfg, saves and preferences are not its.
void use_own_state_folder(const char* name) {
    const char* named = std::getenv("KESTRUN_STATE_DIR");
    char dir[1024];
    if ((named && *named) || !gb_host_executable_dir(dir)) return;
    const std::string folder = std::string(dir) + name + "/";
    ::mkdir(folder.c_str(), 0755);
    ::setenv("KESTRUN_STATE_DIR", folder.c_str(), 1);
    gb_host_paths_reset();
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef KESTRUN_STATE_FOLDER
    use_own_state_folder(KESTRUN_STATE_FOLDER);
#endif
    kestrun_install_launcher(gb_launcher_preboot);
    return vellora_main(argc, argv);
}
