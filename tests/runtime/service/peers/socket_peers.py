"""Raw-socket peers: a TCP echo, a TCP listener whose backlog is full, a UDP echo, and the
HTTP (CONNECT and absolute-form, Basic auth) and SOCKS5 (user and password) proxies, which
log what they relay."""

import base64
import select
import socket
import struct
import threading

from peer_log import Reader, listen


class TcpEcho:
    """Echoes every byte; the message "__close__" makes it close the connection instead."""

    def __init__(self, log):
        self.log = log

    def handle(self, sock, name):
        conn_id = self.log.open_conn(name, False)
        reader = Reader(sock, self.log, conn_id)
        try:
            while True:
                data = reader.some()
                if not data:
                    break
                self.log.add({"server": name, "conn": conn_id, "data_b64": base64.b64encode(data).decode()})
                if data == b"__close__":
                    break
                sock.sendall(data)
        except OSError:
            pass
        finally:
            sock.close()
            self.log.update_conn(conn_id, closed=True)


def full_backlog_listener():
    """A listener that never accepts, with its queue filled by its own connections, so that
    further connection attempts are neither accepted nor refused."""
    listener = listen(backlog=0)
    port = listener.getsockname()[1]
    fillers = []
    for _ in range(3):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        fillers.append(filler)
    return listener, fillers


def udp_echo(sock, log, stop):
    """Echoes datagrams; "__zero__" is answered with an empty datagram, then "after-zero"."""
    sock.settimeout(0.2)
    while not stop.is_set():
        try:
            data, sender = sock.recvfrom(65536)
        except socket.timeout:
            continue
        except OSError:
            return
        log.add({"server": "udp_echo", "data_b64": base64.b64encode(data).decode(), "from_port": sender[1]})
        if data == b"__zero__":
            sock.sendto(b"", sender)
            sock.sendto(b"after-zero", sender)
        else:
            sock.sendto(data, sender)


def relay(a, b):
    """Copies both ways until either side closes; returns (bytes a->b, bytes b->a)."""
    counts = [0, 0]
    sockets = [a, b]
    while True:
        readable, _, _ = select.select(sockets, [], [], 30)
        if not readable:
            break
        for source in readable:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            if not data:
                return counts
            target = b if source is a else a
            counts[0 if source is a else 1] += len(data)
            try:
                target.sendall(data)
            except OSError:
                return counts
    return counts


class HttpProxy:
    def __init__(self, log, user, password):
        self.log = log
        self.credentials = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()

    def handle(self, client, name):
        conn_id = self.log.open_conn(name, False)
        reader = Reader(client, self.log, conn_id)
        try:
            self.serve(client, reader, name)
        finally:
            client.close()
            self.log.update_conn(conn_id, closed=True)

    def serve(self, client, reader, name):
        while True:
            request_line = reader.line()
            if not request_line:
                return
            method, target, version = request_line.decode("latin-1").split(" ", 2)
            lines, authorised = [], False
            while True:
                line = reader.line()
                if line is None:
                    return
                if line == b"":
                    break
                key, _, value = line.decode("latin-1").partition(":")
                if key.strip().lower() == "proxy-authorization":
                    authorised = value.strip() == "Basic " + self.credentials
                    continue
                lines.append(line)
            if not authorised:
                self.log.add({"server": name, "kind": "refused", "method": method, "target": target, "auth": False})
                body_length = next((int(l.split(b":")[1]) for l in lines if l.lower().startswith(b"content-length:")), 0)
                if body_length:
                    reader.exact(body_length)
                client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                               b"Proxy-Authenticate: Basic realm=\"veltor\"\r\nContent-Length: 0\r\n\r\n")
                continue
            if method == "CONNECT":
                host, port = target.rsplit(":", 1)
                upstream = socket.create_connection((host, int(port)), timeout=10)
                upstream.settimeout(None)
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self.log.add({"server": name, "kind": "relay", "method": method, "target": target, "auth": True})
                if reader.buffer:
                    upstream.sendall(reader.buffer)
                up, down = relay(client, upstream)
                self.log.add({"server": name, "kind": "end", "method": method, "target": target,
                              "bytes_up": up, "bytes_down": down})
                upstream.close()
                return
            self.forward(client, reader, name, method, target, version, lines)
            return

    def forward(self, client, reader, name, method, target, version, lines):
        """An absolute-form request: sent on to its host on a connection of its own."""
        rest = target.split("://", 1)[1]
        authority, _, path = rest.partition("/")
        host, _, port = authority.partition(":")
        upstream = socket.create_connection((host, int(port or 80)), timeout=10)
        upstream.settimeout(None)
        kept = [l for l in lines if not l.lower().startswith((b"proxy-connection:", b"connection:"))]
        head = ("%s /%s %s\r\n" % (method, path, version)).encode("latin-1")
        self.log.add({"server": name, "kind": "relay", "method": method, "target": target, "auth": True})
        upstream.sendall(head + b"\r\n".join(kept + [b"Connection: close"]) + b"\r\n\r\n" + reader.buffer)
        up, down = relay(client, upstream)
        self.log.add({"server": name, "kind": "end", "method": method, "target": target,
                      "bytes_up": up + len(head), "bytes_down": down})
        upstream.close()


class Socks5Proxy:
    def __init__(self, log, user, password):
        self.log = log
        self.user = user.encode()
        self.password = password.encode()

    def handle(self, client, name):
        conn_id = self.log.open_conn(name, False)
        reader = Reader(client, self.log, conn_id)
        try:
            self.serve(client, reader, name)
        except (OSError, struct.error, TypeError):
            pass
        finally:
            client.close()
            self.log.update_conn(conn_id, closed=True)

    def serve(self, client, reader, name):
        version, count = reader.exact(2)
        methods = reader.exact(count)
        if version != 5 or 2 not in methods:
            client.sendall(b"\x05\xff")
            self.log.add({"server": name, "kind": "refused", "auth": False, "methods": list(methods)})
            return
        client.sendall(b"\x05\x02")
        _, user_length = reader.exact(2)
        user = reader.exact(user_length)
        password = reader.exact(reader.exact(1)[0])
        if user != self.user or password != self.password:
            client.sendall(b"\x01\x01")
            self.log.add({"server": name, "kind": "refused", "auth": False})
            return
        client.sendall(b"\x01\x00")
        _, command, _, address_type = reader.exact(4)
        if address_type == 1:
            host = socket.inet_ntoa(reader.exact(4))
        elif address_type == 3:
            host = reader.exact(reader.exact(1)[0]).decode()
        else:
            host = socket.inet_ntop(socket.AF_INET6, reader.exact(16))
        port = struct.unpack("!H", reader.exact(2))[0]
        if command != 1:
            client.sendall(b"\x05\x07\x00\x01\0\0\0\0\0\0")
            return
        upstream = socket.create_connection((host, port), timeout=10)
        upstream.settimeout(None)
        bound = upstream.getsockname()
        client.sendall(b"\x05\x00\x00\x01" + socket.inet_aton(bound[0]) + struct.pack("!H", bound[1]))
        self.log.add({"server": name, "kind": "relay", "auth": True, "target": "%s:%d" % (host, port)})
        if reader.buffer:
            upstream.sendall(reader.buffer)
        up, down = relay(client, upstream)
        self.log.add({"server": name, "kind": "end", "target": "%s:%d" % (host, port), "bytes_up": up,
                      "bytes_down": down})
        upstream.close()


def start_thread(target, *args):
    thread = threading.Thread(target=target, args=args, daemon=True)
    thread.start()
    return thread
