#!/usr/bin/env bash
# Installs what Kestrun needs (Debian), builds it in build/ and starts it.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=debian-packages
. scripts/debian-packages

kestrun_install_packages

jobs="${KESTRUN_JOBS:-$(nproc)}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs" --target kestrun

# A build of the built-in demo cartridge plays that cartridge unless a ROM
# was chosen before (rom.cfg in the state folder, here build/).
rom_setting="$(sed -n 's/^KESTRUN_ROM:FILEPATH=//p' build/CMakeCache.txt)"
if [ -z "$rom_setting" ] && [ -z "${KESTRUN_STATE_DIR:-}" ] && [ ! -e build/rom.cfg ] && [ -f build/roms/demo.gbc ]; then
  printf '%s\n' "$PWD/build/roms/demo.gbc" > build/rom.cfg
fi
exec ./build/kestrun "$@"
