// The Linux entry point: the arguments already arrive as UTF-8.
#include "frontend/platform.h"
#include "launcher/gb_launcher_host.h"
#include "app/entry.h"

int main(int argc, char** argv) {
    gb_platform_set_launcher_preboot(gb_launcher_preboot);
    return vellora_main(argc, argv);
}
