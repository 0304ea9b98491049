# Shell helpers of the load benchmarks, sourced from the repository's root.

# need_tools TOOL…: installs the Debian packages of these names when one of
# the commands is missing.
need_tools() {
  local tool sudo=""
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      [ "$(id -u)" -eq 0 ] || sudo="sudo"
      $sudo apt-get update -qq
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >/dev/null
      return
    fi
  done
}

# serve_binary BUILD_DIR TARGET…: the zurva-serve to measure: $SERVER when
# set, else the one of BUILD_DIR, built with the targets named (after the
# project's dependencies are installed).
serve_binary() {
  if [ -n "${SERVER:-}" ]; then
    echo "$SERVER"
    return
  fi
  local build="$1"
  shift
  scripts/install-deps.sh >&2
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null
  echo "$build/zurva-serve"
}

# serve_in_background BINARY WORK [ARG…]: starts zurva-serve (BINARY) with
# the ARGs on a free port, its data under WORK/data, its output in
# WORK/address and WORK/server.log, and waits until it serves; sets
# server_pid and url (without the final "/").
serve_in_background() {
  local binary="$1" dir="$2"
  shift 2
  "$binary" "$@" --port 0 --data "$dir/data" >"$dir/address" 2>"$dir/server.log" &
  server_pid=$!
  until grep -q "http://" "$dir/address"; do
    kill -0 "$server_pid" 2>/dev/null || { cat "$dir/server.log" >&2; return 1; }
    sleep 0.1
  done
  url="$(grep -o 'http://[^ ]*' "$dir/address")"
  url="${url%/}"
}

# demo_login URL: the member cookie (kalimo=…) of demo member 1, as a
# browser gets it from the login form; fails when she cannot log in.
demo_login() {
  curl -s -D - -o /dev/null -H "Referer: $1/login.asp" \
    --data 'username=demo1%40example.com&password=demo123&log_type=1&inpass=1' "$1/chklogin.asp" |
    grep -io 'set-cookie: kalimo=[^;]*' | head -1 | cut -d' ' -f2 | grep .
}

# wrk_latency NAME FILE: one line of the latencies wrk --latency wrote to
# FILE: requests, p50, p90, p99, max, timeouts, answers other than 2xx/3xx.
wrk_latency() {
  awk -v name="$1" '
    /^ *50% / { p50 = $2 } /^ *90% / { p90 = $2 } /^ *99% / { p99 = $2 }
    /^ *Latency / && !max { max = $4 }
    / requests in / { requests = $1 } /Socket errors:/ { timeouts = $NF }
    /Non-2xx or 3xx responses:/ { bad = $5 }
    END { printf "%-26s %9d %9s %9s %9s %9s %9d %8d\n", name, requests, p50, p90, p99, max, timeouts,
                 bad + 0 }' "$2"
}
