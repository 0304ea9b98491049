#!/usr/bin/env bash
# Takes an online backup of the site's database file while the server keeps
# serving:
#
#   scripts/backup.sh data/zurva.db backups/zurva-$(date +%F-%H%M).db
#
# The sqlite3 shell's .backup (SQLite's backup API) copies one consistent
# state of the database: every committed transaction, those still in the
# write-ahead log (zurva.db-wal) included, and nothing of one in progress. A
# plain copy of zurva.db misses what the log holds, and a copy of the two
# files taken while the server writes may pair a log with a file it does not
# belong to. Writers are not stopped: the server goes on writing to its log
# while the copy is read.
#
# The copy is then checked with PRAGMA integrity_check, through
# scripts/sqlite-shell.sh (the member table's indexes use the collation and
# functions of the project's SQLite extension), and given its name only when
# the check says "ok"; a backup that already exists is never overwritten.
# scripts/restore.sh puts a backup in place.
set -euo pipefail
# The copies hold what the database holds (password digests, mobile and ID
# numbers): readable by this user only.
umask 077
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -ne 2 ]; then
  echo "usage: $0 DATABASE BACKUP" >&2
  exit 2
fi
database="$1"
backup="$2"
if [ ! -f "$database" ]; then
  echo "$0: no database file at $database" >&2
  exit 1
fi
if [ -e "$backup" ]; then
  echo "$0: $backup exists already; name a new file" >&2
  exit 1
fi
case "$backup" in
  *\'*) echo "$0: the backup's name must not hold a quote: $backup" >&2; exit 1 ;;
esac
mkdir -p "$(dirname "$backup")"
partial="$backup.partial.$$"
trap 'rm -f "$partial" "$partial-journal" "$partial-wal" "$partial-shm"' EXIT

# Waits up to a minute for a moment the server does not hold the file locked.
"$root/scripts/sqlite-shell.sh" "$database" ".timeout 60000" ".backup main '$partial'"
check="$("$root/scripts/sqlite-shell.sh" "$partial" "PRAGMA integrity_check")"
if [ "$check" != "ok" ]; then
  echo "$0: the copy of $database fails its integrity check:" >&2
  echo "$check" >&2
  exit 1
fi
mv "$partial" "$backup"
trap - EXIT
echo "$0: $database -> $backup (integrity check: ok)"
