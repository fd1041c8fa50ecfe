# Sourced by the project's scripts. `require WHAT:PACKAGE ...` makes sure each
# WHAT is there, installing the Debian PACKAGE (or comma-separated packages)
# for what is missing, as root or through sudo. WHAT is a command, an absolute
# path of a file, or one of the checks below. Where it can't install, it prints
# the command to run and exits 1; it exits 1 too if the install left anything
# missing.

# gnuplot with a terminal that opens windows.
gnuplot_draws_windows() {
    local terminals
    terminals=$(gnuplot -e 'set terminal' 2>&1 </dev/null) || return 1
    grep -qE '^ *(x11|qt|wxt) ' <<<"$terminals"
}

# gnuplot that can draw where it runs: in windows on a display (as the
# launcher sees one), and as text elsewhere, where any gnuplot will do.
gnuplot_draws_here() {
    if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} || $(uname -s) == Darwin ]]; then
        gnuplot_draws_windows
    else
        command -v gnuplot >/dev/null 2>&1
    fi
}

# Wine's preloader, beside the loader it starts (Debian keeps both in
# /usr/lib/wine). Without it a Wine process now and then fails to start.
wine_preloader() {
    command -v wine64-preloader >/dev/null 2>&1 || [[ -x /usr/lib/wine/wine64-preloader ]]
}

require_present() {
    if [[ $1 == /* ]]; then
        [[ -e $1 ]]
    elif declare -F "$1" >/dev/null; then
        "$1"
    else
        command -v "$1" >/dev/null 2>&1
    fi
}

require() {
    local missing=() packages=() item package
    for item in "$@"; do
        require_present "${item%%:*}" && continue
        missing+=("${item%%:*}")
        package=${item#*:}
        packages+=(${package//,/ })
    done
    ((${#missing[@]})) || return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Missing: ${missing[*]}. Install them with your system's packages" \
            "(Debian's names: ${packages[*]})." >&2
        exit 1
    fi
    # env carries the setting past sudo, which resets the environment.
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
    if [[ $(id -u) != 0 ]]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Missing: ${missing[*]}. As root, run:" \
                "apt-get update && apt-get install -y ${packages[*]}" >&2
            exit 1
        fi
        apt=(sudo "${apt[@]}")
    fi
    echo "Installing ${packages[*]} for ${missing[*]}" >&2
    "${apt[@]}" update -q >&2 && "${apt[@]}" install -y "${packages[@]}" >&2 || true
    local still=()
    for item in "${missing[@]}"; do
        require_present "$item" || still+=("$item")
    done
    if ((${#still[@]})); then
        echo "Still missing after the install: ${still[*]}" >&2
        exit 1
    fi
}
