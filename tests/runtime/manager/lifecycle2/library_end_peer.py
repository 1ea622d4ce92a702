#!/usr/bin/python3
"""The SDK library's end of the link, played from the wire format alone for one runtime run.

Usage: library_end_peer.py KEY_FILE SOCKET_PATH SCENARIO [--as-nobody]

Listens on SOCKET_PATH, prints {"listening": true} once the runtime may connect, takes one
connection and plays SCENARIO; the last line printed is {"result": {...}}. With --as-nobody
the process gives up root before it makes the socket, so the runtime meets a peer of another
user. Every wait is bounded by the socket time-out.
"""
import json
import os
import pwd
import socket
import struct
import sys
import time

sys.path.insert(0, os.environ["VELTOR_LINK_PEER_DIR"])
from link_peer import MAX_BODY, Codec, compact, effective_key, read_exact  # noqa: E402

TIMEOUT_S = 60


class Peer:
    def __init__(self, codec, conn):
        self.codec = codec
        self.conn = conn

    def frame(self, envelope):
        return self.frame_of(compact(envelope))

    def frame_of(self, text):
        body = self.codec.seal(text)
        return struct.pack(">I", len(body)) + body

    def send_bytes(self, data):
        self.conn.sendall(data)

    def _exact(self, n):
        return read_exact(self.conn, n)

    def receive(self):
        (n,) = struct.unpack(">I", self._exact(4))
        if n == 0 or n > MAX_BODY:
            raise ValueError("frame length %d" % n)
        return json.loads(self.codec.open(self._exact(n)))

    def ended(self):
        """Whether the runtime closes the link without another frame."""
        try:
            self.receive()
        except (EOFError, ConnectionResetError):
            return True
        return False


def info_request(callback_id):
    return {"type": "applet_info", "data": {"callbackid": callback_id}}


def tolerant(peer):
    """Traffic the runtime must live through: every good request after it is answered once."""
    sent = []
    good = peer.frame(info_request(1))
    # One frame in three writes, split inside the length and inside the body.
    for piece in (good[:2], good[2:9], good[9:]):
        peer.send_bytes(piece)
        time.sleep(0.05)
    sent.append(1)
    # Two frames in one write.
    peer.send_bytes(peer.frame(info_request(2)) + peer.frame(info_request(3)))
    sent += [2, 3]
    bad = [
        peer.frame_of(b"not json {"),
        peer.frame({"data": {"callbackid": 90}}),
        peer.frame({"type": "applet_info"}),
        peer.frame([1, 2, 3]),
        struct.pack(">I", 8) + b"@@@@@@@@",
    ]
    for number, frame in enumerate(bad, start=4):
        peer.send_bytes(frame + peer.frame(info_request(number)))
        sent.append(number)
    answered = []
    while len(answered) < len(sent):
        message = peer.receive()
        if message.get("type") == "success_callback_api":
            answered.append(message["data"]["callbackid"])
    peer.send_bytes(peer.frame({"type": "shutdown", "data": {}}))
    return {"sent": sent, "answered": answered, "ended": peer.ended()}


def zero_length(peer):
    peer.send_bytes(struct.pack(">I", 0) + peer.frame(info_request(1)))
    return {"ended": peer.ended()}


def oversize(peer):
    peer.send_bytes(struct.pack(">I", MAX_BODY + 1) + peer.frame(info_request(1)))
    return {"ended": peer.ended()}


def other_user(peer):
    try:
        peer.receive()
        return {"frames": True}
    except (EOFError, ConnectionResetError):
        return {"frames": False}


SCENARIOS = {"tolerant": tolerant, "zero_length": zero_length, "oversize": oversize, "other_user": other_user}


def main(argv):
    key_file, path, scenario = argv[1], argv[2], argv[3]
    with open(key_file, "rb") as f:
        codec = Codec(effective_key(f.read().strip()))
    if "--as-nobody" in argv[4:]:
        nobody = pwd.getpwnam("nobody")
        os.setgroups([])
        os.setgid(nobody.pw_gid)
        os.setuid(nobody.pw_uid)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chmod(path, 0o777)
    server.listen(1)
    server.settimeout(TIMEOUT_S)
    print(json.dumps({"listening": True}), flush=True)
    conn, _ = server.accept()
    conn.settimeout(TIMEOUT_S)
    peer = Peer(codec, conn)
    if scenario != "other_user":
        init = peer.receive()
        if init.get("type") != "init":
            print(json.dumps({"result": {"error": "first frame was %s" % init.get("type")}}), flush=True)
            return 1
    result = SCENARIOS[scenario](peer)
    print(json.dumps({"result": result}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
