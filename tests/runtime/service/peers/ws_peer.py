"""An RFC 6455 WebSocket server, plain or over TLS, that logs the opening request and every
message it receives.

What a received message makes it do:
  text "close:<code>:<reason>"   close the connection with that code and reason
  text "bin:<hex>"               send a binary message of those bytes
  text "txt:<text>"              send a text message
  anything else                  echo it with the same opcode
A close from the client is answered with the same code, then the connection ends.
"""

import base64
import hashlib
import struct

from peer_log import run_connection

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class WsPeer:
    def __init__(self, name, log, tls_context=None):
        self.name = name
        self.log = log
        self.tls_context = tls_context

    def handle(self, sock, _name):
        run_connection(sock, self.log, self.name, self.tls_context, self.session)

    def session(self, sock, reader, conn_id):
        if self.opening(sock, reader, conn_id):
            self.frames(sock, reader, conn_id)

    def opening(self, sock, reader, conn_id):
        request_line = reader.line()
        if not request_line:
            return False
        headers = reader.headers()
        if headers is None:
            return False
        self.log.add({"server": self.name, "conn": conn_id, "kind": "open",
                      "target": request_line.decode("latin-1").split(" ")[1], "headers": headers})
        key = next((v for k, v in headers if k.lower() == "sec-websocket-key"), "")
        accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()
        sock.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
        return True

    @staticmethod
    def send_frame(sock, opcode, payload):
        head = bytes([0x80 | opcode])
        if len(payload) < 126:
            head += bytes([len(payload)])
        elif len(payload) < 65536:
            head += bytes([126]) + struct.pack("!H", len(payload))
        else:
            head += bytes([127]) + struct.pack("!Q", len(payload))
        sock.sendall(head + payload)

    @staticmethod
    def read_frame(reader):
        head = reader.exact(2)
        if head is None:
            return None
        fin, opcode, masked, length = head[0] & 0x80, head[0] & 0x0F, head[1] & 0x80, head[1] & 0x7F
        if length == 126:
            length = struct.unpack("!H", reader.exact(2) or b"\0\0")[0]
        elif length == 127:
            length = struct.unpack("!Q", reader.exact(8) or b"\0" * 8)[0]
        mask = reader.exact(4) if masked else b"\0\0\0\0"
        payload = reader.exact(length) if length else b""
        if mask is None or payload is None:
            return None
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        return bool(fin), opcode, payload

    def frames(self, sock, reader, conn_id):
        message, message_opcode = b"", 0
        while True:
            frame = self.read_frame(reader)
            if frame is None:
                return
            fin, opcode, payload = frame
            if opcode == 0x8:
                code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else 1005
                self.log.add({"server": self.name, "conn": conn_id, "kind": "close", "code": code,
                              "reason": payload[2:].decode("utf-8", "replace")})
                self.send_frame(sock, 0x8, payload[:2])
                return
            if opcode == 0x9:
                self.send_frame(sock, 0xA, payload)
                continue
            if opcode in (0x1, 0x2):
                message, message_opcode = payload, opcode
            elif opcode == 0x0:
                message += payload
            if not fin:
                continue
            self.log.add({"server": self.name, "conn": conn_id, "kind": "message", "opcode": message_opcode,
                          "data_b64": base64.b64encode(message).decode()})
            if not self.answer(sock, reader, message_opcode, message):
                return

    def await_close_reply(self, sock, reader):
        """After a close of its own: waits (bounded) for the client's close frame, so the
        connection ends cleanly instead of with a reset."""
        sock.settimeout(5)
        try:
            while True:
                frame = self.read_frame(reader)
                if frame is None or frame[1] == 0x8:
                    return
        except OSError:
            return

    def answer(self, sock, reader, opcode, message):
        text = message.decode("utf-8", "replace") if opcode == 0x1 else ""
        if text.startswith("close:"):
            _, code, reason = text.split(":", 2)
            self.send_frame(sock, 0x8, struct.pack("!H", int(code)) + reason.encode())
            self.await_close_reply(sock, reader)
            return False
        if text.startswith("bin:"):
            self.send_frame(sock, 0x2, bytes.fromhex(text[4:]))
        elif text.startswith("txt:"):
            self.send_frame(sock, 0x1, text[4:].encode())
        else:
            self.send_frame(sock, opcode, message)
        return True
