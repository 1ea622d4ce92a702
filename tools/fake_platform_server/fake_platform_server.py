#!/usr/bin/env python3
"""A stand-in platform server for tests of the VelTor runtime.

It listens on 127.0.0.1 only, on an ephemeral port unless told otherwise, serves every
endpoint the runtime's server client calls, checks each request's signature and headers,
serves packages and files, can be told to fail in scripted ways, and keeps a log of every
request. A test drives it with one JSON command per line on standard input and reads one
JSON answer per line on standard output. End of standard input, or the death of the
parent process, stops it.
"""

import argparse
import base64
import ctypes
import hashlib
import http.server
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

API_PREFIX = "/api/v1/zeb"
SDK_VERSION = "1.7.3"
DEFAULT_SDK_KEY = "test-sdk-key"
DEFAULT_SECRET = "test-secret"
DEFAULT_API_KEY = "0123456789abcdef" * 4
UUID_RE = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")

COMMANDS_HELP = """
Standard output: the first line is {"port": N, "url": "http(s)://127.0.0.1:N", "tls": bool,
"cert": path or null}. Every later line answers one command read from standard input, in
order: {"ok": true, ...} or {"ok": false, "error": text}. Diagnostics go to standard error.

Commands (one JSON object per line, member "cmd" names it):
  ping                                  -> {"ok": true}
  store {sdk_key, secret}               accept another store (the applet-list request signs
                                        with the secret of the key it sends)
  file {path, text | data_b64 | source, zstd: bool, content_type}
                                        serve bytes at path (zstd compresses them with the
                                        zstd tool first) -> {md5, sha256, size, url}
  base_library {version, desc, text | data_b64 | source, packed: bool,
                digest, path}           publish the latest base library; the package is served
                                        at path (default /files/framework-<version>.vkpkg[z]);
                                        digest overrides the published one -> {data}
  applet {appId, name, version, sequence, groupId, needCrt, hashcode, logo, menu,
          whitelist, blacklist, entryPagePath, codeId, extra,
          packages: [{name, root, pages, independent, text | data_b64 | source,
                      packed, digest}]}
                                        publish an applet description for the gray-release
                                        request, the versioned request (appId + sequence)
                                        and, with codeId, the build request. One package
                                        named "__APP__" alone gives an applet without
                                        sub-packages -> {reply}
  qr {infoid, info (object or text) | sealed, url, signed_infoid}
                                        a QR code: GET /qr/<infoid> answers {"data": {"url"}}
                                        whose fragment carries the AES-sealed info (content
                                        key) -> {qr_code, sealed}
  domain_crt {organId, domains: [{domain, crt | crt_der_b64, expired}], data}
                                        certificates sealed with the general key; crt_der_b64
                                        is turned into hex and sealed like the server does
  state {key, value}                    reply data of the simple endpoints: privacy_setting
                                        (whole body, by appId), privacy_doc (htmlStr by
                                        appId), search (data), list (data), report_config
                                        (data), apm_reply (whole body), upload_path,
                                        netdisk_id
  rule {match: {method, path, path_prefix, endpoint}, times, verify: bool,
        action: {status, json | body | body_b64, content_type, headers, delay_ms,
                 truncate, hang, drop}}  scripted reply for matching requests (after the
                                        checks unless verify is false). truncate=N declares
                                        the whole length but sends N bytes and closes;
                                        hang never answers; drop closes without a reply.
                                        times limits how often it fires.
  clear_rules
  log {since, wait_for, timeout_ms}     -> {"log": [entries]}, after waiting (up to timeout_ms)
                                        until at least wait_for entries exist; each entry: seq, method, path,
                                        query_raw, query ([k, v] in order), headers ([k, v]),
                                        body (text) or body_b64, json, parts (multipart),
                                        endpoint, verdict ("ok" or why it was refused), status
  clear_log
  seal {key: "content" | "general", cipher: "aes" | "sm4", text}
                                        -> {sealed}; open {key, cipher, text} -> {text}

Checks: every signed endpoint verifies "sign" (SM3 when zeb-encryption-type is "SM", else
MD5; the "apiKey" form for feedback and the old upload; the body-digest form for the device
report), the order of query items (ascending keys, then "sign"), the timestamp (seconds, or
milliseconds ending in 000 for the nonce forms; within --max-skew of now), the uuid (v4,
lower case), and the common headers. A refused request is answered with HTTP 401 and
{"errcode": "VZ_SIGNATURE_SDKKEY_INVAILD", "error": reason}. Query values are form-decoded,
so a "+" that was not percent-encoded arrives as a blank and breaks its signature.
"""


