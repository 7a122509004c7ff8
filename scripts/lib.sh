# Shared by test.sh and run.sh.
WK_PACKAGES=(libxerces-c-dev libicu-dev libssl-dev libtirpc-dev libgtest-dev libbenchmark-dev
             cmake ninja-build ccache g++ pkg-config util-linux byacc)

wk_install_packages() {
    local missing=()
    for p in "${WK_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        echo "installing: ${missing[*]}"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

wk_ccache_env() {
    # Relative paths inside the cache let a fresh clone in another folder hit it.
    export CCACHE_BASEDIR="$ROOT"
    export CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}"
}

wk_jobs() { nproc; }
wk_test_jobs() { local n; n=$(nproc); echo $((n * 2)); }
