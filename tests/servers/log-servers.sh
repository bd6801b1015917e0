#!/usr/bin/env bash
# Starts private log servers for the tests of the network devices, or stops them.
#
#   log-servers.sh start <dir>   starts them and writes <dir>/environment,
#                                lines of VARIABLE=value for the tests
#   log-servers.sh stop <dir>    stops what start started (by its pid files)
#
# rsyslog runs with a configuration of its own: a Unix socket in <dir>, UDP
# and TCP on 127.0.0.1 on free ports, everything received written as JSON
# lines to <dir>/rsyslog/received.jsonl. systemd-journald runs in a private
# mount namespace (tmpfs on /run and /var/log/journal), so it neither sees nor
# touches the machine's journal; the tests reach its socket and files through
# /proc/<pid>/root. A server that cannot start is left out of the environment
# file, and the tests that need it skip. Needs root for the namespace.
set -uo pipefail

command=${1:-}
dir=${2:-}
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop <dir>" >&2; exit 2; }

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
input(type="imudp" address="127.0.0.1" port="$udp")
input(type="imtcp" address="127.0.0.1" port="$tcp")
template(name="quilletReceived" type="list" option.jsonf="on") {
    property(outname="input" name="inputname" format="jsonf")
    property(outname="version" name="protocol-version" format="jsonf")
    property(outname="facility" name="syslogfacility" format="jsonf")
    property(outname="severity" name="syslogseverity" format="jsonf")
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
        echo "QUILLET_JOURNAL_DIRECTORY=$root/run/log/journal"
    } >>"$dir/environment"
    echo "journald: pid $pid, socket $root/run/systemd/journal/socket"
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
        ;;
    stop)
        stop_one "$dir/rsyslog/started.pid"
        stop_one "$dir/journald/started.pid"
        ;;
    *) echo "usage: $0 start|stop <dir>" >&2; exit 2 ;;
esac
