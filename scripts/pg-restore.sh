#!/usr/bin/env bash
# Restores a dump of the site's PostgreSQL database (pg_dump -Fc) into an
# empty database, made beforehand like the site's own (UTF-8, the C
# collation, owned by the site's login):
#
#   createdb -h db.example.com -U postgres -O zurva -E UTF8 -T template0 \
#       --lc-collate=C --lc-ctype=C zurva_restored
#   scripts/pg-restore.sh zurva-2025-05-01.dump -h db.example.com -U zurva -d zurva_restored
#
# The arguments after the dump go to psql (host, port, login, database).
# It restores in one transaction: whole or not at all. It sets the search
# path to the schema the functions live in ("public", or ZURVA_SCHEMA),
# where pg_restore clears it: a dump taken from a database of an earlier
# version, whose functions called one another by their plain names, then
# restores too.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 DUMP [psql options: -h HOST -p PORT -U LOGIN -d DATABASE]" >&2
  exit 2
fi
dump="$1"
shift
if [ ! -f "$dump" ]; then
  echo "$0: no dump at $dump" >&2
  exit 1
fi
schema="${ZURVA_SCHEMA:-public}"
pg_restore --no-owner -f - "$dump" |
  sed "s/^SELECT pg_catalog.set_config('search_path', '', false);\$/SELECT pg_catalog.set_config('search_path', '$schema', false);/" |
  psql -q -X -v ON_ERROR_STOP=1 --single-transaction "$@" >/dev/null
echo "$0: $dump restored"
