#!/usr/bin/env bash
# Starts private log servers for the tests of the network devices, or stops them.
#
#   log-servers.sh start <dir>   starts them and writes <dir>/environment,
#                                lines of VARIABLE=value for the tests
#   log-servers.sh stop <dir>    stops what start started (by its pid files)
#   log-servers.sh fetch         unpacks syslog-ng where start looks for it
#
# rsyslog runs with a configuration of its own: a Unix socket in <dir>, UDP
# and TCP on 127.0.0.1 on free ports, everything received written as JSON
# lines to <dir>/rsyslog/received.jsonl. systemd-journald runs in a private
# mount namespace (tmpfs on /run and /var/log/journal), so it neither sees nor
# touches the machine's journal; the tests reach its socket and files through
# /proc/<pid>/root. A server that cannot start is left out of the environment
# file, and the tests that need it skip. Needs root for the namespace.
#
# syslog-ng runs with a configuration of its own as well: two Unix sockets in
# <dir> (one reading RFC 5424, one the traditional form as a host's /dev/log
# does), UDP and TCP on free ports, everything written as JSON lines to
# <dir>/syslog-ng/received.jsonl. Debian's syslog-ng-core conflicts with
# rsyslog, so fetch does not install it: it downloads the package and the
# libraries it needs that are missing (apt-get download) and unpacks them
# (dpkg -x) into $QUILLET_SERVERS_CACHE (~/.cache/quillet-servers at first).
# A syslog-ng on the PATH is used before that copy.
set -uo pipefail

command=${1:-}
dir=${2:-}
cache=${QUILLET_SERVERS_CACHE:-${HOME:-/root}/.cache/quillet-servers}
syslog_ng_root="$cache/syslog-ng"
[ "$command" = fetch ] || [ -n "$dir" ] || { echo "usage: $0 start|stop <dir> | fetch" >&2; exit 2; }

free_port() {  # a port on 127.0.0.1 that nothing listens on right now ($1: tcp or udp)
    python3 -c '
import socket, sys
kind = socket.SOCK_STREAM if sys.argv[1] == "tcp" else socket.SOCK_DGRAM
s = socket.socket(socket.AF_INET, kind)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])' "$1"
}

wait_for() {  # <path> : up to 10 s for a socket or file to appear
    for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
    return 1
}

start_rsyslog() {
    local base="$dir/rsyslog" udp tcp
    command -v rsyslogd >/dev/null || { echo "rsyslog: rsyslogd not installed"; return 1; }
    mkdir -p "$base/work"
    udp=$(free_port udp) && tcp=$(free_port tcp) || return 1
    cat >"$base/rsyslog.conf" <<CONF
global(workDirectory="$base/work" maxMessageSize="1m"
       parser.escapeControlCharactersOnReceive="off")
module(load="imuxsock" SysSock.Use="off")
module(load="imudp")
module(load="imtcp")
input(type="imuxsock" Socket="$base/log.sock" UseSpecialParser="off" ParseHostname="on"
      IgnoreTimestamp="off")
# As a host's /dev/log: the traditional form, the host name not in it.
input(type="imuxsock" Socket="$base/dev-log.sock")
input(type="imudp" address="127.0.0.1" port="$udp")
input(type="imtcp" address="127.0.0.1" port="$tcp")
template(name="quilletReceived" type="list" option.jsonf="on") {
    property(outname="input" name="inputname" format="jsonf")
    property(outname="version" name="protocol-version" format="jsonf")
    property(outname="facility" name="syslogfacility" format="jsonf")
    property(outname="severity" name="syslogseverity" format="jsonf")
    property(outname="level" name="syslogseverity-text" format="jsonf")
    property(outname="timestamp" name="timereported" dateFormat="rfc3339" format="jsonf")
    property(outname="hostname" name="hostname" format="jsonf")
    property(outname="appname" name="app-name" format="jsonf")
    property(outname="procid" name="procid" format="jsonf")
    property(outname="msgid" name="msgid" format="jsonf")
    property(outname="sd" name="structured-data" format="jsonf")
    property(outname="msg" name="msg" format="jsonf")
}
*.* action(type="omfile" file="$base/received.jsonl" template="quilletReceived")
CONF
    rsyslogd -n -f "$base/rsyslog.conf" -i "$base/rsyslog.pid" >"$base/rsyslog.log" 2>&1 &
    echo $! >"$base/started.pid"
    wait_for "$base/log.sock" || { echo "rsyslog: did not start"; cat "$base/rsyslog.log"; return 1; }
    # The TCP listener is the last to open.
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$tcp") 2>/dev/null && break
        sleep 0.1
    done
    {
        echo "QUILLET_RSYSLOG_SOCKET=$base/log.sock"
        echo "QUILLET_RSYSLOG_DEV_LOG=$base/dev-log.sock"
        echo "QUILLET_RSYSLOG_UDP_PORT=$udp"
        echo "QUILLET_RSYSLOG_TCP_PORT=$tcp"
        echo "QUILLET_RSYSLOG_OUTPUT=$base/received.jsonl"
    } >>"$dir/environment"
    echo "rsyslog: pid $(cat "$base/started.pid"), UDP $udp, TCP $tcp, socket $base/log.sock"
}

