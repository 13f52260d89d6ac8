#!/usr/bin/env bash
# The download engine with mirrors, against itself with one server and against aria2c given
# the same addresses, in one run. Three nginx servers on loopback serve the same folder:
# an update list, SMALL files of 64 KiB and MEDIUM of 1 MiB (2200 in all by default) and one
# BIG_MIB file. Cases, each with the bad server as the listed (first) address of every file,
# the two healthy ones as its mirrors:
#   one server          the listed address alone (the yardstick for "three healthy")
#   three healthy       three healthy servers
#   black hole          the first accepts connections and never answers
#   wrong bytes         the first serves other bytes under the same names, sizes and validators
#   slow                the first sends at SLOW_RATE per connection (nginx limit_rate)
# Ours checks each file's md5 as it arrives; aria2c is given the same md5 per file
# (checksum=md5=...), the same two files at a time with one connection each, and our time
# limits (10 s to connect and of silence). Prints seconds, the ratios to the healthy case
# and ours against aria2c, and what each left wrong or missing.
#   bench/mirrors/run.sh        BIG_MIB=512 SMALL=2000 MEDIUM=200 SLOW_RATE=100k CASE_LIMIT_S=300
# A run still going after CASE_LIMIT_S seconds is ended and shown as ">" that time.
# nginx and aria2 come from Debian's packages (scripts/setup-deps installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
big_mib=${BIG_MIB:-512}
small=${SMALL:-2000}
medium=${MEDIUM:-200}
slow_rate=${SLOW_RATE:-100k}
# A whole case may not take longer than this (aria2c can wait on a black hole per file).
case_limit=${CASE_LIMIT_S:-300}
out_base=${OUT_BASE:-$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}

"$root/scripts/setup-deps" # nginx, curl, aria2 and the build tools, when missing
source "$root/bench/lib/race.sh"
source "$root/bench/lib/work.sh"
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON \
    -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target mirrors_bench -j 2 >/dev/null
ours="$build/bench/mirrors/mirrors_bench"

start_work mirrors-bench
pids=()
cleanup_servers() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    cleanup_work
}
trap cleanup_servers EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# serve NAME ROOT [extra server-block lines...]: an nginx on a free port; sets port_NAME.
serve() {
    local name=$1 dir=$2 port
    shift 2
    port=$(free_port)
    mkdir -p "$work/$name/tmp"
    {
        echo "worker_processes 2;"
        echo "pid $work/$name/nginx.pid;"
        echo "error_log $work/$name/error.log;"
        echo "events { worker_connections 1024; }"
        echo "http {"
        echo "    access_log off; sendfile on; tcp_nopush on; keepalive_requests 100000;"
        for temp in body proxy fastcgi uwsgi scgi; do echo "    ${temp/body/client_body}_temp_path $work/$name/tmp/$temp;"; done
        echo "    server { listen 127.0.0.1:$port; root $dir;"
        for line in "$@"; do echo "        $line"; done
        echo "    }"
        echo "}"
    } >"$work/$name/nginx.conf"
    "$nginx_bin" -p "$work/$name" -c "$work/$name/nginx.conf" -g 'daemon off;' &
    pids+=($!)
    for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
    eval "port_$name=$port"
}

# A black hole: connections are accepted (by the kernel, into a long backlog) and never
# answered.
black_hole() {
    port_hole=$(free_port)
    python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(4096)
time.sleep(1e9)' "$port_hole" &
    pids+=($!)
    sleep 0.3
}

