# Shared set-up for ./run and ./test; sourced, not executed.
#
# install_packages: apt-installs whatever scripts/packages.txt lists and the
#   machine lacks (through sudo when not root).
# configure_tree DIR TYPE [cmake args...]: configures DIR when needed.
# build_tree DIR TYPE [cmake args...]: configures DIR when needed and builds it.

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Every core unless DOF_JOBS says otherwise (a shared machine).
jobs="${DOF_JOBS:-$(nproc 2>/dev/null || echo 2)}"

install_packages() {
    local wanted missing=() pkg
    wanted=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$top/scripts/packages.txt")
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; return 1; }
        sudo="sudo"
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq || return 1
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

configure_tree() {
    local dir="$1" type="$2"
    shift 2
    if [ ! -f "$top/$dir/CMakeCache.txt" ]; then
        cmake -S "$top" -B "$top/$dir" -DCMAKE_BUILD_TYPE="$type" "$@" || return 1
    fi
}

build_tree() {
    configure_tree "$@" || return 1
    cmake --build "$top/$1" -j "$jobs" || return 1
}
