#!/usr/bin/python3
"""Many runtimes at once on one SDK library, for load tests. Built on link_peer's frames.

Each runtime follows a plan (a JSON object the test writes):
  appid      the app id it announces in "init"
  delay_ms   how long after the start it connects (swarm links only)
  requests   how many calls of its own it makes to the host, at most `window` at a time
  window     calls in flight at once
  fate       how it ends:
               "finish"          all calls answered, then the link is closed
               "lifecycle_closed" all calls answered, "lifecycle_closed" sent, link closed
               "await_close"     all calls answered, then "load_done" asks the host to close it;
                                 it waits for "shutdown" and closes
               "crash"           after `crash_after` calls the link is dropped as it is
               "crash_mid_frame" the same, but the last thing sent is half a frame
               "kill"            (own process only) SIGKILL to itself after `crash_after` calls
               "exit_before_connect" (own process only) ends without connecting
               "never_connect"   (own process only) waits for `go_dir` to exist, connects,
                                 announces itself and waits for the link's end
               "flood"           sends `requests` calls to "load_block" at once (reading what
                                 comes meanwhile) and then `closed_repeats` times
                                 "lifecycle_closed", waits until
                                 `host_requests` requests of the host have come, leaves them
                                 unanswered and drops the link
Its calls cycle through the host APIs "load_echo", "load_slow", "load_fail" and the proxy
method "load_proxy"; every call carries a nonce that its answer must echo. It answers every
request of the host ("invoke_api", "applet_info") at once. At the end it reports what it saw:
{"appid", "fate", "sent", "answered", "duplicates", "unknown", "wrong", "host_requests",
 "host_answered", "connected"}.
"""
import json
import os
import select
import signal
import socket
import struct
import sys
import threading
import time

import link_peer

STALL_SECONDS = 60  # a host that answers nothing for this long has failed the test

CALLS = (("invoke_api", "load_echo", "success_callback_api"),
         ("invoke_api", "load_slow", "success_callback_api"),
         ("invoke_api", "load_fail", "failure_callback_api"),
         ("request_proxy_method", "load_proxy", "request_proxy_method"))


