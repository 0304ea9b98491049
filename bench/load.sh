#!/usr/bin/env bash
# Load benchmark of zurva-serve on loopback: wrk drives the static file and
# each page of the list below against the same server (a fresh demo database
# in a temporary data folder), in rounds; within a round the static file runs
# first and every page after it, so each page's ratio to the static file is
# taken under the same conditions. The script prints every run (with the
# server's CPU time per request, which other load on the machine disturbs
# far less than the rate), then for each page its mean requests per second
# and its ratio to the static file (the mean of the rounds' ratios, with the
# lowest and highest), and the same ratio of CPU time per request; last the
# server's peak resident memory (and its resident memory at the end).
#
#   bench/load.sh [seconds per run] [rounds]
#
# Environment: THREADS (wrk threads, 4), CONNECTIONS (32; below the server's
# worker_threads, 64, each connection keeps its worker; beyond it,
# connections take turns through the waiting room, see host/serve/workers.h),
# STATIC_PATH (/css.css), BUILD_DIR (build), SERVER (a zurva-serve binary to
# run instead of building one), SETTINGS (a JSON object whose keys replace
# those of config/zurva-serve.json; by default it lifts the login rate limit,
# which a benchmark that logs in continuously would hit; SETTINGS='{}' for a
# binary that predates the rate limit), MEMBERS or DEMO_MEMBERS (the demo
# database's size, 3000 as configured; seeding 100000 takes a while before the
# runs start), BALANCE (the E-money the demo member gets before the runs, so
# that her gifts and purchases go on being made; 100000000).
#
# BACKEND=postgres puts the demo database on a throw-away PostgreSQL cluster
# (scripts/postgres.sh, in the temporary folder) instead of the embedded
# file. INSTANCES=N runs N servers on consecutive ports (from PORT, 18080)
# sharing the database, the data folder and their sessions (kept in the
# database), and spreads each run's connections over them (one wrk each);
# the rates are their sum and the CPU time per request that of all of them.
# Either of the two first measures the default (the embedded file, one
# server) with the same settings and prints its figures beside: each page's
# ratio to the static file on both, and its rate and CPU per request against
# the default's.
#
# The write rounds (the list "writes" below) follow the pages in each round:
# logins, messages, gifts, showcase purchases and friend requests, each
# request made as a member of its own. WRITERS (1000) of the demo's
# memberN@example.com members that can log in act, each logged in once
# beforehand and given BALANCE; every wrk thread takes a share of them of
# its own and goes through it request after request, so that the requests
# in flight at once are of members apart. Besides the rate and the servers'
# CPU per request, such a round gives the rows it wrote per request (1.00:
# every request wrote; a friend request run that goes through every
# member's 40 others starts again with requests already made), and on
# PostgreSQL the CPU per request of the database server's processes and the
# connections waiting for a lock (sampled five times a second: their mean
# over the run, all of them and by kind of lock: advisory, a row's or a
# transaction's, a whole table's; the others, such as a table file's
# extension, count only in all), then the statements seen waiting most.
# ONLY=pages or ONLY=writes runs only the pages (with the static file and
# the pages under load) or only the write rounds (with the static file).
set -euo pipefail
cd "$(dirname "$0")/.."

duration="${1:-5}"
rounds="${2:-3}"
threads="${THREADS:-4}"
connections="${CONNECTIONS:-32}"
static_path="${STATIC_PATH:-/css.css}"
build="${BUILD_DIR:-build}"
default_settings='{"rate_limit": {"paths": []}}'
settings="${SETTINGS:-$default_settings}"
MEMBERS="${MEMBERS:-${DEMO_MEMBERS:-}}"
if [ -n "${MEMBERS:-}" ]; then
  settings="$(jq -n --argjson s "$settings" --argjson n "$MEMBERS" '$s * {"database": {"demo_members": $n}}')"
fi
backend="${BACKEND:-file}"
instances="${INSTANCES:-1}"
base_port="${PORT:-18080}"
[[ "$backend" == file || "$backend" == postgres ]] || { echo "BACKEND is file or postgres" >&2; exit 2; }
[[ "$instances" =~ ^[1-9][0-9]*$ ]] || { echo "INSTANCES is a number" >&2; exit 2; }
if ((instances > 1)); then
  settings="$(jq -n --argjson s "$settings" '$s * {"sessions": {"store": "database"}}')"
