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