echo "making data in $work ..."
chmod 755 "$work"
mkdir -p "$work/www" "$work/wrong"
head -c "${big_mib}M" /dev/urandom >"$work/www/big.bin"
make_files "$work/www" "$small" "$medium"
files=$(cd "$work/www" && ls big.bin small/*.bin medium/*.bin)
# The update list: one line per file, as large as a list of that many entries is.
(cd "$work/www" && for f in $files; do
    printf '<res file="%s" size="%s" md5="%s" savePath="%%InstallPath%%/%s"/>\n' "$f" "$(stat -c %s "$f")" \
        "$(md5sum <"$f" | cut -d' ' -f1)" "$f"
done) >"$work/www/list.xml"
files="list.xml $files"
# The lying server's folder: the same names, sizes and modification times (so the same
# ETag and Last-Modified), other bytes.
python3 - "$work/www" "$work/wrong" $files <<'PY'
import os, sys
src, dst = sys.argv[1], sys.argv[2]
for name in sys.argv[3:]:
    s, d = os.path.join(src, name), os.path.join(dst, name)
    os.makedirs(os.path.dirname(d), exist_ok=True)
    size = os.path.getsize(s)
    with open(d, "wb") as out:
        left = size
        while left:
            n = min(left, 1 << 24)
            out.write(os.urandom(n))
            left -= n
    st = os.stat(s)
    os.utime(d, ns=(st.st_atime_ns, st.st_mtime_ns))
PY

serve h1 "$work/www"
serve h2 "$work/www"
serve h3 "$work/www"
serve wrong "$work/wrong"
serve slow "$work/www" "limit_rate $slow_rate;"
black_hole

# lists CASE FIRST...: our list and aria2c's input for the files at those servers, in order.
lists() {
    local name=$1 f sum size addr tabs
    shift
    : >"$work/$name.list"; : >"$work/$name.aria2"
    for f in $files; do
        sum=$(md5sum <"$work/www/$f" | cut -d' ' -f1)
        size=$(stat -c %s "$work/www/$f")
        addr=; tabs=
        for server in "$@"; do
            eval "port=\$port_$server"
            addr+=" http://127.0.0.1:$port/$f"
            tabs+="${tabs:+	}http://127.0.0.1:$port/$f"
        done
        echo "$out/${f//\//_} $size $sum$addr" >>"$work/$name.list"
        printf '%s\n  out=%s\n  checksum=md5=%s\n' "$tabs" "${f//\//_}" "$sum" >>"$work/$name.aria2"
    done
}
lists one h1
lists healthy h1 h2 h3
lists hole hole h2 h3
lists wrong wrong h2 h3
lists slow slow h2 h3

# What a run left: files missing or not as served.
bad_files() {
    local f n=0
    for f in $files; do
        cmp -s "$work/www/$f" "$out/${f//\//_}" 2>/dev/null || n=$((n + 1))
    done
    echo "$n"
}

declare -A t_ours t_aria bad_ours bad_aria over_ours over_aria
for c in one healthy hole wrong slow; do
    eval "run_ours_$c() { timeout $case_limit \"$ours\" \"$work/$c.list\"; }"
    eval "run_aria_$c() { timeout $case_limit aria2c -q -j2 -x1 -s1 --timeout=10 --connect-timeout=10 \
        --file-allocation=none --allow-overwrite=true --auto-file-renaming=false -d \"$out\" -i \"$work/$c.aria2\"; }"
    for who in ours aria; do
        echo "case $c: $who ..."
        rm -rf "$out"; mkdir -p "$out"; sync
        s=$(now)
        status=0
        "run_${who}_$c" >"$work/${who}_$c.log" 2>&1 || status=$?
        e=$(now)
        t=$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')
        b=$(bad_files)
        [ "$status" = 0 ] || echo "  $who ended with status $status ($b files missing or wrong)"
        over=; [ "$status" != 124 ] || over=">"
        if [ "$who" = ours ]; then t_ours[$c]=$t bad_ours[$c]=$b over_ours[$c]=$over
        else t_aria[$c]=$t bad_aria[$c]=$b over_aria[$c]=$over; fi
    done
done

echo
echo "== the list, $((small + medium)) files and one $big_mib MiB file, three servers on loopback (seconds; ratio < 1 is faster) =="
printf '%-10s %10s %10s %13s %13s %12s %14s\n' case ours aria2c "ours/healthy" "aria/healthy" "ours/aria2c" "wrong/missing"
for c in one healthy hole wrong slow; do
    # A run that was ended early is at least as long as shown: its ratios are bounds.
    o=${over_ours[$c]} a=${over_aria[$c]}
    vs=$(ratio "${t_ours[$c]}" "${t_aria[$c]}"); [ -z "$a" ] || vs="<$vs"; [ -z "$o" ] || vs="?"
    printf '%-10s %10s %10s %13s %13s %12s %14s\n' "$c" "$o$(printf %.2f "${t_ours[$c]}")" \
        "$a$(printf %.2f "${t_aria[$c]}")" "$o$(ratio "${t_ours[$c]}" "${t_ours[healthy]}")" \
        "$a$(ratio "${t_aria[$c]}" "${t_aria[healthy]}")" "$vs" "${bad_ours[$c]} / ${bad_aria[$c]}"
done
echo "goals: healthy <= one server; black hole <= 1.1x healthy; wrong bytes <= 1.2x and nothing wrong placed;"
echo "       slow <= 1.2x; every case no slower than aria2c. wrong/missing: ours / aria2c's files not as served."
