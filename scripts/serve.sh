#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds, and serves the demo site
# on loopback (the demo database is created and seeded on first run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The server, and the SQLite extension that scripts/backup.sh and
# scripts/restore.sh load.
cmake --build build -j"$(nproc)" --target zurva-serve zurva_sqlite
exec build/zurva-serve --config config/zurva-serve.json "$@"