fi

# The pages measured against the static file, one line each:
#   name  who  method  path  [form body]
# who: "-" a visitor, "member" the logged-in demo member (her signed cookie is
# sent; her gifts and purchases are paid from the balance BALANCE gave her), "searcher" the same member with the session of a search she posted,
# "searchers" as many searchers as connections, each with the session of her
# own search (one wrk thread per connection).
# A POST sends the body as a form, with a Referer of the site.
#
# The host runs the requests of one session one after the other, as a page
# host with session state does: every connection of "searcher" waits for the
# others, so that line shows the page's time for one visitor (requests/s is
# one over it) more than the rate the server can serve; "searchers" shows the
# rate for many visitors.
pages='
home          -       GET   /
city          -       GET   /city.asp?city=0&city1=0
newest        -       GET   /newmembers.asp
profile       -       GET   /userinfo.asp?id=1
album         -       GET   /xc.asp?id=1
quick_search_first -  GET   /quicksearch.asp?sex=577&agefrom=20&ageto=30&page=1
quick_search  -       GET   /quicksearch.asp?sex=577&agefrom=20&ageto=30&page=2
quick_search_last -   GET   /quicksearch.asp?sex=577&agefrom=20&ageto=30&page=999999
messages      -       GET   /demo/messages_index.asp
parties       -       GET   /party.asp
member_home   member  GET   /indexw.asp
member_profile member GET   /userinfo.asp?id=2
login_post    -       POST  /chklogin.asp  username=demo1%40example.com&password=demo123&log_type=1
message_send  member  POST  /userid_2_messagesend.html  content=hello
gift          member  POST  /sendsave.asp  to=2&id=2
purchase      member  POST  /save.asp  ORDERMONEY=1
search_result searcher GET  /result.asp
search_result_30 searcher GET /result.asp?page=30
search_results searchers GET /result.asp
'
# Pages measured while other connections load the server, one line each:
#   name  page  background page  background connections
# The name's ratio is also given to its page measured alone in the same round.
concurrent='
home_during_logins         home         login_post  2
member_home_during_logins  member_home  login_post  2
'
# The write rounds, one line each:
#   name  who  method  path  form body  count
# who: "-" a visitor, "writer" the acting member with her cookie. In the path
# and the body ("-": none) {account} stands for the acting member's account
# name and {other} for the number of another of the members that act: each
# member goes to the next 40 in turn, request after request.
# count: a select on the demo database whose growth over a run is the number
# of writes made, so that a page answered without writing shows as such.
writes='
write_login     -       POST  /chklogin.asp                     username={account}&password=123456&log_type=1  select sum(logins) from zurva_user
write_message   writer  POST  /userid_{other}_messagesend.html  content=hello    select count(*) from sendbooks
write_gift      writer  POST  /sendsave.asp                     to={other}&id=2  select count(*) from presentmx
write_purchase  writer  POST  /save.asp                         ORDERMONEY=1     select count(*) from emoneymx
write_friend    writer  POST  /userid_{other}_addfriends.html   -                select count(*) from friends
'
only="${ONLY:-}"
[[ -z "$only" || "$only" == pages || "$only" == writes ]] || { echo "ONLY is pages or writes" >&2; exit 2; }
[ "$only" != writes ] || { pages=""; concurrent=""; }
[ "$only" != pages ] || writes=""
writers="${WRITERS:-1000}"
[[ "$writers" =~ ^[1-9][0-9]*$ ]] || { echo "WRITERS is a number" >&2; exit 2; }

source bench/helpers.sh
need_tools wrk jq curl sqlite3
server_binary="$(serve_binary "$build" zurva-serve)"

# The default's figures first, when this run measures something else.
if [[ "$backend" != file || "$instances" != 1 ]] && [ -z "${BASELINE_OUT:-}" ]; then
  baseline="$(mktemp)"
  echo "== the default first: the embedded file, one server"
  BACKEND=file INSTANCES=1 BASELINE_OUT="$baseline" SERVER="$server_binary" "$0" "$duration" "$rounds"
  echo
  echo "== BACKEND=$backend INSTANCES=$instances"
fi

