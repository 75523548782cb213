# Shared set-up for scripts/run, scripts/test and scripts/bench: installs the
# Debian packages the project needs (only those missing), then configures and
# builds one build directory. Sourced, not run.

set -euo pipefail

LORVAN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Everything a fresh Debian 12 machine lacks to build, test and run Lorvan.
LORVAN_PACKAGES=(
    build-essential g++ pkg-config cmake ninja-build ca-certificates
    qt6-base-dev libssl-dev libicu-dev
    googletest libgtest-dev libbenchmark-dev
    xvfb xauth xdotool wmctrl openbox fonts-dejavu-core
)

lorvan_log() { printf '==> %s\n' "$*" >&2; }

lorvan_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        lorvan_log "Installing packages needs root rights and sudo is not available: $*"
        return 1
    fi
}

lorvan_install_packages() {
    local missing=() pkg
    for pkg in "${LORVAN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    # The SQLCipher source is fetched with npm; any working npm will do.
    command -v npm >/dev/null 2>&1 || missing+=(npm)
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    lorvan_log "Installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    lorvan_as_root apt-get update -qq
    lorvan_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# lorvan_build BUILD_DIR CMAKE_ARGS... : configures (once) and builds.
lorvan_build() {
    local dir=$1; shift
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    if [ ! -f "$dir/build.ninja" ]; then
        lorvan_log "Configuring $dir"
        cmake -S "$LORVAN_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    fi
    lorvan_log "Building $dir"
    cmake --build "$dir" -j "$jobs"
}