class Runtime:
    """One runtime's link and its tally. Reads and writes on the calling thread only."""

    def __init__(self, codec, sock_path, plan, start=None):
        self.codec = codec
        self.sock_path = sock_path
        self.plan = plan
        self.start = start or {}
        self.appid = plan["appid"]
        self.report = {"appid": self.appid, "fate": plan["fate"], "sent": 0, "answered": 0, "duplicates": 0,
                       "unknown": 0, "wrong": 0, "host_requests": 0, "host_answered": 0, "connected": False}
        self.outstanding = {}  # own call id -> (answer type, nonce)
        self.done_ids = set()
        self.buffer = b""
        self.shutdown_seen = False
        self.link = None

    # --- the link

    def connect(self):
        self.link = link_peer.Link(self.codec, self.sock_path, self.appid)
        self.report["connected"] = True
        data = {"appid": self.appid, "appstore": self.start.get("appstore", "store-load"),
                "identify": self.start.get("identify", "load_" + self.appid)}
        self.link.send("init", data)

    def frame(self, type_, data, callback_id=0):
        envelope = {"type": type_, "data": data, "appid": self.appid}
        if callback_id > 0:
            envelope["callbackid"] = callback_id
        body = self.codec.seal(link_peer.compact(envelope))
        return struct.pack(">I", len(body)) + body

    def receive_some(self, timeout):
        """Reads what has come (waiting at most `timeout` s) and handles each whole frame.
        False once the link has ended."""
        self.link.sock.settimeout(timeout)
        try:
            chunk = self.link.sock.recv(65536)
        except socket.timeout:
            return True
        except OSError:
            return False
        if not chunk:
            return False
        self.buffer += chunk
        while len(self.buffer) >= 4:
            (n,) = struct.unpack(">I", self.buffer[:4])
            if n == 0 or n > link_peer.MAX_BODY:
                return False
            if len(self.buffer) < 4 + n:
                break
            body, self.buffer = self.buffer[4:4 + n], self.buffer[4 + n:]
            envelope = json.loads(self.codec.open(body))
            if isinstance(envelope, dict):
                self.on_message(envelope.get("type", ""), envelope.get("data"))
        return True

    def on_message(self, type_, data):
        data = data if isinstance(data, dict) else {}
        if type_ == "shutdown":
            self.shutdown_seen = True
        elif type_ in ("invoke_api", "applet_info"):
            self.report["host_requests"] += 1
            if self.plan["fate"] == "flood":
                return  # a flooding runtime leaves the host's requests unanswered
            answer = {"echo": data.get("params", "")} if type_ == "invoke_api" else {"name": self.appid}
            self.link.send("success_callback_api", {"callbackid": data.get("callbackid", 0), "data": answer})
            self.report["host_answered"] += 1
        elif type_ in ("success_callback_api", "failure_callback_api", "request_proxy_method"):
            self.on_answer(type_, data)

    def on_answer(self, type_, data):
        call_id = data.get("callback_id", 0)
        if call_id == 0:
            return  # the answer to "load_done", which asks for none
        if call_id in self.done_ids:
            self.report["duplicates"] += 1
            return
        expected = self.outstanding.pop(call_id, None)
        if expected is None:
            self.report["unknown"] += 1
            return
        self.done_ids.add(call_id)
        self.report["answered"] += 1
        answer_type, nonce = expected
        echo = (data.get("data") or {}).get("echo") if isinstance(data.get("data"), dict) else None
        if type_ != answer_type or echo != nonce:
            self.report["wrong"] += 1

    # --- own calls

    def call(self, number, api=None):
        kind, name, answer_type = CALLS[number % len(CALLS)] if api is None else ("invoke_api", api,
                                                                                    "success_callback_api")
        call_id = number + 1
        nonce = link_peer.compact({"from": self.appid, "n": call_id}).decode()
        if kind == "invoke_api":
            frame = self.frame(kind, {"event": name, "data": nonce, "callback_id": call_id})
        else:
            frame = self.frame(kind, {"type": name, "params": json.loads(nonce), "id": call_id})
            nonce = link_peer.compact(json.loads(nonce)).decode()
        self.outstanding[call_id] = (answer_type, nonce)
        self.report["sent"] += 1
        return frame

    def run_calls(self, count):
        """Makes `count` calls, at most `window` in flight; False when the link ended."""
        window = max(1, self.plan.get("window", 4))
        sent = 0
        progress = time.monotonic()
        while sent < count or self.outstanding:
            while sent < count and len(self.outstanding) < window:
                self.link.sock.sendall(self.call(self.report["sent"]))
                sent += 1
            answered = self.report["answered"]
            if not self.receive_some(5.0):
                return False
            if self.report["answered"] != answered:
                progress = time.monotonic()
            elif time.monotonic() - progress > STALL_SECONDS:
                self.report["stalled"] = True
                return False
        return True

    def serve_until_shutdown(self):
        give_up = time.monotonic() + 3 * STALL_SECONDS
        while not self.shutdown_seen and time.monotonic() < give_up:
            if not self.receive_some(5.0):
                return

    # --- fates

    def play(self):
        fate = self.plan["fate"]
        try:
            self.connect()
            if fate == "flood":
                return self.flood()
            if fate == "never_connect":
                return self.serve_until_shutdown()
            requests = self.plan.get("requests", 0)
            if fate in ("crash", "crash_mid_frame", "kill"):
                self.run_calls(min(requests, self.plan.get("crash_after", 0)))
                return self.crash(fate)
            if not self.run_calls(requests):
                return None
            if fate == "lifecycle_closed":
                self.link.send("lifecycle_closed", {})
            elif fate == "await_close":
                self.link.sock.sendall(self.frame("invoke_api", {"event": "load_done", "data": "{}",
                                                                 "callback_id": 0}))
                self.serve_until_shutdown()
        except (OSError, EOFError, ValueError):
            pass
        finally:
            self.close()
        return None

    def crash(self, fate):
        # Whatever is still in flight stays unanswered: the link goes as it is.
        if fate == "crash_mid_frame":
            frame = self.frame("dom_ready", {})
            self.link.sock.sendall(frame[: len(frame) // 2])
        if fate == "kill":
            os.kill(os.getpid(), signal.SIGKILL)
        self.link.sock.close()

    def flood(self):
        frames = b"".join(self.call(i, api="load_block") for i in range(self.plan["requests"]))
        frames += b"".join(self.frame("lifecycle_closed", {}) for _ in range(self.plan.get("closed_repeats", 0)))
        # As the runtime program does, it takes what the host sends while it writes: a host
        # that reads more slowly while its callbacks lag behind must not find its answers
        # backed up behind our writes.
        pending = memoryview(frames)
        while pending:
            readable, writable, _ = select.select([self.link.sock], [self.link.sock], [], STALL_SECONDS)
            if not readable and not writable:
                return  # the host took nothing and sent nothing for a minute
            if readable and not self.receive_some(0):
                return
            if writable:
                self.link.sock.settimeout(0)
                try:
                    pending = pending[self.link.sock.send(pending):]
                except BlockingIOError:
                    pass
        while self.report["host_requests"] < self.plan.get("host_requests", 0):
            if not self.receive_some(5.0):
                break

    def close(self):
        if self.link is not None:
            try:
                self.link.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.link.sock.close()


def load_codec(key_file):
    with open(key_file, "rb") as f:
        return link_peer.Codec(link_peer.effective_key(f.read().strip()))


def run_swarm(sock_path, key_file, plan_file, report_file):
    """Plays every plan of `plan_file` on a thread of its own, then writes the reports."""
    codec = load_codec(key_file)
    with open(plan_file) as f:
        plans = json.load(f)
    runtimes = [Runtime(codec, sock_path, plan) for plan in plans]
    began = time.monotonic()

    def play(runtime):
        pause = began + runtime.plan.get("delay_ms", 0) / 1000.0 - time.monotonic()
        if pause > 0:
            time.sleep(pause)  # pacing of the load, not a wait for the host
        runtime.play()

    threads = [threading.Thread(target=play, args=(r,), daemon=True) for r in runtimes]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(120)
    with open(report_file + ".part", "w") as f:
        json.dump([r.report for r in runtimes], f)
    os.rename(report_file + ".part", report_file)
    return 0


def run_runtime(argv, key_file, plans_dir):
    """A runtime program the library spawned: plays the plan named after its app id and
    writes its report beside it (an ended runtime's report is its last act)."""
    codec = load_codec(key_file)
    start = json.loads(codec.open(argv[1].encode()))
    appid = start["app_id"]
    plan_path = os.path.join(plans_dir, appid + ".json")
    if not os.path.exists(plan_path):
        runtime = Runtime(codec, start["sock"], {"appid": appid, "fate": "await_close", "requests": 0}, start)
        runtime.connect()
        runtime.serve_until_shutdown()
        return 0
    with open(plan_path) as f:
        plan = json.load(f)
    if plan["fate"] == "exit_before_connect":
        return 0
    if plan["fate"] == "never_connect":
        while not os.path.isdir(plan["go_dir"]):
            time.sleep(0.05)
    # The runtime reads its parameter file as the runtime program does; without it (the
    # host has gone and taken it along) there is nothing to run.
    try:
        with open(os.path.join(link_peer.data_root(), "config", start["identify"]), "rb") as f:
            json.loads(codec.open(f.read()))
    except FileNotFoundError:
        return 0
    runtime = Runtime(codec, start["sock"], plan, start)
    runtime.play()
    with open(plan_path + ".report.part", "w") as f:
        json.dump(runtime.report, f)
    os.rename(plan_path + ".report.part", plan_path + ".report")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "swarm":
        sys.exit(run_swarm(*sys.argv[2:]))
    sys.exit(2)