# ---------------------------------------------------------------------------------------
# Keys and sealing

def read_settings_header(path):
    """Reads the stored key texts from the build's generated settings header."""
    keys = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.search(r'k(\w+)\[\]\s*=\s*"((?:[^"\\]|\\.)*)"', line)
            if m:
                keys[m.group(1)] = m.group(2).encode("utf-8").decode("unicode_escape").encode("latin-1")
    return keys


def build_key(stored):
    """Turns 16 bytes of stored text into the key the codec library uses."""
    if len(stored) != 16:
        raise ValueError("a stored key text must be 16 bytes")
    k = bytearray(stored[::-1])
    k[0:4], k[4:8] = k[4:8], k[0:4]
    k[8:12], k[12:16] = k[12:16], k[8:12]
    return bytes(k)


def _cipher(name, key):
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    algo = algorithms.AES(key) if name == "aes" else algorithms.SM4(key)
    return Cipher(algo, modes.ECB())


def seal(text, key, cipher="aes"):
    data = text.encode("utf-8") if isinstance(text, str) else text
    padded = data + b"\0" * ((len(data) + 16) // 16 * 16 - len(data))
    enc = _cipher(cipher, key).encryptor()
    return base64.b64encode(enc.update(padded) + enc.finalize()).decode("ascii")


def open_sealed(text, key, cipher="aes"):
    for marker in ("__&AE&__", "__&SM&__"):
        if text.startswith(marker):
            text = text[len(marker):]
    raw = base64.b64decode(text + "=" * (-len(text) % 4))
    raw = raw[: len(raw) // 16 * 16]
    dec = _cipher(cipher, key).decryptor()
    plain = dec.update(raw) + dec.finalize()
    return plain.split(b"\0", 1)[0].decode("utf-8", "replace")


def sm3_hex(data):
    try:
        return hashlib.new("sm3", data).hexdigest()
    except ValueError:
        from cryptography.hazmat.primitives import hashes
        h = hashes.Hash(hashes.SM3())
        h.update(data)
        return h.finalize().hex()


def compact(value):
    """JSON as the runtime writes it: compact, sorted keys, UTF-8 unescaped."""
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


# ---------------------------------------------------------------------------------------
# Signature forms

def sign_text(params, tail_key, tail_value):
    text = "".join(f"{k}={v}&" for k, v in sorted(params.items(), key=lambda kv: kv[0].encode("utf-16-be")))
    return text + f"{tail_key}={tail_value}"


def standard_sign(params, secret, encryption):
    text = sign_text(params, "secret", secret).encode("utf-8")
    digest = sm3_hex(text) if encryption == "SM" else hashlib.md5(text).hexdigest()
    return digest.upper()


def api_key_sign(params, api_key):
    return hashlib.md5(sign_text(params, "apiKey", api_key).encode("utf-8")).hexdigest().upper()


def device_report_sign(params, body):
    body_digest = sm3_hex(body).upper()
    return sm3_hex(sign_text(params, "apiKey", body_digest).encode("utf-8")).upper()


# ---------------------------------------------------------------------------------------
# Endpoint table: name, method, path pattern, signature form, where the parameters travel
# and which of them are signed (None: every query item but "sign").

ENDPOINTS = [
    ("latest-basic-pack", "GET", API_PREFIX + "/runtime/latest-basic-pack$", "std", "query", None),
    ("gray-release", "POST", API_PREFIX + "/runtime/gray-release/app$", "std", "body", ["appId", "timestamp", "uuid"]),
    ("domain-crt", "POST", API_PREFIX + "/runtime/domain/crt$", "std", "body", ["organId", "timestamp", "uuid"]),
    ("build-info", "POST", API_PREFIX + "/runtime/build/app-info$", "std", "body",
     ["apiServer", "codeId", "confList", "extList", "timestamp", "type", "uuid"]),
    ("app-version", "GET", API_PREFIX + "/runtime/app/(?P<appId>[^/]*)/(?P<version>[^/]*)$", "std", "query", None),
    ("privacy-setting", "GET", API_PREFIX + "/runtime/privacy/setting/get/(?P<appId>[^/]*)$", "std", "query", None),
    ("privacy-doc", "GET", API_PREFIX + "/runtime/privacy/doc/get/(?P<appId>[^/]*)$", "std", "query", None),
    ("search", "GET", API_PREFIX + "/runtime/search/app$", "std", "query", None),
    ("applet-list", "GET", API_PREFIX + "/runtime/sdk/mini-apps/list$", "std", "query", None),
    ("feedback", "POST", API_PREFIX + "/zeb-feedback-svr/data$", "apikey", "query", None),
    ("upload", "POST", API_PREFIX + "/runtime/app/file/upload$", "std", "query", None),
    ("upload-old", "POST", API_PREFIX + "/netDiskProxy/needCheckAuth/self$", "apikey", "query", None),
    ("apm", "POST", API_PREFIX + "/runtime/data-report/apm/private$", "std", "body", ["timestamp", "uuid"]),
    ("report-config", "GET", API_PREFIX + "/runtime/data-report/config$", "std", "query", None),
    ("device-report", "POST", "/api/v1/teamwork/data/common/collect$", "device", "query", None),
    ("qr", "GET", "/qr/(?P<infoid>[^/]*)$", "std", "query", None),
]
ENDPOINTS = [(n, m, re.compile("^" + p), f, w, s) for n, m, p, f, w, s in ENDPOINTS]

# Headers of the common request frame.
COMMON_HEADERS = {
    "accept": "application/json",
    "content-type": "application/json",
    "zeb-sdk-fingerprint": "",
    "zeb-sdk-version": "win_" + SDK_VERSION,
}


class Refused(Exception):
    pass


class Server:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.logged = threading.Condition(self.lock)
        self.stop_event = threading.Event()
        self.stores = {args.sdk_key: args.secret}
        self.api_key = args.api_key
        self.keys = {}
        if args.settings_header:
            stored = read_settings_header(args.settings_header)
            self.keys = {"content": build_key(stored["ContentKey"]), "general": build_key(stored["GeneralKey"])}
            if args.api_key is None and "FeedbackApiKey" in stored:
                self.api_key = stored["FeedbackApiKey"].decode("utf-8")
        if self.api_key is None:
            self.api_key = DEFAULT_API_KEY
        self.files = {}
        self.rules = []
        self.log = []
        self.seq = 0
        self.state = {"privacy_setting": {}, "privacy_doc": {}}
        self.base_library = None
        self.applets = {}
        self.applet_versions = {}
        self.builds = {}
        self.qrcodes = {}
        self.crts = {}
        self.scheme = "https" if args.tls else "http"
        self.port = 0

    @property
    def base_url(self):
        return f"{self.scheme}://127.0.0.1:{self.port}"

    # -- fixtures -------------------------------------------------------------------------

    def _bytes_of(self, fields):
        if "text" in fields:
            data = fields["text"].encode("utf-8")
        elif "data_b64" in fields:
            data = base64.b64decode(fields["data_b64"])
        elif "source" in fields:
            with open(fields["source"], "rb") as f:
                data = f.read()
        else:
            data = b""
        if fields.get("zstd") or fields.get("packed"):
            data = subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout
        return data

    def add_file(self, path, fields):
        data = self._bytes_of(fields)
        with self.lock:
            self.files[path] = (data, fields.get("content_type", "application/octet-stream"))
        return {"md5": hashlib.md5(data).hexdigest(), "sha256": hashlib.sha256(data).hexdigest(),
                "size": len(data), "url": path}

    def _package(self, fields, default_path):
        packed = bool(fields.get("packed"))
        path = fields.get("path", default_path + (".vkpkgz" if packed else ".vkpkg"))
        info = self.add_file(path, fields)
        digest = fields.get("digest", info["sha256"] if packed else info["md5"])
        if packed:
            return {"vkpkgUrl": path, "vkpkgSha256": digest}
        return {"fileUrl": path, "fileMd5": digest}

    def cmd_base_library(self, c):
        version = c.get("version", "1.0.0")
        data = {"version": version, "desc": c.get("desc", "")}
        data.update(self._package(c, f"/files/framework-{version}"))
        data.update(c.get("extra", {}))
        with self.lock:
            self.base_library = data
        return {"data": data}

    def cmd_applet(self, c):
        app_id = c["appId"]
        packages = c.get("packages") or [{"name": "__APP__", "text": "applet " + app_id}]
        entries = []
        for p in packages:
            name = p.get("name", "__APP__")
            src = self._package(p, f"/files/{app_id}/{c.get('version', '1.0.0')}/{name}")
            entry = {"name": name, "root": p.get("root", ""), "pages": p.get("pages", []),
                     "independent": bool(p.get("independent", False))}
            entry.update(src)
            entries.append(entry)
        main = next((e for e in entries if e["name"] == "__APP__"), entries[0])
        source = {"fileMd5": main.get("fileMd5", ""), "url": main.get("fileUrl", ""),
                  "vkpkgUrl": main.get("vkpkgUrl", ""), "vkpkgSha256": main.get("vkpkgSha256", ""),
                  "packageConfig": {"entryPagePath": c.get("entryPagePath", ""), "isLazyLoading": False}}
        if len(entries) > 1 or c.get("subpackages"):
            source["packages"] = entries
        custom = {"sourceFile": [source],
                  "appRuntimeDomain": {"whitelist": {"domains": c.get("whitelist", [])},
                                       "blacklist": {"domains": c.get("blacklist", [])}},
                  "menuInfoV2": {"list": c.get("menu", [])}}
        data = {"appId": app_id, "name": c.get("name", app_id), "logo": c.get("logo", ""),
                "version": c.get("version", "1.0.0"), "groupId": c.get("groupId", ""),
                "needCrt": bool(c.get("needCrt", False)), "inGrayRelease": bool(c.get("inGrayRelease", False)),
                "sequence": int(c.get("sequence", 1)), "customData": custom}
        data.update(c.get("extra", {}))
        reply = {"errcode": "OK", "error": "", "hashcode": c.get("hashcode", "h-" + data["version"]), "data": data}
        with self.lock:
            self.applets[app_id] = reply
            self.applet_versions[(app_id, str(data["sequence"]))] = reply
            if "codeId" in c:
                self.builds[c["codeId"]] = reply
        return {"reply": reply}

    def cmd_qr(self, c):
        infoid = c.get("infoid", "code1")
        if "sealed" in c:
            sealed = c["sealed"]
        else:
            info = c.get("info", {})
            sealed = seal(info if isinstance(info, str) else compact(info), self._key("content"), "aes")
        url = c.get("url", self.base_url + "/qr-landing#/launch?info=" + sealed)
        with self.lock:
            self.qrcodes[infoid] = {"reply": {"data": {"url": url}}, "signed": c.get("signed_infoid", infoid)}
        return {"qr_code": self.base_url + "/qr/" + infoid, "sealed": sealed}

    def cmd_domain_crt(self, c):
        if "data" in c:
            sealed = c["data"]
        else:
            domains = []
            for d in c.get("domains", []):
                d = dict(d)
                if "crt_der_b64" in d:
                    d["crt"] = seal(base64.b64decode(d.pop("crt_der_b64")).hex(), self._key("general"))
                domains.append(d)
            sealed = seal(compact({"domains": domains}), self._key("general"))
        with self.lock:
            self.crts[c.get("organId", "")] = sealed
        return {"data": sealed}

    def _key(self, name):
        if name not in self.keys:
            raise ValueError("sealing needs --settings-header")
        return self.keys[name]

    # -- commands -------------------------------------------------------------------------

    def command(self, c):
        cmd = c.get("cmd")
        if cmd == "ping":
            return {}
        if cmd == "store":
            with self.lock:
                self.stores[c["sdk_key"]] = c["secret"]
            return {}
        if cmd == "file":
            return self.add_file(c["path"], c)
        if cmd == "base_library":
            return self.cmd_base_library(c)
        if cmd == "applet":
            return self.cmd_applet(c)
        if cmd == "qr":
            return self.cmd_qr(c)
        if cmd == "domain_crt":
            return self.cmd_domain_crt(c)
        if cmd == "state":
            with self.lock:
                key = c["key"]
                if key in ("privacy_setting", "privacy_doc"):
                    self.state[key][c.get("appId", "")] = c["value"]
                else:
                    self.state[key] = c["value"]
            return {}
        if cmd == "rule":
            rule = {"match": c.get("match", {}), "action": c.get("action", {}), "times": c.get("times"),
                    "verify": c.get("verify", True)}
            with self.lock:
                self.rules.append(rule)
            return {}
        if cmd == "clear_rules":
            with self.lock:
                self.rules.clear()
            return {}
        if cmd == "log":
            since = int(c.get("since", 0))
            with self.lock:
                entries = lambda: [e for e in self.log if e["seq"] >= since]
                self.logged.wait_for(lambda: len(entries()) >= int(c.get("wait_for", 0)),
                                     timeout=c.get("timeout_ms", 20000) / 1000.0)
                return {"log": entries()}
        if cmd == "clear_log":
            with self.lock:
                self.log.clear()
            return {}
        if cmd == "seal":
            return {"sealed": seal(c["text"], self._key(c.get("key", "content")), c.get("cipher", "aes"))}
        if cmd == "open":
            return {"text": open_sealed(c["text"], self._key(c.get("key", "content")), c.get("cipher", "aes"))}
        raise ValueError(f"unknown command {cmd!r}")

    # -- request handling -----------------------------------------------------------------

    def find_endpoint(self, method, raw_path):
        for name, m, pattern, form, where, signed in ENDPOINTS:
            match = pattern.match(raw_path)
            if match and m == method:
                groups = {k: urllib.parse.unquote(v) for k, v in match.groupdict().items()}
                return name, form, where, signed, groups
        return None

    def take_rule(self, entry):
        with self.lock:
            for rule in self.rules:
                m = rule["match"]
                if "method" in m and m["method"] != entry["method"]:
                    continue
                if "path" in m and m["path"] != entry["path"]:
                    continue
                if "path_prefix" in m and not entry["path"].startswith(m["path_prefix"]):
                    continue
                if "endpoint" in m and m["endpoint"] != entry["endpoint"]:
                    continue
                if rule["times"] is not None:
                    if rule["times"] <= 0:
                        continue
                    rule["times"] -= 1
                return rule
        return None

    def next_seq(self):
        with self.lock:
            self.seq += 1
            return self.seq

    def append_log(self, entry):
        if "seq" not in entry:
            entry["seq"] = self.next_seq()
        with self.lock:
            self.log.append(entry)
            self.log.sort(key=lambda e: e["seq"])
            self.logged.notify_all()


def header(entry, name):
    for k, v in entry["headers"]:
        if k.lower() == name:
            return v
    return None


def check_common_headers(server, entry, multipart=False):
    for name, expected in COMMON_HEADERS.items():
        if multipart and name in ("accept", "content-type"):
            continue
        value = header(entry, name)
        if value is None:
            raise Refused(f"missing header {name}")
        if value != expected:
            raise Refused(f"header {name} is {value!r}")
    lang = header(entry, "lang")
    if lang is None or len(lang) != 2:
        raise Refused("header lang must hold two letters")
    if header(entry, "zeb-encryption-type") not in ("SM", "MD5"):
        raise Refused("header zeb-encryption-type must be SM or MD5")
    if header(entry, "zeb-sdk-key") not in server.stores:
        raise Refused("unknown zeb-sdk-key")


def check_upload_headers(server, entry):
    for name in ("lang", "zeb-sdk-version", "zeb-sdk-fingerprint", "accept"):
        if header(entry, name) is not None:
            raise Refused(f"header {name} does not belong to an upload")
    if header(entry, "zeb-sdk-key") not in server.stores:
        raise Refused("unknown zeb-sdk-key")
    if header(entry, "zeb-encryption-type") not in ("SM", "MD5"):
        raise Refused("header zeb-encryption-type must be SM or MD5")


def check_query_order(query, expected_keys=None):
    keys = [k for k, _ in query]
    if not keys or keys[-1] != "sign":
        raise Refused("the query must end with sign")
    params = keys[:-1]
    if params != sorted(params, key=lambda k: k.encode("utf-16-be")):
        raise Refused("query items are not in ascending key order")
    if expected_keys is not None and params != expected_keys:
        raise Refused(f"query items {params} instead of {expected_keys}")


def check_timestamp(server, value, millis):
    if not re.fullmatch(r"\d+", value or ""):
        raise Refused("timestamp is not a decimal number")
    t = int(value)
    if millis:
        if len(value) != 13 or not value.endswith("000"):
            raise Refused("a millisecond timestamp must have 13 digits ending in 000")
        t //= 1000
    elif len(value) > 11:
        raise Refused("timestamp must be in seconds")
    if abs(t - time.time()) > server.args.max_skew:
        raise Refused("timestamp too far from now")


def check_uuid(value, name="uuid"):
    if not UUID_RE.match(value or ""):
        raise Refused(f"{name} is not a lower-case version 4 UUID")


def verify(server, entry, endpoint):
    name, form, where, signed, groups = endpoint
    query = entry["query"]
    qmap = dict(query)
    multipart = name in ("upload", "upload-old")
    if name == "upload":
        check_upload_headers(server, entry)
    elif name == "upload-old":
        for name_ in ("zeb-sdk-key", "zeb-encryption-type", "lang", "zeb-sdk-version", "accept"):
            if header(entry, name_) is not None:
                raise Refused(f"header {name_} does not belong to the old upload")
    else:
        check_common_headers(server, entry)
    encryption = header(entry, "zeb-encryption-type") or "SM"
    if form == "apikey" or form == "device":
        check_query_order(query, ["nonce", "timestamp"])
        check_uuid(qmap["nonce"], "nonce")
        check_timestamp(server, qmap["timestamp"], millis=True)
        params = {"nonce": qmap["nonce"], "timestamp": qmap["timestamp"]}
        if form == "apikey":
            expected = api_key_sign(params, server.api_key)
        else:
            expected = device_report_sign(params, entry["raw_body"])
        if qmap["sign"] != expected:
            raise Refused("bad sign")
        return
    secret = server.stores.get(header(entry, "zeb-sdk-key"), "")
    if where == "query":
        check_query_order(query)
        params = {k: v for k, v in query[:-1]}
        if name == "qr":
            with server.lock:
                code = server.qrcodes.get(groups["infoid"], {})
            params["infoid"] = code.get("signed", groups["infoid"])
            if list(params.keys()) != ["timestamp", "uuid", "infoid"]:
                raise Refused("a QR request sends timestamp and uuid only")
        if multipart and list(p for p in params) != ["fileCount", "index", "originId", "timestamp", "uuid"]:
            raise Refused("upload query items are fileCount, index, originId, timestamp, uuid")
        given = qmap["sign"]
    else:
        body = entry.get("json")
        if not isinstance(body, dict):
            raise Refused("the body is not a JSON object")
        if not isinstance(body.get("timestamp"), int):
            raise Refused("timestamp must be a JSON integer in the body")
        if entry["raw_body"].decode("utf-8") != compact(body):
            raise Refused("the body is not compact JSON with sorted keys")
        params = {}
        for key in signed:
            value = body.get(key)
            if value is None:
                raise Refused(f"body lacks {key}")
            params[key] = value if isinstance(value, str) else compact(value)
        if name == "build-info" and header(entry, "zeb-qrcode-sign") is None:
            raise Refused("missing header zeb-qrcode-sign")
        given = body.get("sign")
    check_timestamp(server, params.get("timestamp"), millis=False)
    check_uuid(params.get("uuid"))
    if given != standard_sign(params, secret, encryption):
        raise Refused("bad sign")


# ---------------------------------------------------------------------------------------
# Default answers of the endpoints

def ok(data=None, **extra):
    body = {"errcode": "OK", "error": ""}
    if data is not None:
        body["data"] = data
    body.update(extra)
    return 200, body


def not_found(errcode, error):
    return 404, {"errcode": errcode, "error": error}


def default_reply(server, entry, endpoint):
    name, _, _, _, groups = endpoint
    body = entry.get("json") if isinstance(entry.get("json"), dict) else {}
    qmap = dict(entry["query"])
    with server.lock:
        st = dict(server.state)
        if name == "latest-basic-pack":
            return ok(server.base_library) if server.base_library else not_found("VZ_BASIC_PACK_NOT_FOUND", "no base library")
        if name == "gray-release":
            reply = server.applets.get(body.get("appId", ""))
            return (200, reply) if reply else (400, {"errcode": "VZ_APP_ID_NOT_FOUND", "error": "no such applet"})
        if name == "app-version":
            reply = server.applet_versions.get((groups["appId"], groups["version"]))
            return (200, reply) if reply else (400, {"errcode": "VZ_APP_ID_NOT_FOUND", "error": "no such version"})
        if name == "build-info":
            reply = server.builds.get(body.get("codeId", ""))
            return (200, reply) if reply else (400, {"errcode": "VZ_APP_ID_NOT_FOUND", "error": "no such build"})
        if name == "qr":
            code = server.qrcodes.get(groups["infoid"])
            return (200, code["reply"]) if code else not_found("VZ_QR_CODE_NOT_FOUND", "no such code")
        if name == "domain-crt":
            return ok(server.crts.get(body.get("organId", ""), ""))
        if name == "privacy-setting":
            value = st["privacy_setting"].get(groups["appId"])
            return (200, value) if value is not None else ok({})
        if name == "privacy-doc":
            return ok({"htmlStr": st["privacy_doc"].get(groups["appId"], "")})
    if name == "search":
        return ok(st.get("search", {"searchText": qmap.get("searchText", ""), "list": []}))
    if name == "applet-list":
        return ok(st.get("list", {"list": [], "pageNo": qmap.get("pageNo"), "pageSize": qmap.get("pageSize")}))
    if name == "feedback":
        return ok({"id": "feedback-%d" % entry["seq"]})
    if name == "upload":
        return ok({"path": st.get("upload_path", "netdisk/files/file-%d" % entry["seq"])})
    if name == "upload-old":
        return ok({"netdiskID": st.get("netdisk_id", "old-%d" % entry["seq"])})
    if name == "apm":
        reply = st.get("apm_reply")
        return (200, reply) if reply is not None else ok()
    if name == "report-config":
        return ok(st.get("report_config", {"reportCountThreshold": 10, "reportInterval": 43200,
                                           "reportMsgSizeThreshold": 102400, "reportMsgTypes": [],
                                           "reportable": True}))
    if name == "device-report":
        return ok()
    return not_found("NOT_FOUND", "no such endpoint")


# ---------------------------------------------------------------------------------------
# HTTP layer

def parse_multipart(content_type, body):
    m = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not m:
        return None
    boundary = b"--" + m.group(1).encode("latin-1")
    parts = []
    for chunk in body.split(boundary)[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, content = chunk.partition(b"\r\n\r\n")
        if content.endswith(b"\r\n"):
            content = content[:-2]
        headers = []
        for line in head.decode("utf-8", "replace").split("\r\n"):
            if ":" in line:
                k, v = line.split(":", 1)
                headers.append([k.strip(), v.strip()])
        parts.append({"headers": headers, "size": len(content),
                      "md5": hashlib.md5(content).hexdigest()})
    return parts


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

    def handle_any(self):
        srv = self.server.owner
        url = urllib.parse.urlsplit(self.path)
        raw_body = self.read_body()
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
        if (self.headers.get("Content-Type") or "").startswith("multipart/"):
            entry["parts"] = parse_multipart(self.headers.get("Content-Type"), raw_body)
            entry.pop("body", None)
            entry.pop("body_b64", None)
        endpoint = srv.find_endpoint(self.command, url.path)
        entry["seq"] = srv.next_seq()
        entry["endpoint"] = endpoint[0] if endpoint else ("file" if entry["path"] in srv.files else "")
        entry["raw_body"] = raw_body
        verdict = "ok"
        rule = None
        try:
            if endpoint:
                rule = srv.take_rule(entry)
                if rule is None or rule["verify"]:
                    verify(srv, entry, endpoint)
            else:
                if entry["endpoint"] == "file":
                    check_common_headers(srv, entry)
                rule = srv.take_rule(entry)
        except Refused as e:
            verdict = str(e)
            rule = None
        except Exception as e:  # a malformed request is refused, never a crash
            verdict = "malformed request: %s" % e
            rule = None
        entry["verdict"] = verdict
        del entry["raw_body"]
        if verdict != "ok":
            status, body, ctype, headers, action = 401, {"errcode": "VZ_SIGNATURE_SDKKEY_INVAILD", "error": verdict}, None, {}, {}
        elif rule is not None:
            action = rule["action"]
            status = action.get("status", 200)
            body = action.get("json")
            if "body" in action:
                body = action["body"].encode("utf-8")
            elif "body_b64" in action:
                body = base64.b64decode(action["body_b64"])
            elif body is None and entry["endpoint"] == "file":
                body = srv.files[entry["path"]][0]
            elif body is None:
                body = b""
            ctype, headers = action.get("content_type"), action.get("headers", {})
        elif endpoint:
            status, body = default_reply(srv, entry, endpoint)
            ctype, headers, action = None, {}, {}
        elif entry["endpoint"] == "file":
            body, ctype = srv.files[entry["path"]]
            status, headers, action = 200, {}, {}
        else:
            status, body, ctype, headers, action = 404, {"errcode": "NOT_FOUND", "error": "no such path"}, None, {}, {}
        entry["status"] = status
        srv.append_log(entry)
        self.send(status, body, ctype, headers, action)

    def send(self, status, body, ctype, headers, action):
        srv = self.server.owner
        if isinstance(body, (dict, list)):
            body = compact(body).encode("utf-8")
        elif isinstance(body, str):
            body = body.encode("utf-8")
        ctype = ctype or "application/json"
        if action.get("delay_ms"):
            if srv.stop_event.wait(action["delay_ms"] / 1000.0):
                return
        if action.get("hang"):
            srv.stop_event.wait()
            self.close_connection = True
            return
        if action.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers.items():
            self.send_header(k, v)
        if "truncate" in action:
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body[: int(action["truncate"])])
            self.wfile.flush()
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


def watch_parent(server, parent):
    while not server.stop_event.wait(0.5):
        if os.getppid() != parent:
            server.stop_event.set()


def die_with_parent():
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def main():
    parser = argparse.ArgumentParser(
        description="Stand-in platform server for VelTor tests (127.0.0.1 only).",
        epilog=COMMANDS_HELP, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0, help="port to listen on (default: an ephemeral one)")
    parser.add_argument("--port-file", help="also write the port number to this file")
    parser.add_argument("--tls", action="store_true", help="serve HTTPS with a self-signed certificate made at start")
    parser.add_argument("--cert-out", help="copy the self-signed certificate (PEM) to this path")
    parser.add_argument("--sdk-key", default=DEFAULT_SDK_KEY, help="SDK key of the store (default: %(default)s)")
    parser.add_argument("--secret", default=DEFAULT_SECRET, help="secret of the store (default: %(default)s)")
    parser.add_argument("--api-key", help="client key of the apiKey signature form (default: the settings "
                        "header's, else a fixed test key)")
    parser.add_argument("--settings-header", help="the build's generated veltor_settings.h; needed for sealing")
    parser.add_argument("--max-skew", type=int, default=600, help="accepted clock skew of timestamps, seconds")
    parser.add_argument("--verbose", action="store_true", help="log every request to standard error")
    args = parser.parse_args()

    parent = os.getppid()
    die_with_parent()
    server = Server(args)
    httpd = HttpServer(("127.0.0.1", args.port), Handler)
    httpd.owner = server
    server.port = httpd.server_address[1]
    cert = None
    tmp = tempfile.TemporaryDirectory(prefix="fake-platform-")
    if args.tls:
        key, cert = make_certificate(tmp.name)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        httpd.tls_context = ctx
        if args.cert_out:
            with open(cert, "rb") as src, open(args.cert_out, "wb") as dst:
                dst.write(src.read())
            cert = args.cert_out
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write(str(server.port))
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    threading.Thread(target=watch_parent, args=(server, parent), daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: server.stop_event.set())

    out = sys.stdout
    out.write(json.dumps({"port": server.port, "url": server.base_url, "tls": args.tls, "cert": cert}) + "\n")
    out.flush()

    def read_commands():
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            try:
                answer = {"ok": True}
                answer.update(server.command(json.loads(line)))
            except Exception as e:  # report, keep serving
                answer = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
            out.write(json.dumps(answer, ensure_ascii=False) + "\n")
            out.flush()
        server.stop_event.set()

    threading.Thread(target=read_commands, daemon=True).start()
    server.stop_event.wait()
    httpd.shutdown()
    tmp.cleanup()


if __name__ == "__main__":
    main()