work="$(mktemp -d)"
servers=()
background=""
cleanup() {
  if [ -n "$background" ]; then kill "$background" 2>/dev/null || true; wait "$background" 2>/dev/null || true; fi
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$backend" = postgres ]; then pg_stop "$work/pg"; fi
  rm -rf "$work" "${baseline:-}"
}
trap cleanup EXIT

if [ "$backend" = postgres ]; then
  source scripts/postgres.sh
  chmod 755 "$work"  # the cluster's owner (postgres, when run as root) reaches its folder
  pg_port=$((base_port + 10000 > 65535 ? base_port - 10000 : base_port + 10000))
  pg_start "$work/pg" "$pg_port"
  settings="$(jq -n --argjson s "$settings" --arg host "$work/pg" --argjson port "$pg_port" '$s * {
    "connection": {"SqlLocalName": "bench-pg", "SqlUserName": "web", "SqlPassword": "pw", "SqlDatabaseName": "zurva_bench_db"},
    "database": {"servers": [{"name": "bench-pg", "host": $host, "port": $port, "sslmode": "disable"}]}}')"
fi

# The demo site as scripts/serve.sh serves it (3,000 demo members unless
# MEMBERS says otherwise), with the settings above, a fresh database and any
# free port. A first server seeds the database and stops; the server measured
# starts on the seeded database, so that its memory is that of serving.
jq --argjson s "$settings" '. * $s' config/zurva-serve.json >"$work/config.json"
# start_server PORT: one more server on the shared data folder.
start_server() {
  local address="$work/address.${#servers[@]}"
  : >"$address"
  "$server_binary" --config "$work/config.json" --port "$1" --data "$work/data" >"$address" 2>>"$work/server.log" &
  servers+=($!)
  for _ in $(seq 30000); do
    grep -q "http://" "$address" && return 0
    kill -0 "${servers[-1]}" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "the server did not start" >&2
  exit 1
}
# A first server seeds the database and stops.
start_server "$((instances > 1 ? base_port : 0))"
kill "${servers[0]}"
wait "${servers[0]}" || true
servers=()
urls=()
for ((k = 0; k < instances; k++)); do
  start_server "$((instances > 1 ? base_port + k : 0))"
  u="$(grep -o 'http://[^ ]*' "$work/address.$k")"
  urls+=("${u%/}")
done
url="${urls[0]}"
server="${servers[0]}"

# The demo member's cookie, as a browser gets it from the login form.
member_cookie="$(curl -s -D - -o /dev/null -H "Referer: $url/login.asp" \
  --data 'username=demo1%40example.com&password=demo123&log_type=1&inpass=1' "$url/chklogin.asp" |
  grep -io 'set-cookie: kalimo=[^;]*' | head -1 | cut -d' ' -f2 || true)"
[ -n "$member_cookie" ] || { echo "the demo member cannot log in" >&2; cat "$work/server.log" >&2; exit 1; }
# Runs a statement on the demo database.
demo_sql() {
  if [ "$backend" = postgres ]; then
    pg_psql "$work/pg" "$pg_port" -d zurva_bench_db -qc "$1" >/dev/null
  else
    BUILD_DIR="$build" scripts/sqlite-shell.sh "$work/data/zurva.db" "$1" >/dev/null
  fi
}
# Money for her gifts and purchases (demo member 1), so that every one of
# them is paid and written rather than refused.
demo_sql "update zurva_user set emoney=${BALANCE:-100000000} where userid=1"

# The session of a search the demo member posted (women aged 20 to 30, the
# worked example's kind): the result page reads the search's condition there.
search_criteria='order=0&daynum=0&sex=577&agefrom=20&ageto=30&province1=0&city1=0&heightfrom=160'
search_criteria+='&heightto=180&degreefrom=122&degreeto=127&incomefrom=&incometo=&marystatus=&weightfrom='
search_criteria+='&weightto=&ancestor=&province=0&city=0&housesta=&job=&ptype=&mtype=&daynum1=0'
new_search_session() {
  curl -s -D - -o /dev/null -H "Cookie: $member_cookie" -H "Referer: $url/search.asp" \
    --data "$search_criteria" "$url/zurvarasult.asp" |
    grep -io 'set-cookie: ZURVASESSIONID=[^;]*' | head -1 | cut -d' ' -f2 || true
}
search_session="$(new_search_session)"
[ -n "$search_session" ] || { echo "the demo member cannot search" >&2; cat "$work/server.log" >&2; exit 1; }
# One more session per connection for "searchers".
search_sessions=()
for _ in $(seq "$connections"); do search_sessions+=("$(new_search_session)"); done

