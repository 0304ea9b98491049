#!/usr/bin/env bash
# One member's uploads all at once, beside the home page. The demo member
# posts UPLOADS uploads of one picture together (by default a progressive
# picture of the largest size taken whose scans each pass over the whole
# picture, some 37 KB: the costliest picture of that size that the decoder
# still starts on, which the check refuses at its work budget), while wrk
# measures the home page (--latency), after a run of the home page alone.
# Prints the home page's latency percentiles in both runs, what the uploads
# were answered, and the server process's CPU time over the burst and its
# peak resident memory (VmHWM) before and after it.
#
#   bench/upload_burst.sh [seconds of each wrk run]
#
# Environment: UPLOADS (48), MEMBERS (1: the demo member sends them all;
# more: that many seeded members, their albums emptied, take turns),
# PICTURE (a JPEG file to post instead of the one made), CONNECTIONS (8,
# wrk's on the home page), THREADS (2), BUILD_DIR (build), SERVER (a
# zurva-serve binary to run instead of building one).
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-10}"
uploads="${UPLOADS:-48}"
members="${MEMBERS:-1}"
connections="${CONNECTIONS:-8}"
threads="${THREADS:-2}"
build="${BUILD_DIR:-build}"

source bench/helpers.sh
need_tools wrk jq curl python3 sqlite3
server_binary="$(serve_binary "$build" zurva-serve zurva_sqlite make-test-jpeg)"

work="$(mktemp -d)"
trap 'kill "${pids[@]}" 2>/dev/null; wait; rm -rf "$work"' EXIT
pids=()

if [ -n "${PICTURE:-}" ]; then
  cp "$PICTURE" "$work/picture.jpg"
else
  [ -x "$build/make-test-jpeg" ] || cmake --build "$build" --target make-test-jpeg >/dev/null
  "$build/make-test-jpeg" 3072 2048 wholepicturescans >"$work/picture.jpg"
fi
# The form's value: the picture's base64 text, URL-encoded.
python3 -c 'import base64, sys, urllib.parse
print("photodata=" + urllib.parse.quote(base64.b64encode(open(sys.argv[1], "rb").read()).decode(), safe=""), end="")' \
  "$work/picture.jpg" >"$work/form"

# The logins of many members are not limited here.
jq '. * {"rate_limit": {"paths": []}}' config/zurva-serve.json >"$work/config.json"
serve_in_background "$server_binary" "$work" --config "$work/config.json"
pids+=("$server_pid")
cookies=()
if [ "$members" -le 1 ]; then
  cookies+=("$(demo_login "$url")") || { echo "the demo member cannot log in" >&2; exit 1; }
else
  # Seeded members from number 10 on (a locked one cannot log in), their
  # albums emptied.
  BUILD_DIR="$build" scripts/sqlite-shell.sh "$work/data/zurva.db" \
    "update zurva_user set photo=null where userid between 10 and $((9 + 4 * members))" >/dev/null
  for ((m = 10; m < 10 + 4 * members && ${#cookies[@]} < members; m++)); do
    cookie="$(curl -s -D - -o /dev/null -H "Referer: $url/login.asp" \
      --data "username=member$m%40example.com&password=123456&log_type=1&inpass=1" "$url/chklogin.asp" |
      grep -io 'set-cookie: kalimo=[^;]*' | head -1 | cut -d' ' -f2 || true)"
    [ -z "$cookie" ] || cookies+=("$cookie")
  done
fi

# The server's CPU time in seconds (user and system), and its peak memory in MB.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$server_pid/stat"
}
peak_mb() { awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$server_pid/status"; }

echo "wrk.path = \"/\"" >"$work/home.lua"
echo "zurva-serve at $url; $uploads uploads by ${#cookies[@]} member(s) of a $(($(stat -c %s "$work/picture.jpg") / 1024)) KB picture;" \
  "wrk -t$threads -c$connections -d${duration}s --timeout 30s --latency on the home page"
home() { wrk -t"$threads" -c"$connections" -d"${duration}s" --timeout 30s --latency -s "$work/home.lua" "$url" >"$1"; }
home "$work/alone"

# The uploads, all at once; each one's answer time.
burst() {  # name
  : >"$work/$1.times"
  local i
  for i in $(seq "$uploads"); do
    curl -s -o "$work/$1.$i" -w '%{time_total} %{http_code}\n' --max-time 60 \
      -H "Cookie: ${cookies[i % ${#cookies[@]}]}" -H "Referer: $url/upload.asp" \
      --data-binary "@$work/form" -H "Content-Type: application/x-www-form-urlencoded" \
      "$url/upload.asp?act=upload" >>"$work/$1.times" &
    pids+=($!)
  done
  for _ in $(seq 900); do
    [ "$(wc -l <"$work/$1.times")" -ge "$uploads" ] && break
    sleep 0.1
  done
}

# The burst alone, for its CPU time; then again beside the home page.
peak_before="$(peak_mb)"
cpu_before="$(cpu_seconds)"
burst alone
cpu_after="$(cpu_seconds)"
peak_alone="$(peak_mb)"
home "$work/burst" &
wrk_pid=$!
sleep 1
burst beside
wait "$wrk_pid"

echo
printf "%-26s %9s %9s %9s %9s %9s %9s %8s\n" "home page" requests p50 p90 p99 max timeouts non-2xx
wrk_latency "alone" "$work/alone"
wrk_latency "during $uploads uploads" "$work/burst"
echo
echo "server CPU over the burst alone: $(awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { printf "%.2f", b - a }') s;" \
  "peak memory before the bursts $peak_before MB, after the first $peak_alone MB, after the second $(peak_mb) MB"
for run in alone beside; do
  sort -n "$work/$run.times" | awk -v run="$run" '{ t[NR] = $1 }
    END { printf "uploads %s: %d answered, answer time median %.2f s, slowest %.2f s\n", run, NR, t[int((NR + 1) / 2)], t[NR] }'
done
echo "what the first burst was told:"
for i in $(seq "$uploads"); do
  iconv -f gbk -t utf-8 "$work/alone.$i" 2>/dev/null | grep -o "alert('[^']*')" | head -1 || echo "(no message)"
done | sort | uniq -c
