# Sourced by the benchmarks: nginx serving "$work/www" on a free loopback port, as an
# operator's server would. start_nginx sets nginx_port and nginx_pid and waits until it
# answers; the caller's clean-up kills nginx_pid. Extra http-block lines may be passed;
# nginx_access_log, when set, replaces "access_log off;" (e.g. a log_format and an access_log).
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
nginx_pid=
nginx_port=

start_nginx() { # extra http-block lines...
    chmod 755 "$work" # nginx workers run as an unprivileged user
    mkdir -p "$work/tmp"
    nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    {
        echo "worker_processes 2;"
        echo "pid $work/nginx.pid;"
        echo "error_log $work/error.log;"
        echo "events { worker_connections 1024; }"
        echo "http {"
        echo "    ${nginx_access_log:-access_log off;}"
        echo "    sendfile on;"
        for line in "$@"; do echo "    $line"; done
        for temp in body proxy fastcgi uwsgi scgi; do echo "    ${temp/body/client_body}_temp_path $work/tmp/$temp;"; done
        echo "    server { listen 127.0.0.1:$nginx_port; root $work/www; }"
        echo "}"
    } >"$work/nginx.conf"
    "$nginx_bin" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
    nginx_pid=$!
    for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.1; done
}
