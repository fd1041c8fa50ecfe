# Sourced by the project's scripts. `require WHAT:PACKAGE ...` makes sure each WHAT
# (a command, or an absolute path of a file) is there, installing the Debian
# PACKAGE (or comma-separated packages) for what is missing; elsewhere it says
# what to install and exits.
require() {
    local missing=() item what package
    for item in "$@"; do
        what=${item%%:*}
        package=${item#*:}
        if [[ $what == /* ]]; then
            [[ -e $what ]] && continue
        else
            command -v "$what" >/dev/null 2>&1 && continue
        fi
        missing+=(${package//,/ })
    done
    ((${#missing[@]})) || return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Please install: ${missing[*]} (Debian package names)" >&2
        exit 1
    fi
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    echo "Installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}
