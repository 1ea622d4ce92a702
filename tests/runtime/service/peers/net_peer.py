#!/usr/bin/env python3
"""Loopback peers for the tests of the runtime's network services, in one process.

It makes a test CA and leaf certificates with the openssl tool, then listens on 127.0.0.1
with ephemeral ports: HTTP, HTTPS presenting leaf A, B or U (U from a CA that no test
trusts), WebSocket (ws, and wss with A or U), a TCP echo, a TCP listener with a full
backlog, a UDP echo, and an HTTP and a SOCKS5 proxy that want credentials.

Standard output: the first line is {"ports": {name: port}, "ca": path, "certs": {name:
{"cert", "key"}}}. Every later line answers one JSON command read from standard input:
  {"cmd": "ping"}
  {"cmd": "log", "server": name, "wait_closed": server name, "since_conn": id, "wait_entries": N}
      -> {"entries": [...], "connections": [...], "next_conn": id}; the entries of that
         server only, when one is named; waits (at most 10 s) until every connection of the
         server wait_closed (from the id since_conn on) has closed and N entries are there
  {"cmd": "clear"}
The peer stops at the end of standard input or when its parent dies.
"""

import argparse
import ctypes
import json
import os
import signal
import socket
import sys
import tempfile
import threading

import http_peer
import socket_peers
import test_certs
import ws_peer
from peer_log import Log, listen, serve


def die_with_parent():
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--proxy-user", default="vtuser", help="user name the proxies want")
    parser.add_argument("--proxy-password", default="vtpass", help="password the proxies want")
    args = parser.parse_args()
    die_with_parent()
    parent = os.getppid()

    folder = tempfile.TemporaryDirectory(prefix="veltor-net-peer-")
    ca, certs = test_certs.make_all(folder.name)
    log = Log()
    stop = threading.Event()
    ports = {}

    def tls(name):
        return http_peer.tls_context(certs[name]["cert"], certs[name]["key"])

    stream_peers = {
        "http": http_peer.HttpPeer("http", log).handle,
        "https_a": http_peer.HttpPeer("https_a", log, tls("leaf_a")).handle,
        "https_b": http_peer.HttpPeer("https_b", log, tls("leaf_b")).handle,
        "https_u": http_peer.HttpPeer("https_u", log, tls("leaf_u")).handle,
        "ws": ws_peer.WsPeer("ws", log).handle,
        "wss_a": ws_peer.WsPeer("wss_a", log, tls("leaf_a")).handle,
        "wss_u": ws_peer.WsPeer("wss_u", log, tls("leaf_u")).handle,
        "tcp_echo": socket_peers.TcpEcho(log).handle,
        "http_proxy": socket_peers.HttpProxy(log, args.proxy_user, args.proxy_password).handle,
        "socks_proxy": socket_peers.Socks5Proxy(log, args.proxy_user, args.proxy_password).handle,
    }
    for name, handler in stream_peers.items():
        listener = listen()
        ports[name] = listener.getsockname()[1]
        socket_peers.start_thread(serve, listener, handler, name, stop)
    backlog, fillers = socket_peers.full_backlog_listener()
    ports["tcp_backlog"] = backlog.getsockname()[1]
    udp = listen(socket.SOCK_DGRAM)
    ports["udp_echo"] = udp.getsockname()[1]
    socket_peers.start_thread(socket_peers.udp_echo, udp, log, stop)

    out = sys.stdout
    out.write(json.dumps({"ports": ports, "ca": ca, "certs": certs}) + "\n")
    out.flush()

    def commands():
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            try:
                command = json.loads(line)
                answer = {"ok": True}
                if command.get("cmd") == "log":
                    answer.update(log.snapshot(command.get("wait_closed"), int(command.get("wait_entries", 0)),
                                               command.get("server"), int(command.get("since_conn", 0))))
                elif command.get("cmd") == "clear":
                    log.clear()
                elif command.get("cmd") != "ping":
                    answer = {"ok": False, "error": "unknown command"}
            except (ValueError, TypeError) as e:
                answer = {"ok": False, "error": str(e)}
            out.write(json.dumps(answer) + "\n")
            out.flush()
        stop.set()

    def watch_parent():
        while not stop.wait(1.0):
            if os.getppid() != parent:
                stop.set()

    socket_peers.start_thread(commands)
    socket_peers.start_thread(watch_parent)
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    for filler in fillers:
        filler.close()
    folder.cleanup()


if __name__ == "__main__":
    main()
