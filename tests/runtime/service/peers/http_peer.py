"""An HTTP/1.1 server with scripted routes, plain or over TLS, with keep-alive and a log
entry per request (connection id and the request's number on that connection).

Routes (query parameters in brackets):
  /echo [status]             JSON of the request: method, path, query, headers, body (Base64)
  /status [code, body]       that status with that text body
  /bytes [hex, ctype]        the bytes of the hex text
  /chunked [parts]           chunked body, one chunk per comma-separated part, each sent apart
  /cookies                   two Set-Cookie headers
  /redirect [code, to]       a redirect to the URL "to"
  /notmodified               304
  /trickle [n, gap_ms]       n bytes with Content-Length, one every gap_ms
  /stall                     headers promising 10 bytes, then nothing until the client leaves
  /file[/<name>] [ctype, cd, size]
                             size bytes with the given Content-Type and Content-Disposition
  /partial [size, first]     promises size bytes, sends first of them (the last one 250 ms
                             later), then waits
  /upload [status]           parses a multipart/form-data body and answers its parts as JSON
  /big [size]                size bytes of a repeating pattern, streamed
"""

import base64
import json
import ssl
import time
import urllib.parse

from peer_log import run_connection

REASONS = {200: "OK", 204: "No Content", 301: "Moved Permanently", 302: "Found", 304: "Not Modified",
           307: "Temporary Redirect", 308: "Permanent Redirect", 404: "Not Found", 500: "Internal Server Error"}
PATTERN = bytes(range(256)) * 4096  # 1 MiB


