"""The HTTP side of the stand-in platform server: reading a request into a log entry,
checking it, choosing the reply (refusal, scripted rule, fixture or default answer) and
sending it, including the scripted transfer faults."""

import base64
import hashlib
import http.server
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import urllib.parse

from platform_crypto import compact
from platform_rules import FILE_ENDPOINT, Refused, find_endpoint, split_multipart, verify
from platform_state import default_reply

REFUSED_ERRCODE = "VZ_SIGNATURE_SDKKEY_INVAILD"


def logged_parts(content_type, body):
    """The parts of a multipart body for the log, or None when it is not well formed."""
    try:
        parts = split_multipart(content_type, body)
    except Refused:
        return None
    return [{"headers": [list(h) for h in headers], "size": len(content),
             "md5": hashlib.md5(content).hexdigest()} for headers, content in parts]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        srv = self.server.owner
        if srv.args.tls:
            self.request.settimeout(10)
            try:
                self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                srv.append_log({"method": "", "path": "", "event": "tls_handshake_failed", "error": str(e),
                                "query": [], "headers": []})
                raise
            self.request.settimeout(None)
        super().setup()

    def log_message(self, fmt, *a):
        if self.server.owner.args.verbose:
            sys.stderr.write("fake platform server: " + fmt % a + "\n")

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def make_entry(self, url, raw_body):
        srv = self.server.owner
        entry = {"method": self.command, "path": urllib.parse.unquote(url.path), "raw_path": url.path,
                 "query_raw": url.query,
                 "query": [list(kv) for kv in urllib.parse.parse_qsl(url.query, keep_blank_values=True)],
                 "headers": [[k, v] for k, v in self.headers.items()], "tls": srv.args.tls}
        try:
            entry["body"] = raw_body.decode("utf-8")
        except UnicodeDecodeError:
            entry["body_b64"] = base64.b64encode(raw_body).decode("ascii")
        try:
            entry["json"] = json.loads(raw_body) if raw_body else None
        except ValueError:
            entry["json"] = None
        content_type = self.headers.get("Content-Type") or ""
        if content_type.startswith("multipart/"):
            entry["parts"] = logged_parts(content_type, raw_body)
            entry.pop("body", None)
            entry.pop("body_b64", None)
        return entry

    def handle_any(self):
        srv = self.server.owner
        url = urllib.parse.urlsplit(self.path)
        raw_body = self.read_body()
        entry = self.make_entry(url, raw_body)
        found = find_endpoint(self.command, url.path)
        with srv.lock:
            file = srv.files.get(entry["path"])
        endpoint, groups = found if found else (FILE_ENDPOINT if file else None, {})
        entry["seq"] = srv.next_seq()
        entry["endpoint"] = endpoint.name if endpoint else ""
        entry["raw_body"] = raw_body
        verdict, rule = "ok", None
        try:
            rule = srv.take_rule(entry)
            checked = endpoint is not None and not (file and file["open"])
            if checked and (rule is None or rule["verify"]):
                verify(srv, entry, endpoint, groups)
        except Refused as e:
            verdict, rule = str(e), None
        except Exception as e:  # a malformed request is refused, never a crash
            verdict, rule = "malformed request: %s: %s" % (type(e).__name__, e), None
        entry["verdict"] = verdict
        del entry["raw_body"]
        status, body, ctype, headers, action = self.choose_reply(entry, endpoint, groups, file, rule)
        entry["status"] = status
        if action.get("hang") or action.get("endless"):
            entry["client_closed"] = False  # set before the entry is shared; only its value changes
        srv.append_log(entry)
        self.send(entry, status, body, ctype, headers, action)

    def choose_reply(self, entry, endpoint, groups, file, rule):
        srv = self.server.owner
        if entry["verdict"] != "ok":
            return 401, {"errcode": REFUSED_ERRCODE, "error": entry["verdict"]}, None, {}, {}
        if rule is not None:
            action = rule["action"]
            body = action.get("json")
            if "body" in action:
                body = action["body"].encode("utf-8")
            elif "body_b64" in action:
                body = base64.b64decode(action["body_b64"])
            elif body is None and file:
                body = file["data"]
            elif body is None:
                body = b""
            return action.get("status", 200), body, action.get("content_type"), action.get("headers", {}), action
        if file:
            return 200, file["data"], file["content_type"], {}, {}
        if endpoint:
            status, body = default_reply(srv, entry, endpoint, groups)
            return status, body, None, {}, {}
        return 404, {"errcode": "NOT_FOUND", "error": "no such path"}, None, {}, {}

    def hang(self, entry):
        """Answers nothing more until the client gives up (its time-out closes the
        connection, which the log then shows) or the server stops."""
        srv = self.server.owner
        while not srv.stop_event.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if not readable:
                continue
            try:
                closed = not self.connection.recv(4096)
            except OSError:
                closed = True
            if closed:
                with srv.lock:
                    entry["client_closed"] = True
                    srv.logged.notify_all()
                break
        self.close_connection = True

    def endless(self, entry, status, chunk, ctype, headers, action):
        """Sends the chunk again and again, without end, until the client closes the
        connection (the log then shows it, with the bytes sent) or the server stops: as a
        chunked body, or under a declared length (content_length) that is never reached."""
        srv = self.server.owner
        self.send_response(status)
        self.send_header("Content-Type", ctype or "application/json")
        declared = action.get("content_length")
        if declared is not None:
            self.send_header("Content-Length", str(int(declared)))
        else:
            self.send_header("Transfer-Encoding", "chunked")
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = chunk or b" "
        block = chunk * max(1, 65536 // len(chunk))
        sent = 0
        try:
            while not srv.stop_event.is_set():
                if declared is None:
                    self.wfile.write(b"%x\r\n" % len(block) + block + b"\r\n")
                else:
                    self.wfile.write(block)
                sent += len(block)
        except OSError:
            pass
        with srv.lock:
            entry["client_closed"] = True
            entry["sent"] = sent
            srv.logged.notify_all()
        self.close_connection = True

    def send(self, entry, status, body, ctype, headers, action):
        srv = self.server.owner
        if isinstance(body, (dict, list)):
            body = compact(body).encode("utf-8")
        elif isinstance(body, str):
            body = body.encode("utf-8")
        if action.get("delay_ms") and srv.stop_event.wait(action["delay_ms"] / 1000.0):
            return
        if action.get("hang") and "truncate" not in action:
            return self.hang(entry)
        if action.get("endless"):
            return self.endless(entry, status, body, ctype, headers, action)
        if action.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.send_response(status)
        self.send_header("Content-Type", ctype or "application/json")
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers.items():
            self.send_header(k, v)
        if "truncate" in action:
            # The whole length is declared, part of the body sent; then the connection
            # closes, or with "hang" stalls mid-body.
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body[: int(action["truncate"])])
            self.wfile.flush()
            if action.get("hang"):
                return self.hang(entry)
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


class HttpServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        if self.owner.args.verbose:
            super().handle_error(request, client_address)


def make_certificate(folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return key, cert


def tls_context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx
