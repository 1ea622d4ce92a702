#!/usr/bin/python3
"""The runtime's end of the VelTor local-socket link, written from the wire format alone.

Standard library plus python3-cryptography (SM4). As a library it seals and opens text and
reads and writes frames; run as a runtime program (argv[1] is the sealed start text) it
plays a fixed conversation with the SDK library and reports what it saw through the host
API "__report", so a test can prove that both ends agree without sharing code.
"""
import base64
import json
import os
import socket
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MAX_BODY = 64 * 1024 * 1024
SM_MARKER = b"__&SM&__"
AES_MARKER = b"__&AE&__"


def effective_key(stored: bytes) -> bytes:
    """The content key as the codec builds it from its 16 stored bytes."""
    if len(stored) != 16:
        raise ValueError("the stored key text has 16 bytes")
    k = bytearray(reversed(stored))
    k[0:4], k[4:8] = k[4:8], k[0:4]
    k[8:12], k[12:16] = k[12:16], k[8:12]
    return bytes(k)



def read_exact(sock, n):
    """Exactly n bytes from the socket; EOFError when it ends first."""
    chunks = b""
    while len(chunks) < n:
        chunk = sock.recv(n - len(chunks))
        if not chunk:
            raise EOFError
        chunks += chunk
    return chunks


class Codec:
    def __init__(self, key: bytes):
        self._cipher = Cipher(algorithms.SM4(key), modes.ECB())

    def seal(self, text: bytes) -> bytes:
        padded = text + b"\0" * (16 - len(text) % 16)  # always at least one zero byte
        encryptor = self._cipher.encryptor()
        return base64.b64encode(encryptor.update(padded) + encryptor.finalize())

    def open(self, sealed: bytes) -> bytes:
        if sealed.startswith(AES_MARKER):
            raise ValueError("sealed with the other cipher")
        if sealed.startswith(SM_MARKER):
            sealed = sealed[len(SM_MARKER):]
        raw = base64.b64decode(sealed)
        raw = raw[: len(raw) // 16 * 16]
        decryptor = self._cipher.decryptor()
        return (decryptor.update(raw) + decryptor.finalize()).split(b"\0", 1)[0]


def compact(value) -> bytes:
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, sort_keys=True).encode()


class Link:
    """One runtime connection: frames are a 4-byte big-endian length and a sealed envelope."""

    def __init__(self, codec: Codec, path: str, appid: str):
        self.codec = codec
        self.appid = appid
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)

    def send(self, type_, data, callback_id=0):
        envelope = {"type": type_, "data": data, "appid": self.appid}
        if callback_id > 0:
            envelope["callbackid"] = callback_id
        body = self.codec.seal(compact(envelope))
        self.sock.sendall(struct.pack(">I", len(body)) + body)

    def _exact(self, n):
        return read_exact(self.sock, n)

    def receive(self):
        while True:
            (n,) = struct.unpack(">I", self._exact(4))
            if n == 0 or n > MAX_BODY:
                raise EOFError
            envelope = json.loads(self.codec.open(self._exact(n)))
            if isinstance(envelope, dict):
                return envelope

    def receive_type(self, type_):
        while True:
            message = self.receive()
            if message["type"] == type_:
                return message


def data_root():
    xdg = os.environ.get("XDG_DATA_HOME", "")
    if xdg.startswith("/"):
        return xdg.rstrip("/") + "/VelTor"
    return os.environ["HOME"].rstrip("/") + "/.local/share/VelTor"


def run_runtime(argv, key_file):
    """Plays the conversation a test expects (see the test that starts this program)."""
    with open(key_file, "rb") as f:
        codec = Codec(effective_key(f.read().strip()))
    start = json.loads(codec.open(argv[1].encode()))
    with open(os.path.join(data_root(), "config", start["identify"]), "rb") as f:
        params = json.loads(codec.open(f.read()))
    link = Link(codec, start["sock"], start["app_id"])
    link.send("init", {"appid": start["app_id"], "appstore": start["appstore"],
                       "identify": start["identify"], "applet_file_path": "/py/" + start["app_id"]})
    if start["app_id"] == "helper_process_":
        return serve(link)
    checks = {
        "secret_off_argv": "secret" not in start and "sdk_key" not in start,
        "secret_in_file": params.get("secret") == "test-secret-91c2",
        "sandbox_switches": argv[2:] == ["--no-sandbox", "--disable-gpu-sandbox"],
    }
    link.send("invoke_api", {"event": "py_echo", "data": compact({"q": "\u4e2d"}).decode(), "callback_id": 77})
    answer = link.receive_type("success_callback_api")["data"]
    checks["api_answer"] = answer == {"callback_id": 77, "data": {"echo": "\u4e2d"}}
    link.send("request_proxy_method", {"type": "py_proxy", "params": {"n": 1}, "id": 78})
    answer = link.receive_type("request_proxy_method")["data"]
    checks["proxy_answer"] = answer == {"callback_id": 78, "data": {"ok": True}}
    link.send("invoke_api", {"event": "__report", "data": compact({"kind": "python", "checks": checks}).decode(),
                             "callback_id": 0})
    return serve(link)


def serve(link):
    """Answers the SDK's applet-info request until the link ends or "shutdown" comes."""
    while True:
        try:
            message = link.receive()
        except EOFError:
            return 0
        if message["type"] == "shutdown":
            return 0
        if message["type"] == "applet_info":
            link.send("success_callback_api",
                      {"callbackid": message["data"]["callbackid"], "data": {"name": "py", "version": "1"}})


if __name__ == "__main__":
    sys.exit(run_runtime(sys.argv, os.environ.get("VELTOR_LINK_PEER_KEY_FILE", "")))