class HttpPeer:
    def __init__(self, name, log, tls_context=None):
        self.name = name
        self.log = log
        self.tls_context = tls_context

    # -- connection ----------------------------------------------------------------------

    def handle(self, sock, _name):
        run_connection(sock, self.log, self.name, self.tls_context, self.requests)

    def requests(self, sock, reader, conn_id):
        number = 0
        while True:
            number += 1
            if not self.one_request(sock, reader, conn_id, number):
                return

    def one_request(self, sock, reader, conn_id, number):
        line = reader.line()
        if not line:
            return False
        try:
            method, target, _version = line.decode("latin-1").split(" ", 2)
        except ValueError:
            return False
        headers = reader.headers()
        if headers is None:
            return False
        body = self.read_body(reader, headers)
        if body is None:
            return False
        url = urllib.parse.urlsplit(target)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        request = {"server": self.name, "conn": conn_id, "number": number, "method": method, "target": target,
                   "path": url.path, "query": query, "headers": headers, "body_len": len(body)}
        if url.path != "/big":
            request["body_b64"] = base64.b64encode(body).decode()
        self.log.add(request)
        # The first path segment names the route; the rest (a file name, say) is free.
        route = getattr(self, "route_" + url.path.strip("/").split("/")[0].replace("-", "_"), None)
        if route is None:
            self.send(sock, 404, b"no such route", keep=True)
            return True
        return route(sock, reader, request, query, body) is not False

    @staticmethod
    def header(headers, name):
        for key, value in headers:
            if key.lower() == name.lower():
                return value
        return None

    def read_body(self, reader, headers):
        if (self.header(headers, "Transfer-Encoding") or "").lower() == "chunked":
            body = b""
            while True:
                size_line = reader.line()
                if size_line is None:
                    return None
                size = int(size_line.split(b";")[0], 16)
                if size == 0:
                    reader.line()
                    return body
                body += reader.exact(size) or b""
                reader.line()
        length = int(self.header(headers, "Content-Length") or 0)
        return reader.exact(length) if length else b""

    # -- answers -------------------------------------------------------------------------

    @staticmethod
    def head(status, headers):
        lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status"))]
        lines += ["%s: %s" % (k, v) for k, v in headers]
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")

    def send(self, sock, status, body, headers=(), keep=True, head_only=False):
        all_headers = list(headers)
        if status != 304:
            all_headers.append(("Content-Length", str(len(body))))
        sock.sendall(self.head(status, all_headers) + (b"" if head_only or status == 304 else body))
        return keep

    # -- routes --------------------------------------------------------------------------

    def route_echo(self, sock, _reader, request, query, body):
        answer = {k: request[k] for k in ("method", "path", "query", "headers", "conn", "number", "server")}
        answer["body_b64"] = base64.b64encode(body).decode()
        return self.send(sock, int(query.get("status", 200)), json.dumps(answer).encode(),
                         [("Content-Type", "application/json")], head_only=request["method"] == "HEAD")

    def route_status(self, sock, _reader, _request, query, _body):
        return self.send(sock, int(query.get("code", 200)), query.get("body", "").encode(),
                         [("Content-Type", "text/plain")])

    def route_bytes(self, sock, _reader, _request, query, _body):
        return self.send(sock, 200, bytes.fromhex(query.get("hex", "")),
                         [("Content-Type", query.get("ctype", "application/octet-stream"))])

    def route_chunked(self, sock, _reader, _request, query, _body):
        sock.sendall(self.head(200, [("Content-Type", "text/plain"), ("Transfer-Encoding", "chunked")]))
        for part in query.get("parts", "").split(","):
            data = part.encode()
            if data:
                sock.sendall(b"%x\r\n%s\r\n" % (len(data), data))
                time.sleep(0.05)
        sock.sendall(b"0\r\n\r\n")
        return True

    def route_cookies(self, sock, _reader, _request, _query, _body):
        return self.send(sock, 200, b"cookies", [("Set-Cookie", "alpha=1; Path=/; HttpOnly"),
                                                 ("Set-Cookie", "beta=two; Path=/docs; Secure")])

    def route_redirect(self, sock, _reader, _request, query, _body):
        return self.send(sock, int(query.get("code", 302)), b"moved", [("Location", query.get("to", "/echo")),
                                                                       ("X-Hop", "redirect")])

    def route_notmodified(self, sock, _reader, _request, _query, _body):
        return self.send(sock, 304, b"", [("ETag", '"v1"')])

    def route_trickle(self, sock, _reader, _request, query, _body):
        count, gap = int(query.get("n", 10)), int(query.get("gap_ms", 100)) / 1000.0
        sock.sendall(self.head(200, [("Content-Length", str(count))]))
        try:
            for _ in range(count):
                time.sleep(gap)
                sock.sendall(b"t")
        except OSError:
            return False
        return True

    def route_stall(self, sock, reader, _request, _query, _body):
        sock.sendall(self.head(200, [("Content-Length", "10")]))
        reader.wait_closed(60)
        return False

    def route_file(self, sock, _reader, _request, query, _body):
        headers = []
        if "ctype" in query:
            headers.append(("Content-Type", query["ctype"]))
        if "cd" in query:
            headers.append(("Content-Disposition", query["cd"]))
        size = int(query.get("size", 16))
        return self.send(sock, 200, PATTERN[:size], headers)

    def route_partial(self, sock, reader, _request, query, _body):
        size, first = int(query.get("size", 1 << 20)), int(query.get("first", 1024))
        sock.sendall(self.head(200, [("Content-Length", str(size)), ("Content-Type", "application/octet-stream")]))
        # The last byte goes out later: HTTP clients report progress at most every 100 ms.
        sock.sendall(PATTERN[:first - 1])
        time.sleep(0.25)
        sock.sendall(PATTERN[first - 1:first])
        reader.wait_closed(60)
        return False

    def route_upload(self, sock, _reader, request, query, body):
        content_type = self.header(request["headers"], "Content-Type") or ""
        parts = []
        boundary = None
        for item in content_type.split(";"):
            item = item.strip()
            if item.startswith("boundary="):
                boundary = item[len("boundary="):].strip('"')
        if boundary:
            for chunk in body.split(b"--" + boundary.encode())[1:]:
                if chunk.startswith(b"--"):
                    break
                head, _, content = chunk[2:].partition(b"\r\n\r\n")
                headers = [line.decode("latin-1").split(": ", 1) for line in head.split(b"\r\n") if line]
                parts.append({"headers": headers, "body_b64": base64.b64encode(content[:-2]).decode()})
        status = int(query.get("status", 200))
        answer = {"content_type": content_type, "parts": parts} if status == 200 else {"error": "server failed"}
        return self.send(sock, status, json.dumps(answer).encode(), [("Content-Type", "application/json")])

    def route_big(self, sock, _reader, _request, query, _body):
        size = int(query.get("size", 1 << 20))
        sock.sendall(self.head(200, [("Content-Length", str(size)), ("Content-Type", "application/octet-stream")]))
        try:
            while size > 0:
                block = PATTERN[:min(size, len(PATTERN))]
                sock.sendall(block)
                size -= len(block)
        except OSError:
            return False
        return True


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # The name the client asked for, kept on its socket for the connection's log entry.
    context.sni_callback = lambda tls_socket, server_name, _context: setattr(tls_socket, "vt_sni", server_name)
    return context
