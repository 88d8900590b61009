#!/usr/bin/env bash
# Installs what Kestrun needs (Debian), builds it in build/ and starts it.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=debian-packages
. scripts/debian-packages

export DEBIAN_FRONTEND=noninteractive
SUDO=()
if [ "$(id -u)" != 0 ]; then SUDO=(sudo); fi
"${SUDO[@]}" apt-get update
# shellcheck disable=SC2086
"${SUDO[@]}" apt-get install -y --no-install-recommends $KESTRUN_PACKAGES

jobs="${KESTRUN_JOBS:-$(nproc)}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs" --target kestrun
exec ./build/kestrun "$@"
