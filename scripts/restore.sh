#!/usr/bin/env bash
# Puts a backup made by scripts/backup.sh in place of the site's database
# file. Stop the server first (systemctl stop zurva-serve): a server still
# running keeps the old file open and writes on into it.
#
#   scripts/restore.sh backups/zurva-2025-05-01-0300.db data/zurva.db
#
# The backup is checked first (PRAGMA integrity_check through
# scripts/sqlite-shell.sh). The current database file and its write-ahead log
# and index (DATABASE-wal, DATABASE-shm) are moved aside to
# DATABASE.before-restore-<time>[-wal|-shm], never deleted: a log left beside
# the restored file would be read as part of it.
set -euo pipefail
# The copies hold what the database holds (password digests, mobile and ID
# numbers): readable by this user only.
umask 077
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -ne 2 ]; then
  echo "usage: $0 BACKUP DATABASE" >&2
  exit 2
fi
backup="$1"
database="$2"
if [ ! -f "$backup" ]; then
  echo "$0: no backup at $backup" >&2
  exit 1
fi
check="$("$root/scripts/sqlite-shell.sh" "$backup" "PRAGMA integrity_check")"
if [ "$check" != "ok" ]; then
  echo "$0: the backup $backup fails its integrity check:" >&2
  echo "$check" >&2
  exit 1
fi
aside="$database.before-restore-$(date +%Y%m%d-%H%M%S)"
moved=""
for suffix in "" -wal -shm; do
  if [ -e "$database$suffix" ]; then
    mv "$database$suffix" "$aside$suffix"
    moved="$moved $aside$suffix"
  fi
done
mkdir -p "$(dirname "$database")"
cp "$backup" "$database.restoring.$$"
mv "$database.restoring.$$" "$database"
echo "$0: $backup -> $database${moved:+ (moved aside:$moved)}"
