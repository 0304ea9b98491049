#!/usr/bin/env bash
# The home page while the SMS gateway stalls. The server's gateway is a port
# that takes every connection and never answers; the demo member fires GIFTS
# gift-with-SMS posts at once (more than the server's 64 workers), and wrk
# measures the home page meanwhile (--latency), after a run of the home page
# alone. Prints the home page's latency percentiles in both runs, how soon
# the gift posts were answered, and whether the SMS charges all came back:
# every charge has its ledger row given back, and the member's balance moved
# by exactly the sum of her ledger rows.
#
#   bench/sms_stall.sh [seconds of each wrk run]
#
# Environment: GIFTS (72), CONNECTIONS (8, wrk's on the home page), THREADS
# (2), BUILD_DIR (build), SERVER (a zurva-serve binary to run instead of
# building one), SETTINGS (a JSON object whose keys replace those of
# config/zurva-serve.json, after the script's own: the login limit lifted,
# the stalled gateway).
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-12}"
gifts="${GIFTS:-72}"
connections="${CONNECTIONS:-8}"
threads="${THREADS:-2}"
build="${BUILD_DIR:-build}"

source bench/helpers.sh
need_tools wrk jq curl sqlite3 python3
server_binary="$(serve_binary "$build" zurva-serve zurva_sqlite)"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The stalled gateway: it takes every connection and never answers.
python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4096)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$work/gateway.port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/gateway.port" ] && break; sleep 0.1; done
gateway_port="$(cat "$work/gateway.port")"

gateway="http://127.0.0.1:$gateway_port/sms?u={username}&p={password}&m={mobile}&t={message}"
jq --arg gateway "$gateway" --argjson s "${SETTINGS:-{\}}" \
  '. * {"rate_limit": {"paths": []}, "application": {"zurva_sms_gateway": [$gateway]}} * $s' \
  config/zurva-serve.json >"$work/config.json"
"$server_binary" --config "$work/config.json" --port 0 --data "$work/data" >"$work/address" 2>"$work/server.log" &
pids+=($!)
for _ in $(seq 3000); do
  grep -q "http://" "$work/address" && break
  kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
url="$(grep -o 'http://[^ ]*' "$work/address")"
url="${url%/}"

sql() { BUILD_DIR="$build" scripts/sqlite-shell.sh "$work/data/zurva.db" "$1"; }
# Demo member 1 (a gold card member) sends the gifts to demo member 2, who
# has a mobile number; her balance covers every gift and notice.
sql "update zurva_user set emoney=100000 where userid=1" >/dev/null
member_cookie="$(curl -s -D - -o /dev/null -H "Referer: $url/login.asp" \
  --data 'username=demo1%40example.com&password=demo123&log_type=1&inpass=1' "$url/chklogin.asp" |
  grep -io 'set-cookie: kalimo=[^;]*' | head -1 | cut -d' ' -f2 || true)"
[ -n "$member_cookie" ] || { echo "the demo member cannot log in" >&2; cat "$work/server.log" >&2; exit 1; }
balance_and_ledger() {
  sql "select (select emoney from zurva_user where userid=1), (select coalesce(sum(b_count),0) from emoneymx where userid=1)"
}
ledger_count() { sql "select count(*) from emoneymx where userid=1 and b_history like '$1%'"; }
before="$(balance_and_ledger)"

echo "wrk.path = \"/\"" >"$work/home.lua"
echo "zurva-serve at $url, its SMS gateway stalled (127.0.0.1:$gateway_port);" \
  "wrk -t$threads -c$connections -d${duration}s --timeout 30s --latency on the home page"
home() { wrk -t"$threads" -c"$connections" -d"${duration}s" --timeout 30s --latency -s "$work/home.lua" "$url" >"$1"; }
home "$work/alone"

# The gift posts, all at once; each one's answer time and whether it says
# that the gift went out.
: >"$work/gift.times"
for i in $(seq "$gifts"); do
  curl -s -o "$work/gift.$i" -w '%{time_total} %{http_code}\n' --max-time 60 \
    -H "Cookie: $member_cookie" -H "Referer: $url/sendpresent.asp" \
    --data 'to=2&id=2&ifsms=1' "$url/sendsave.asp" >>"$work/gift.times" &
  pids+=($!)
done
sleep 1
home "$work/stalled"
for _ in $(seq 600); do
  [ "$(wc -l <"$work/gift.times")" -ge "$gifts" ] && break
  sleep 0.1
done

echo
printf "%-26s %9s %9s %9s %9s %9s %9s %8s\n" "home page" requests p50 p90 p99 max timeouts non-2xx
wrk_latency "alone" "$work/alone"
wrk_latency "during $gifts gift posts" "$work/stalled"
echo
sent=0
for i in $(seq "$gifts"); do
  if iconv -f gbk -t utf-8 "$work/gift.$i" 2>/dev/null | grep -q "已成功送出礼物"; then sent=$((sent + 1)); fi
done
sort -n "$work/gift.times" | awk -v gifts="$gifts" -v sent="$sent" '
  { t[NR] = $1; if ($1 < 1) fast++; if ($2 >= 500) bad++ }
  END { printf "gift posts: %d answered (%d say the gift went out), %d within a second, %d with status 5xx;" \
               " answer time median %.2f s, slowest %.2f s\n", NR, sent, fast, bad, t[int((NR + 1) / 2)], t[NR] }'
after="$(balance_and_ledger)"
charged="$(ledger_count "发送短信")"
returned="$(ledger_count "短信未发出")"
echo "SMS charges $charged, given back $returned;" \
  "balance|ledger sum before $before, after $after" \
  "($(awk -F'|' -v b="$before" -v a="$after" 'BEGIN { split(b, x, "|"); split(a, y, "|");
       print (x[1] - y[1] == y[2] - x[2]) ? "the balance moved by the ledger rows" : "THE BALANCE DOES NOT MATCH THE LEDGER" }'))"
