#!/usr/bin/env bash
# Runs the README's publishing walkthrough as written: every ```sh block between the
# "walkthrough" markers, in order, in one shell, in an empty home folder, with the tool
# on PATH and LAUNCHER_SRC naming this tree, as the README asks of its reader.
#   walkthrough.sh README TOOL_DIR SOURCE_DIR
set -euo pipefail
readme=$(realpath "$1") tool_dir=$(realpath "$2") source_dir=$(realpath "$3")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

script="$work/walkthrough.sh"
awk '
    /<!-- walkthrough -->/ { inside = 1; next }
    /<!-- end of walkthrough -->/ { inside = 0; next }
    inside && /^```sh$/ { block = 1; next }
    inside && block && /^```$/ { block = 0; print ""; next }
    inside && block { print }
' "$readme" >"$script"
if [ ! -s "$script" ]; then
    echo "walkthrough: no command blocks between the markers in $readme" >&2
    exit 1
fi
# What the walkthrough leaves running in the background (its web server) ends with it.
sed -i '1i trap '"'"'kill $(jobs -p) 2>/dev/null || true'"'"' EXIT' "$script"
echo "--- the walkthrough's commands:"
cat "$script"
echo "---"
# The package step compiles the launcher: keep the caller's compiler cache (not the empty
# home's) and its parallelism, and use ccache when it is there, so a rerun is quick.
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
    export CCACHE_CONFIGPATH="${CCACHE_CONFIGPATH:-${XDG_CONFIG_HOME:-$HOME/.config}/ccache/ccache.conf}"
    export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-6}"
mkdir "$work/home"
cd "$work/home"
export HOME="$work/home" LAUNCHER_SRC="$source_dir" PATH="$tool_dir:$PATH"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
bash -euo pipefail -x "$script"
echo "walkthrough: every command ran"
