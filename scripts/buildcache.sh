# Sourced by the build scripts: what the builds keep outside the clone, in
# the user's cache folder, so that it outlives the clone and every clone of
# the project shares it.
#   cache_root                  the folder ($XDG_CACHE_HOME or ~/.cache, then idcard-reader)
#   use_compiler_cache ROOT     every compiler call goes through ccache from now on
#   compiler_cache_counts       "HITS CALLS" of ccache so far (all builds that use it)
#   stored_folder DIR BUILD...  DIR, made by BUILD once and kept while intact
#   cache_key PART...           a folder name for a set of versions and recipes

cache_root() {
    echo "${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/idcard-reader"
}

# use_compiler_cache ROOT: the compilers of the builds made from now on (the
# presets name ccache as their launcher) share one cache of at most 5 GB
# (IDCARD_CCACHE_SIZE). Paths under ROOT, the clone, are made relative to
# the build folder before hashing, and the build folder itself is not
# hashed, so that two clones in different folders share their hits. A
# build that writes full debug information into its objects would then
# carry the first clone's build folder; every build of the test command
# writes none or line tables only.
use_compiler_cache() {
    export CCACHE_DIR
    CCACHE_DIR=$(cache_root)/ccache
    export CCACHE_BASEDIR=$1
    export CCACHE_NOHASHDIR=1
    export CCACHE_MAXSIZE=${IDCARD_CCACHE_SIZE:-5G}
    # The configuration a caller's environment could change, back to ccache's own.
    unset CCACHE_DISABLE CCACHE_RECACHE CCACHE_READONLY CCACHE_NODIRECT CCACHE_SLOPPINESS
    mkdir -p "$CCACHE_DIR"
}

# compiler_cache_counts: the cache's hits (direct and preprocessed) and
# cacheable calls so far, "HITS CALLS"; a stage's are the difference of
# two readings.
compiler_cache_counts() {
    ccache --print-stats 2>/dev/null | awk -F'\t' '
        $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
        $1 == "cache_miss" { misses += $2 }
        END { printf "%d %d\n", hits, hits + misses }'
}

# cache_key PART...: the parts (names, versions, file contents' digests)
# joined into one folder name that changes whenever any part does: the
# readable parts first, a digest of them all last.
cache_key() {
    local readable digest
    readable=$(printf '%s-' "$@" | tr -c 'A-Za-z0-9.+_-' '_' | cut -c1-120)
    digest=$(printf '%s\n' "$@" | sha256sum | cut -c1-12)
    echo "${readable}${digest}"
}

# stored_folder_intact DIR: DIR was completed by stored_folder and every
# file it held then is there with the same content, and no other.
stored_folder_intact() {
    local dir=$1
    [ -f "$dir/.manifest" ] || return 1
    (cd "$dir" && sha256sum --quiet --strict --check .manifest >/dev/null 2>&1) || return 1
    [ "$(cd "$dir" && find . -type f ! -name .manifest | wc -l)" = "$(wc -l <"$dir/.manifest")" ]
}

# stored_folder DIR BUILD...: makes sure DIR holds what `BUILD... DIR`
# writes into it. An intact DIR is used as it is; a missing, unfinished or
# changed one is emptied and made again, and marked complete (its manifest)
# only once BUILD succeeded, so that an interrupted build never leaves a
# DIR that looks done. The build happens in place, since what it installs
# may name its own folder; runs at once wait for each other (DIR.lock).
# Status: BUILD's.
stored_folder() {
    local dir=$1
    shift
    stored_folder_intact "$dir" && return 0
    mkdir -p "$(dirname "$dir")"
    local lock status=0
    exec {lock}>"$dir.lock"
    flock "$lock"
    if ! stored_folder_intact "$dir"; then
        if [ -e "$dir" ]; then
            echo "cache: $dir is unfinished or changed; making it again" >&2
            rm -rf "$dir"
        fi
        mkdir -p "$dir"
        "$@" "$dir" || status=$?
        if [ $status -eq 0 ]; then
            local manifest
            manifest=$(cd "$dir" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum) &&
                if [ -n "$manifest" ]; then printf '%s\n' "$manifest"; fi >"$dir/.manifest.new" &&
                mv "$dir/.manifest.new" "$dir/.manifest" || status=$?
        fi
        [ $status -eq 0 ] || rm -rf "$dir"
    fi
    exec {lock}>&-
    return $status
}