# Prints the rows of a select on the demo database, the fields apart by a space.
demo_rows() {
  if [ "$backend" = postgres ]; then
    pg_psql "$work/pg" "$pg_port" -d zurva_bench_db -qAtX -F' ' -c "$1"
  else
    BUILD_DIR="$build" scripts/sqlite-shell.sh "$work/data/zurva.db" "$1" | tr '|' ' '
  fi
}
# The members of the write rounds: number, account name (URL-encoded) and the
# member cookie of a login of her own, one line each, in "$work/writers".
writer_ids=""
if [ -n "$writes" ]; then
  demo_rows "select userid, zurvauser from zurva_user where zurvauser like 'member%@example.com'
             and coalesce(ifdel,0)<>1 order by userid limit $writers" >"$work/writer_accounts"
  [ -s "$work/writer_accounts" ] || { echo "the demo database has no members to write" >&2; exit 1; }
  writer_ids="$(cut -d' ' -f1 "$work/writer_accounts" | paste -sd,)"
  # A member's login, as the form posts it: her cookie in FILE.
  writer_login() {  # account FILE
    curl -s -D - -o /dev/null -H "Referer: $url/login.asp" \
      --data "username=$1&password=123456&log_type=1" "$url/chklogin.asp" |
      grep -io 'set-cookie: kalimo=[^;]*' | head -1 | cut -d' ' -f2 >"$2" || true
  }
  # Eight at a time (a bare "wait" would wait for the servers too).
  logins=()
  while read -r id account; do
    writer_login "${account/@/%40}" "$work/writer_cookie.$id" &
    logins+=($!)
    if ((${#logins[@]} == 8)); then wait "${logins[@]}"; logins=(); fi
  done <"$work/writer_accounts"
  if ((${#logins[@]})); then wait "${logins[@]}"; fi
  while read -r id account; do
    cookie="$(cat "$work/writer_cookie.$id")"
    [ -n "$cookie" ] || { echo "member $id ($account) cannot log in" >&2; cat "$work/server.log" >&2; exit 1; }
    echo "$id ${account/@/%40} $cookie"
  done <"$work/writer_accounts" >"$work/writers"
  rm -f "$work"/writer_cookie.*
  # Money for their gifts and purchases.
  demo_sql "update zurva_user set emoney=${BALANCE:-100000000} where userid in ($writer_ids)"
fi

# One wrk script per page: method, body and headers.
lua_string() { jq -Rn --arg s "$1" '$s'; }
while read -r name who method path body; do
  [ -n "$name" ] || continue
  {
    echo "wrk.method = $(lua_string "$method")"
    echo "wrk.path = $(lua_string "$path")"
    if [ "$who" = member ]; then echo "wrk.headers[\"Cookie\"] = $(lua_string "$member_cookie")"; fi
    if [ "$who" = searcher ]; then
      echo "wrk.headers[\"Cookie\"] = $(lua_string "$member_cookie; $search_session")"
    fi
    if [ "$who" = searchers ]; then
      # Each thread (one connection) gets its own session's cookie.
      echo "local cookies = {"
      for session in "${search_sessions[@]}"; do echo "  $(lua_string "$member_cookie; $session"),"; done
      echo "}"
      echo "local threads = 0"
      echo "function setup(thread) threads = threads + 1; thread:set(\"cookie\", cookies[(threads - 1) % #cookies + 1]) end"
      echo "function init(args) wrk.headers[\"Cookie\"] = cookie end"
    fi
    if [ "$method" = POST ]; then
      echo "wrk.body = $(lua_string "${body:-}")"
      echo 'wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"'
      echo "wrk.headers[\"Referer\"] = $(lua_string "$url/login.asp")"
    fi
  } >"$work/$name.lua"
done <<<"$pages"
echo "wrk.path = $(lua_string "$static_path")" >"$work/static.lua"
# One wrk script per write round: each thread makes its requests from a share
# of the members of its own (every processes × threads-th, from its place
# among them: the arguments of run), one member after another.
if [ -n "$writes" ]; then
  jq -Rr 'split(" ") | "  {\(.[0]), \(.[1] | tojson), \(.[2] | tojson)},"' "$work/writers" >"$work/writers.lua"
fi
while read -r name who method path body count; do
  [ -n "$name" ] || continue
  {
    if [ "$body" = - ]; then body=""; fi
    echo "local method, path, body = $(lua_string "$method"), $(lua_string "$path"), $(lua_string "$body")"
    echo "local cookie = $([ "$who" = writer ] && echo true || echo false)"
    echo "local referer = $(lua_string "$url/login.asp")"
    echo "local members = {"
    cat "$work/writers.lua"
    echo "}"
    cat <<'LUA'
local created = 0
function setup(thread) thread:set("index", created); created = created + 1 end
local requests, n = {}, 0
function init(args)
  local process, processes, threads = tonumber(args[1]) or 0, tonumber(args[2]) or 1, tonumber(args[3]) or 1
  local first, step = process * threads + index + 1, processes * threads
  if first > #members then first, step = 1, 1 end
  for k = 1, math.min(40, #members - 1) do
    for i = first, #members, step do
      local me, other = members[i], members[(i + k - 1) % #members + 1]
      local function fill(s)
        return (s:gsub("{account}", function() return me[2] end):gsub("{other}", function() return tostring(other[1]) end))
      end
      local headers = {Host = wrk.headers["Host"], Referer = referer,
                       ["Content-Type"] = "application/x-www-form-urlencoded"}
      if cookie then headers["Cookie"] = me[3] end
      requests[#requests + 1] = wrk.format(method, fill(path), headers, fill(body))
    end
  end
end
function request() n = n % #requests + 1; return requests[n] end
LUA
  } >"$work/$name.lua"
done <<<"$writes"

# The database server's CPU time so far, in clock ticks: that of its
# processes (one for each connection) and of those it has seen end; 0 on the
# embedded file.
if [ "$backend" = postgres ]; then postmaster="$(head -1 "$work/pg/data/postmaster.pid")"; fi
db_ticks() {
  if [ "$backend" != postgres ]; then echo 0; return; fi
  # A name in /proc/PID/stat may hold spaces: the fields are counted after it.
  # (A process that ends meanwhile has no file left to read.)
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v pm="$postmaster" '
    { pid = $1; sub(/^.*\) /, "") }
    pid == pm { t += $12 + $13 + $14 + $15 }
    $2 == pm { t += $12 + $13 }
    END { print t + 0 }'
}
# sample_locks FILE STOP: until the file STOP appears, five times a second,
# the database's deadlocks so far (a line "n") and each connection to the
# demo database that waits for a lock (a line "q": the kind of lock and the
# statement's start).
sample_locks() {
  while [ ! -e "$2" ]; do
    echo "select 'n', deadlocks from pg_stat_database where datname = current_database();
          select 'q', wait_event, regexp_replace(left(query, 90), '\\s+', ' ', 'g')
          from pg_stat_activity where datname = current_database() and wait_event_type = 'Lock';"
    sleep 0.2
  done | pg_psql "$work/pg" "$pg_port" -d zurva_bench_db -qAtX -F'|' >"$1" 2>/dev/null || true
}
# The servers' CPU time so far, in clock ticks.
ticks() { for pid in "${servers[@]}"; do cat "/proc/$pid/stat"; done | awk '{ t += $14 + $15 } END { print t }'; }
# run NAME CONNECTIONS OUTPUT [THREADS]: one wrk run of a page's script, its
# connections spread over the servers; OUTPUT.cpu gets the servers' CPU
# ticks during the run. With several servers, OUTPUT holds the sum of their
# rates and requests, and the latencies seen on the first.
run() {
  local before; before="$(ticks)"
  local db_before; db_before="$(db_ticks)"
  local stop="$3.stop" sampler=""
  if [ "$backend" = postgres ]; then
    rm -f "$stop"
    sample_locks "$3.locks" "$stop" &
    sampler=$!
  fi
  local t="${4:-$(( $2 < threads ? $2 : threads ))}"
  # Each wrk is told its number among the run's, their count and its
  # threads (the write rounds' scripts share the members out by them).
  if ((instances == 1)); then
    wrk -t"$t" -c"$2" -d"${duration}s" --latency -s "$work/$1.lua" "$url" -- 0 1 "$t" >"$3"
  else
    local c=$(( ($2 + instances - 1) / instances )) k
    # THREADS in all, at least one each.
    t=$(( t / instances > 0 ? t / instances : 1 ))
    local runs=()
    for ((k = 0; k < instances; k++)); do
      wrk -t"$t" -c"$c" -d"${duration}s" --latency -s "$work/$1.lua" "${urls[$k]}" -- "$k" "$instances" "$t" >"$3.$k" &
      runs+=($!)
    done
    wait "${runs[@]}"
    # The summed line reads as wrk's own (" requests in " and the time), so
    # that the summary finds the request count the CPU time is divided by.
    awk -v duration="$duration" 'FNR == NR && !/requests in|Requests\/sec|Non-2xx/ { print }
         / requests in / { requests += $1 } /^Requests\/sec:/ { rps += $2 } /Non-2xx or 3xx responses:/ { bad += $5 }
         END { printf "  %d requests in %ss\nRequests/sec: %.2f\n", requests, duration, rps; if (bad) printf "  Non-2xx or 3xx responses: %d\n", bad }' \
      "$3".[0-9]* >"$3"
  fi
  if [ -n "$sampler" ]; then
    : >"$stop"
    wait "$sampler"
  fi
  echo $(( $(ticks) - before )) >"$3.cpu"
  echo $(( $(db_ticks) - db_before )) >"$3.dbcpu"
}
hz="$(getconf CLK_TCK)"
# Requests/sec, mean, 50% and 99% latency, non-2xx answers and the server's
# CPU microseconds per request of one run (a run beside a background load
# shares the server's CPU time with it).
summary() {  # round name path file
  awk -v round="$1" -v name="$2" -v path="$3" -v hz="$hz" -v ticks="$(cat "$4.cpu")" '
    /^ *Latency / && !mean { mean = $2 }
    /^ *50% / { p50 = $2 }
    /^ *99% / { p99 = $2 }
    / requests in / { requests = $1 }
    /^Requests\/sec:/ { rps = $2 }
    /Non-2xx or 3xx responses:/ { bad = $5 }
    END { printf "%-5s %-27s %-38s %10s %9s %9s %9s %7s %8.1f\n", round, name, substr(path, 1, 38), rps, mean, p50, p99,
                 bad + 0, requests ? ticks * 1e6 / hz / requests : 0 }
  ' "$4"
}
rps() { awk '/^Requests\/sec:/ { print $2 }' "$1"; }
cpu() { awk -v hz="$hz" -v ticks="$(cat "$1.cpu")" '/ requests in / { print ticks * 1e6 / hz / $1 }' "$1"; }
# A write round's own figures, one line: name, requests/s, the servers' and
# the database server's CPU microseconds per request, the rows written per
# request, the mean connections waiting for a lock (all, advisory, row,
# table) and the deadlocks during the run ("-" on the embedded file).
write_figures() {  # name file rows-written
  local locks="$2.locks"
  [ -f "$locks" ] || locks=/dev/null
  awk -v name="$1" -v hz="$hz" -v ticks="$(cat "$2.cpu")" -v db="$(cat "$2.dbcpu")" -v written="$3" \
      -v postgres="$([ "$backend" = postgres ] && echo 1 || echo 0)" '
    FNR == NR && / requests in / { requests = $1 }
    FNR == NR && /^Requests\/sec:/ { rps = $2 }
    FNR != NR && /^n\|/ { split($0, f, "|"); n++; if (n == 1) first = f[2]; last = f[2] }
    FNR != NR && /^q\|/ { split($0, f, "|"); w[2]++; if (f[2] == "advisory") w[3]++
                          else if (f[2] == "tuple" || f[2] == "transactionid") w[4]++
                          else if (f[2] == "relation") w[5]++ }
    END { if (!requests) requests = 1
          if (!postgres) { printf "%s %s %.1f - %.2f - - - - -\n", name, rps, ticks * 1e6 / hz / requests, written / requests; exit }
          printf "%s %s %.1f %.1f %.2f %.2f %.2f %.2f %.2f %d\n", name, rps, ticks * 1e6 / hz / requests,
                 db * 1e6 / hz / requests, written / requests, w[2] / (n ? n : 1), w[3] / (n ? n : 1),
                 w[4] / (n ? n : 1), w[5] / (n ? n : 1), last - first }' "$2" "$locks"
}
# The number a select on the demo database gives (0 for none).
demo_count() { local v; v="$(demo_rows "$1")"; echo "${v:-0}"; }

echo "zurva-serve at ${urls[*]} ($backend); wrk -t$threads -c$connections -d${duration}s --latency; $rounds rounds, static file first"
printf "%-5s %-27s %-38s %10s %9s %9s %9s %7s %8s\n" round run path requests/s mean p50 p99 non-2xx cpu_us
: >"$work/ratios"
for round in $(seq "$rounds"); do
  run static "$connections" "$work/static.$round"
  summary "$round" static "$static_path" "$work/static.$round"
  static_rps="$(rps "$work/static.$round")"
  static_cpu="$(cpu "$work/static.$round")"
  while read -r name who method path body; do
    [ -n "$name" ] || continue
    page_threads=""
    if [ "$who" = searchers ]; then page_threads="$connections"; fi
    # Each purchase adds a day to her showcase, up to 32,767 days; past them
    # a purchase is refused (a page as fast as any). Every run starts her
    # without one, so that it measures purchases made.
    if [ "$name" = purchase ]; then demo_sql "update zurva_user set iflianxi=NULL, moneytime=NULL where userid=1"; fi
    run "$name" "$connections" "$work/$name.$round" $page_threads
    summary "$round" "$name" "$method $path" "$work/$name.$round"
    echo "$name $(rps "$work/$name.$round") $static_rps - $(cpu "$work/$name.$round") $static_cpu" >>"$work/ratios"
  done <<<"$pages"
  while read -r name page load load_connections; do
    [ -n "$name" ] || continue
    run "$load" "$load_connections" "$work/$name.background.$round" &
    background=$!
    sleep 0.5
    run "$page" "$connections" "$work/$name.$round"
    wait "$background"
    background=""
    summary "$round" "$name" "$page + $load_connections x $load" "$work/$name.$round"
    summary "$round" "  (background)" "$load" "$work/$name.background.$round"
    echo "$name $(rps "$work/$name.$round") $static_rps $(rps "$work/$page.$round") - -" >>"$work/ratios"
  done <<<"$concurrent"
  while read -r name who method path body count; do
    [ -n "$name" ] || continue
    # Every purchase run starts the members without showcase days, every
    # friend request run without requests of theirs (at most 50 wait).
    if [ "$name" = write_purchase ]; then
      demo_sql "update zurva_user set iflianxi=NULL, moneytime=NULL where userid in ($writer_ids)"
    fi
    if [ "$name" = write_friend ]; then demo_sql "delete from friends where senduserid in ($writer_ids)"; fi
    rows_before="$(demo_count "$count")"
    run "$name" "$connections" "$work/$name.$round"
    rows_written=$(( $(demo_count "$count") - rows_before ))
    summary "$round" "$name" "$method $path" "$work/$name.$round"
    echo "$name $(rps "$work/$name.$round") $static_rps - $(cpu "$work/$name.$round") $static_cpu" >>"$work/ratios"
    write_figures "$name" "$work/$name.$round" "$rows_written" | tee -a "$work/write_figures" |
      awk '{ printf "      db_cpu_us %s  written/request %s  waiting for a lock %s (advisory %s, row %s, table %s)  deadlocks %s\n",
                    $4, $5, $6, $7, $8, $9, $10 }'
  done <<<"$writes"
done

echo
echo "page                         mean req/s   ratio to static (lowest-highest)   cpu ratio   ratio to the page alone"
# The means per page, for a run measured beside this one: name, req/s,
# ratio, CPU microseconds per request.
awk '{ n[$1]++; r[$1] += $2; q[$1] += $2 / $3; if ($5 != "-") c[$1] += $5 }
     END { for (k in n) printf "%s %.1f %.4f %.1f\n", k, r[k] / n[k], q[k] / n[k], c[k] / n[k] }' \
  "$work/ratios" >"$work/means"
if [ -n "${BASELINE_OUT:-}" ]; then cp "$work/means" "$BASELINE_OUT"; fi
awk '
  { n[$1]++; r[$1] += $2; q = $2 / $3; s[$1] += q
    if (!($1 in lo) || q < lo[$1]) lo[$1] = q
    if (!($1 in hi) || q > hi[$1]) hi[$1] = q
    if ($4 != "-") a[$1] += $2 / $4
    if ($5 != "-" && $5 > 0) c[$1] += $6 / $5
    if (!($1 in order)) { order[$1] = ++count; names[count] = $1 } }
  END { for (i = 1; i <= count; i++) { k = names[i]
          alone = k in a ? sprintf("%.2f", a[k] / n[k]) : ""
          cr = k in c ? sprintf("%.3f", c[k] / n[k]) : ""
          printf "%-28s %10.0f   %5.3f (%5.3f-%5.3f)        %9s   %s\n", k, r[k] / n[k], s[k] / n[k], lo[k], hi[k], cr, alone } }
' "$work/ratios"
if [ -n "${baseline:-}" ] && [ -s "$baseline" ]; then
  echo
  echo "beside the default (the embedded file, one server): BACKEND=$backend INSTANCES=$instances"
  echo "page                         ratio  default  ratio/default   req/s  default    x   cpu_us  default    x"
  awk 'FNR == NR { r[$1] = $2; q[$1] = $3; c[$1] = $4; next }
       ($1 in r) { printf "%-28s %5.3f  %7.3f  %13.2f  %6.0f  %7.0f %5.2f  %7.1f  %7.1f %5.2f\n",
                   $1, $3, q[$1], q[$1] ? $3 / q[$1] : 0, $2, r[$1], r[$1] ? $2 / r[$1] : 0, $4, c[$1], c[$1] ? $4 / c[$1] : 0 }' \
    "$baseline" "$work/means" | sort
fi
if [ -s "$work/write_figures" ]; then
  echo
  echo "write round     mean req/s   cpu_us   db_cpu_us   both_us   written/request   waiting for a lock: all  advisory  row  table   deadlocks"
  awk '{ if (!($1 in n)) names[++count] = $1
         n[$1]++; for (i = 2; i <= 10; i++) if ($i != "-") v[$1, i] += $i; else dash[$1, i] = 1 }
       function f(k, i, fmt) { return dash[k, i] ? "-" : sprintf(fmt, v[k, i] / n[k]) }
       END { for (j = 1; j <= count; j++) { k = names[j]
               both = dash[k, 4] ? "-" : sprintf("%.1f", (v[k, 3] + v[k, 4]) / n[k])
               printf "%-15s %10.0f %8.1f %11s %9s %17.2f %26s %9s %4s %6s %11s\n", k, v[k, 2] / n[k], v[k, 3] / n[k],
                      f(k, 4, "%.1f"), both, v[k, 5] / n[k], f(k, 6, "%.2f"), f(k, 7, "%.2f"), f(k, 8, "%.2f"),
                      f(k, 9, "%.2f"), dash[k, 10] ? "-" : sprintf("%d", v[k, 10]) } }' "$work/write_figures"
  # The statements seen waiting most in each write round: how many
  # connections waited with it, the mean over the samples.
  if [ "$backend" = postgres ]; then
    echo
    echo "waiting most (write round, connections waiting on it: the mean over the samples, lock, statement with its numbers as N)"
    while read -r name _; do
      [ -n "$name" ] || continue
      cat "$work/$name".[0-9]*.locks 2>/dev/null | awk -F'|' -v name="$name" '
        /^n\|/ { samples++ }
        /^q\|/ { q = $3; gsub(/-?[0-9]+/, "N", q); seen[$2 "|" q]++ }
        END { for (k in seen) printf "%d\t%s\t%.2f\t%s\n", seen[k], name, seen[k] / (samples ? samples : 1), k }' |
        sort -rn | head -3 | cut -f2- | tr '\t' ' '
    done <<<"$writes"
  fi
fi
# The server's peak resident memory over the whole run, and what it holds now.
awk '/^VmHWM:/ { peak = $2 } /^VmRSS:/ { now = $2 }
     END { printf "\nserver memory: peak resident %.1f MB, resident at the end %.1f MB\n", peak / 1024, now / 1024 }' \
  "/proc/$server/status"
if grep -q "  500  " "$work/server.log"; then
  echo "server log:" >&2
  cat "$work/server.log" >&2
fi
