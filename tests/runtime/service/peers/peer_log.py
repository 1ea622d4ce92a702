"""The shared request log of the peers and the connection reader they build on."""

import socket
import ssl
import threading
import time


class Log:
    """Entries of every peer in arrival order; tests read and clear it through commands."""

    def __init__(self):
        self.lock = threading.Condition()
        self.entries = []
        self.connections = {}
        self.next_conn = 1

    def add(self, entry):
        with self.lock:
            entry["seq"] = len(self.entries)
            self.entries.append(entry)
            self.lock.notify_all()

    def open_conn(self, server, tls):
        with self.lock:
            conn_id = self.next_conn
            self.next_conn += 1
            self.connections[conn_id] = {"conn": conn_id, "server": server, "tls": tls, "handshake": False,
                                         "bytes_in": 0, "closed": False, "sni": None}
            return conn_id

    def update_conn(self, conn_id, **values):
        with self.lock:
            self.connections[conn_id].update(values)
            self.lock.notify_all()

    def add_bytes(self, conn_id, count):
        with self.lock:
            self.connections[conn_id]["bytes_in"] += count

    def snapshot(self, wait_closed=None, wait_entries=0, server=None, since_conn=0, timeout=10.0):
        """The log (only the entries of server, when one is named); first waits (bounded)
        until every connection of the server wait_closed is closed and at least
        wait_entries entries are there."""
        deadline = time.monotonic() + timeout
        with self.lock:
            def chosen():
                return [e for e in self.entries if server is None or e.get("server") == server]

            def ready():
                if len(chosen()) < wait_entries:
                    return False
                if wait_closed is None:
                    return True
                return all(c["closed"] for c in self.connections.values()
                           if c["server"] == wait_closed and c["conn"] >= since_conn)
            while not ready():
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.lock.wait(left)
            return {"entries": chosen(), "connections": [dict(c) for c in self.connections.values()],
                    "next_conn": self.next_conn}

    def clear(self):
        with self.lock:
            self.entries = []
            self.connections = {k: v for k, v in self.connections.items() if not v["closed"]}


class Reader:
    """Buffered reads from one socket that count every byte received (after any TLS
    handshake) into the log's entry for the connection."""

    def __init__(self, sock, log, conn_id):
        self.sock = sock
        self.log = log
        self.conn_id = conn_id
        self.buffer = b""

    def _fill(self):
        try:
            data = self.sock.recv(65536)
        except (OSError, ssl.SSLError):
            data = b""
        if data:
            self.log.add_bytes(self.conn_id, len(data))
            self.buffer += data
        return bool(data)

    def line(self, limit=65536):
        while b"\r\n" not in self.buffer:
            if len(self.buffer) > limit or not self._fill():
                return None
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def headers(self):
        """Header lines up to the empty line, as [name, value] pairs; None when the
        connection ends first."""
        pairs = []
        while True:
            line = self.line()
            if line is None:
                return None
            if line == b"":
                return pairs
            key, _, value = line.decode("latin-1").partition(":")
            pairs.append([key.strip(), value.strip()])

    def exact(self, count):
        while len(self.buffer) < count:
            if not self._fill():
                return None
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def some(self):
        if not self.buffer and not self._fill():
            return b""
        data, self.buffer = self.buffer, b""
        return data

    def wait_closed(self, timeout):
        """Reads and drops until the peer closes or the time is up."""
        self.sock.settimeout(timeout)
        try:
            while self._fill():
                self.buffer = b""
        except socket.timeout:
            pass


def run_connection(sock, log, name, tls_context, body):
    """Logs one connection, makes its TLS handshake when there is a context, runs
    body(sock, reader, conn_id) and closes it."""
    conn_id = log.open_conn(name, tls_context is not None)
    try:
        if tls_context is not None:
            try:
                sock = tls_context.wrap_socket(sock, server_side=True)
            except (ssl.SSLError, OSError) as e:
                log.update_conn(conn_id, handshake_error=str(e))
                return
            log.update_conn(conn_id, handshake=True, sni=getattr(sock, "vt_sni", None))
        body(sock, Reader(sock, log, conn_id), conn_id)
    finally:
        try:
            sock.close()
        except OSError:
            pass
        log.update_conn(conn_id, closed=True)


def serve(listener, handler, name, stop):
    """Accepts connections on a listening socket until stop is set; one thread each."""
    listener.settimeout(0.2)
    while not stop.is_set():
        try:
            sock, _ = listener.accept()
        except socket.timeout:
            continue
        except OSError:
            return
        sock.settimeout(None)
        threading.Thread(target=handler, args=(sock, name), daemon=True).start()


def listen(kind=socket.SOCK_STREAM, backlog=64):
    sock = socket.socket(socket.AF_INET, kind)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    if kind == socket.SOCK_STREAM:
        sock.listen(backlog)
    return sock