start_journald() {
    local base="$dir/journald" pid root
    [ -x /lib/systemd/systemd-journald ] || { echo "journald: not installed"; return 1; }
    [ "$(id -u)" -eq 0 ] || { echo "journald: needs root for a private mount namespace"; return 1; }
    mkdir -p "$base"
    unshare --mount --propagation private sh -c '
        mount -t tmpfs tmpfs /run || exit 1
        if [ -d /var/log/journal ]; then mount -t tmpfs tmpfs /var/log/journal || exit 1; fi
        exec /lib/systemd/systemd-journald' >"$base/journald.log" 2>&1 &
    pid=$!
    echo "$pid" >"$base/started.pid"
    root="/proc/$pid/root"
    wait_for "$root/run/systemd/journal/socket" || {
        echo "journald: did not start"; cat "$base/journald.log"; return 1; }
    {
        echo "QUILLET_JOURNAL_SOCKET=$root/run/systemd/journal/socket"
        # journald's syslog socket, which a systemd host links /dev/log to.
        [ -S "$root/run/systemd/journal/dev-log" ] && echo "QUILLET_JOURNAL_DEV_LOG=$root/run/systemd/journal/dev-log"
        echo "QUILLET_JOURNAL_DIRECTORY=$root/run/log/journal"
    } >>"$dir/environment"
    echo "journald: pid $pid, socket $root/run/systemd/journal/socket"
}

