# Shared by test.sh, run.sh and the benchmarks (bench/).
WK_PACKAGES=(libxerces-c-dev libicu-dev libssl-dev libtirpc-dev libgtest-dev libbenchmark-dev
             cmake ninja-build ccache g++ pkg-config util-linux byacc file openssl)

# A one-node Slurm cluster for the other-batch back-end's tests
# (scripts/slurm-local.sh). Without it those tests say why and skip, so a
# machine that cannot have it still builds and tests the rest.
WK_CLUSTER_PACKAGES=(slurm-wlm munge)

# Whether something listens on the TCP port of the loopback address.
wk_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The packages named that are not installed, one a line.
wk_missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

wk_apt_install() {
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "installing: $*"
    $sudo apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >/dev/null
}

wk_install_packages() {
    local missing
    mapfile -t missing < <(wk_missing_packages "${WK_PACKAGES[@]}")
    if ((${#missing[@]})); then
        wk_apt_install "${missing[@]}"
    fi
}

# The cluster's packages: a failure to install them is told, not fatal.
wk_install_cluster_packages() {
    local missing
    mapfile -t missing < <(wk_missing_packages "${WK_CLUSTER_PACKAGES[@]}")
    if ((${#missing[@]})) && ! wk_apt_install "${missing[@]}"; then
        echo "could not install ${missing[*]}: the tests on a Slurm cluster skip" >&2
    fi
}

wk_ccache_env() {
    # Relative paths inside the cache let a fresh clone in another folder hit it.
    export CCACHE_BASEDIR="$ROOT"
    export CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}"
}

# The C library's settings the daemon begins with, as its launcher gives them:
# GLIBC_TUNABLES as it stands when not empty, else the heap's threshold for
# blocks of their own and, where the kernel hands them to a program that
# asks, its huge pages.
# They are read only as a program begins, so only its launcher can set them.
wk_heap_tunables() {
    if [ -n "${GLIBC_TUNABLES:-}" ]; then
        printf '%s\n' "$GLIBC_TUNABLES"
        return
    fi
    # Blocks of a mebibyte or more (the parsing of a large request body) are
    # the kernel's and go back to it once freed: with the library's own
    # threshold, which rises with what is freed, each service thread would
    # keep as much as the largest request it parsed. Huge pages are asked for
    # where the kernel hands them to a program that asks.
    local tunables=glibc.malloc.mmap_threshold=1048576
    if grep -qE '\[(always|madvise)\]' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null; then
        tunables="$tunables:glibc.malloc.hugetlb=1"
    fi
    printf '%s\n' "$tunables"
}

wk_jobs() { nproc; }
wk_test_jobs() { local n; n=$(nproc); echo $((n * 2)); }

# The folders of a run folder (made by mkconf.sh) whose entries are every
# user's on purpose: the folder the jobs run in and that of the flows'
# variable files (each the daemon's, with a folder of each other account whose
# jobs run or write there), the sticky folders the daemon makes for the jobs'
# temporary files and the users' tickets, and the stand-in batch system's
# folder of job scripts, where each job's script is its own user's. One a line.
wk_run_shares() {
    printf '%s\n' "$1/output" "$1/work/tmp" "$1/work/var_comm" "$1/work/user_tgt" \
        "$1/work/vyq/wkcluster/sim/jobfiles"
}

# As root, refuses a path that another user could change: the path, every folder
# above it and everything below it (but the folders named after --skip, which are
# checked on their own or hold what every user shares on purpose) must belong to
# root and be writable by nobody else. A folder writable by all but sticky, such
# as /tmp, is fine above it: nobody else can replace root's entries there. A
# folder named after --shared is such a folder inside the path (the daemon makes
# a few on purpose for every user's files): it must be root's, and writable by
# others only when sticky; what is in it is every user's. The shared folders of
# the run folder named after --run, and of every run folder found below the
# paths (a folder with etc/qn.conf and work), are taken so.
wk_root_only() {
    local skip=() shared=() runs=() paths=() a
    while (($#)); do
        case "$1" in
            --skip) skip+=("$2"); shift 2 ;;
            --shared) shared+=("$2"); shift 2 ;;
            --run) runs+=("$2"); shift 2 ;;
            *) paths+=("$1"); shift ;;
        esac
    done
    local path at info owner mode bad found prune=()
    for a in "${skip[@]}"; do prune+=(-path "$(realpath -m "$a")" -prune -o); done
    for path in "${paths[@]}"; do
        [ -d "$path" ] || continue
        while IFS= read -r -d '' found; do
            if [ -d "${found%/etc/qn.conf}/work" ]; then runs+=("${found%/etc/qn.conf}"); fi
        done < <(find "$(realpath -m "$path")" "${prune[@]}" -path '*/etc/qn.conf' -type f -print0)
    done
    for a in "${runs[@]}"; do
        mapfile -t -O "${#shared[@]}" shared < <(wk_run_shares "$(realpath -m "$a")")
    done
    for a in "${shared[@]}"; do prune+=(-path "$(realpath -m "$a")" -prune -o); done
    for a in "${shared[@]}"; do
        [ -e "$a" ] || continue
        [ -d "$a" ] && [ ! -L "$a" ] || wk_refuse_root "$a is no folder of its own"
        info="$(stat -c '%u %a' "$a")"
        owner="${info%% *}"
        mode="${info##* }"
        if [ "$owner" -ne 0 ] || { (((8#$mode & 8#022) != 0)) && (((8#$mode & 8#1000) == 0)); }; then
            wk_refuse_root "$a is not root's alone ($(stat -c 'uid %u, mode %a' "$a"))"
        fi
    done
    for path in "${paths[@]}"; do
        path="$(realpath -m "$path")"
        at="$(dirname "$path")"
        while :; do
            if [ -e "$at" ]; then
                info="$(stat -L -c '%u %a' "$at")"
                owner="${info%% *}"
                mode="${info##* }"
                if [ "$owner" -ne 0 ] || { (((8#$mode & 8#022) != 0)) && (((8#$mode & 8#1000) == 0)); }; then
                    wk_refuse_root "$at belongs to uid $owner with mode $mode"
                fi
            fi
            [ "$at" = "/" ] && break
            at="$(dirname "$at")"
        done
        [ -e "$path" ] || continue
        bad="$(find "$path" "${prune[@]}" \( ! -uid 0 -o \( -perm /022 ! -type l \) \) -print -quit)"
        if [ -n "$bad" ]; then
            wk_refuse_root "$bad is not root's alone ($(stat -c 'uid %u, mode %a' "$bad"))"
        fi
    done
}

# Closes the stand-in batch system's tree of a run folder (work/vyq/wkcluster)
# to every account but this one, which alone writes it: what of it is this
# account's loses the writes of others. Its folders go first, from the top
# down, so that nobody can put a link in place of what is closed next; no
# link is followed. A tree of an earlier version was open to every account.
wk_close_cluster_tree() {
    local top="$1" d
    [ -d "$top" ] || return 0
    for d in "$top" "$top/logdir" "$top/sim" "$top/sim/jobs"; do
        if [ -d "$d" ] && [ ! -L "$d" ] && [ -O "$d" ]; then
            chmod 0755 "$d"
        fi
    done
    # What this account cannot read (another's job script) is none of its own.
    find "$top" -xdev -user "$(id -u)" ! -type l -perm /022 -exec chmod go-w {} + 2>/dev/null || true
}

# Makes the file PATH from standard input unless it is there, as the account's
# alone (0600): written under another name and linked into place, so that
# nobody else reads it at all, nor anyone a half-made one. Of two starts at the
# same moment, the first file made stays.
wk_private_once() {
    local path="$1" made
    made="$(umask 077 && mktemp "$path.XXXXXX")"
    cat > "$made"
    ln "$made" "$path" 2>/dev/null || true
    rm -f "$made"
}

wk_refuse_root() {
    echo "run.sh: running as root, but $1: another user could change what root would" \
         "build or run. Run as that user, or from a tree and a run folder of root's." >&2
    exit 2
}