fetch_syslog_ng() {
    if command -v syslog-ng >/dev/null || [ -x "$syslog_ng_root/usr/sbin/syslog-ng" ]; then
        echo "syslog-ng: already there"; return 0
    fi
    local debs="$cache/debs" package wanted=(syslog-ng-core)
    # The libraries it needs that this machine lacks, by its dependencies.
    for package in $(apt-cache depends --no-recommends --no-suggests syslog-ng-core 2>/dev/null |
                     sed -n 's/^ *|\{0,1\}Depends: \([a-z0-9][^ <>]*\)$/\1/p'); do
        case "$package" in lib*) dpkg -s "$package" >/dev/null 2>&1 || wanted+=("$package") ;; esac
    done
    mkdir -p "$debs" "$syslog_ng_root"
    # Downloaded as the user running this: apt's own user may not write here.
    (cd "$debs" && { apt-get download -o APT::Sandbox::User=root "${wanted[@]}" ||
                     { apt-get update -qq && apt-get download -o APT::Sandbox::User=root "${wanted[@]}"; }; }) || {
        echo "syslog-ng: could not download ${wanted[*]}"; return 1; }
    for package in "$debs"/*.deb; do dpkg -x "$package" "$syslog_ng_root" || return 1; done
    echo "syslog-ng: unpacked ${wanted[*]} into $syslog_ng_root"
}

start_syslog_ng() {
    local base="$dir/syslog-ng" udp tcp program modules libraries=""
    if command -v syslog-ng >/dev/null; then
        program=$(command -v syslog-ng)
        modules=$("$program" --version | sed -n 's/^Module-Path: //p')
    elif [ -x "$syslog_ng_root/usr/sbin/syslog-ng" ]; then
        program="$syslog_ng_root/usr/sbin/syslog-ng"
        modules=$(echo "$syslog_ng_root"/usr/lib/syslog-ng/3.*)
        libraries="$syslog_ng_root/usr/lib/syslog-ng:$syslog_ng_root/usr/lib/x86_64-linux-gnu"
    else
        echo "syslog-ng: not there (tests/servers/log-servers.sh fetch unpacks it)"; return 1
    fi
    mkdir -p "$base"
    udp=$(free_port udp) && tcp=$(free_port tcp) || return 1
    cat >"$base/syslog-ng.conf" <<CONF
@version: 3.38
options { keep-hostname(yes); frac-digits(3); log-msg-size(65536); use-dns(no); stats-freq(0); };
source s_udp { syslog(ip("127.0.0.1") port($udp) transport("udp")); };
source s_tcp { syslog(ip("127.0.0.1") port($tcp) transport("tcp")); };
source s_unix { unix-dgram("$base/log.sock" flags(syslog-protocol)); };
source s_devlog { unix-dgram("$base/dev-log.sock"); };
destination d_received {
    file("$base/received.jsonl" template("\$(format-json --key .SDATA.* input=\${SOURCE} facility=int(\${FACILITY_NUM})
        severity=int(\${LEVEL_NUM}) level=\${LEVEL} timestamp=\${ISODATE} hostname=\${HOST}
        appname=\${PROGRAM} procid=\${PID} msgid=\${MSGID} sd=\${SDATA} msg=\${MSG})\n"));
};
log { source(s_udp); source(s_tcp); source(s_unix); source(s_devlog); destination(d_received); };
CONF
    LD_LIBRARY_PATH="$libraries" "$program" -F --no-caps -f "$base/syslog-ng.conf" \
        --module-path="$modules" -p "$base/syslog-ng.pid" -R "$base/syslog-ng.persist" \
        -c "$base/syslog-ng.ctl" >"$base/syslog-ng.log" 2>&1 &
    echo $! >"$base/started.pid"
    wait_for "$base/dev-log.sock" || {
        echo "syslog-ng: did not start"; cat "$base/syslog-ng.log"; return 1; }
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$tcp") 2>/dev/null && break
        sleep 0.1
    done
    {
        echo "QUILLET_SYSLOG_NG_SOCKET=$base/log.sock"
        echo "QUILLET_SYSLOG_NG_DEV_LOG=$base/dev-log.sock"
        echo "QUILLET_SYSLOG_NG_UDP_PORT=$udp"
        echo "QUILLET_SYSLOG_NG_TCP_PORT=$tcp"
        echo "QUILLET_SYSLOG_NG_OUTPUT=$base/received.jsonl"
    } >>"$dir/environment"
    echo "syslog-ng: pid $(cat "$base/started.pid"), UDP $udp, TCP $tcp, socket $base/log.sock"
}

stop_one() {  # <pid file>
    [ -f "$1" ] || return 0
    local pid
    pid=$(cat "$1")
    kill "$pid" 2>/dev/null && for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$1"
}

case "$command" in
    start)
        mkdir -p "$dir"
        : >"$dir/environment"
        start_rsyslog || echo "rsyslog: unavailable, its tests will skip"
        start_journald || echo "journald: unavailable, its tests will skip"
        start_syslog_ng || echo "syslog-ng: unavailable, its tests will skip"
        ;;
    stop)
        stop_one "$dir/rsyslog/started.pid"
        stop_one "$dir/journald/started.pid"
        stop_one "$dir/syslog-ng/started.pid"
        ;;
    fetch) fetch_syslog_ng ;;
    *) echo "usage: $0 start|stop <dir> | fetch" >&2; exit 2 ;;
esac
