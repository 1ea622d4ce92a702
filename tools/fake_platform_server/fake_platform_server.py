#!/usr/bin/env python3
"""A stand-in platform server for tests and samples of the VelTor runtime.

It listens on 127.0.0.1 only, on an ephemeral port unless told otherwise, serves every
endpoint the runtime's server client calls, checks each request the way the platform does
(refusing with 401 and the reason), serves packages and files, can be told to fail in
scripted ways, and keeps a log of every request. A test drives it with one JSON command per
line on standard input and reads one JSON answer per line on standard output; a manifest of
the same commands can be run before serving (--publish). End of standard input (unless
--no-stdin), SIGTERM, SIGINT or the death of the parent process stops it.
"""

import argparse
import ctypes
import json
import os
import signal
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from platform_http import Handler, HttpServer, make_certificate, tls_context  # noqa: E402
from platform_state import Server  # noqa: E402

DEFAULT_SDK_KEY = "test-sdk-key"
DEFAULT_SECRET = "test-secret"

COMMANDS_HELP = """
Standard output: the first line is {"port": N, "url": "http(s)://127.0.0.1:N", "tls": bool,
"cert": path or null}. Every later line answers one command read from standard input, in
order: {"ok": true, ...} or {"ok": false, "error": text}. Diagnostics go to standard error.

Commands (one JSON object per line, member "cmd" names it):
  ping                                  -> {"ok": true}
  config {encryption: "SM" | "MD5"}     the digest this server's configuration signs with
                                        (start: --encryption) -> {encryption}
  store {sdk_key, secret}               register another store; only the applet list accepts
                                        its key (signed with its secret)
  file {path, text | data_b64 | source, zstd: bool, content_type, open: bool}
                                        serve bytes at path (zstd compresses them with the
                                        zstd tool first; with precompressed: true, which
                                        packed packages take too, the bytes are served as
                                        given) -> {md5, sha256, size, url}. A
                                        download must carry the common headers, unless open
                                        is true (pages and replies for browsers and other
                                        loopback peers)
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
                 truncate, hang, drop, endless, content_length}}
                                        scripted reply for matching requests (after the
                                        checks unless verify is false). truncate=N declares
                                        the whole length but sends N bytes and closes;
                                        hang never answers (with truncate: stalls after the
                                        N bytes) until the client closes the connection,
                                        which the log entry shows as client_closed;
                                        drop closes without a reply; endless sends the
                                        body again and again (chunked, or under the
                                        declared content_length, which is never reached)
                                        until the client closes (client_closed, and "sent"
                                        bytes, in the log entry).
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

Checks, per endpoint, as the platform makes them; the first rule broken refuses the request
with HTTP 401 and {"errcode": "VZ_SIGNATURE_SDKKEY_INVAILD", "error": reason}:
  headers   the common headers Accept, Content-Type, zeb-sdk-key, lang ("zh"),
            zeb-encryption-type (the configured digest), zeb-sdk-fingerprint (empty),
            zeb-sdk-version, each once and in this order, then the endpoint's own (hashcode
            and zeb-device-id for gray-release, zeb-qrcode-sign holding a published code's
            sealed info for build-info, organid for downloads); nothing else but the
            transport's own headers. The uploads carry only zeb-sdk-key and
            zeb-encryption-type (current) or file-name (old) beside the form's type.
  store key zeb-sdk-key is this server's store (--sdk-key); another registered store's key
            only on the applet list.
  query     exactly the endpoint's items in ascending key order, then "sign", with their
            fixed values (sdkPlat "win", sdkVer, fileCount/index "1", originId empty,
            decimal list numbers, isForbiddden "true"/"false"); POST bodies travel alone.
  body      compact JSON with sorted keys holding exactly the endpoint's members with
            their JSON types (domain-crt, gray-release with its confList, build-info with
            its extList, apm with its envelope, feedback, device report).
  form      the uploads: one form-data part named "file" with a file name, its
            Content-Length, and a Content-Type on the old endpoint only.
  sign      SM3 or MD5 as this server's configuration says (never as the request claims)
            over the signed items and the store's secret; the "apiKey" form (MD5) for
            feedback and the old upload; the body-digest form (SM3) for the device report.
            Timestamps in seconds, or milliseconds ending in 000 for the nonce forms, within
            --max-skew of now; uuid and nonce lower-case version 4 UUIDs. Query values are
            form-decoded, so a "+" that was not percent-encoded arrives as a blank and
            breaks its signature.

Publishing (--publish FILE, repeatable): FILE holds the commands above, one JSON object per
line; blank lines and lines starting with "#" are skipped, and a relative "source" path is
taken from FILE's folder. They run after the port is bound and before the start line is
printed and requests are served. A command that fails stops the server: the file, the line
number and the reason go to standard error and the exit status is 1.

Long-lived use (samples): --port N binds a fixed loopback port, --no-stdin serves without
reading standard input (a terminal, a closed or empty input), until SIGTERM, SIGINT or the
death of the parent process; the start line is still printed. Example:
  fake_platform_server.py --port 18640 --no-stdin --publish fixtures/manifest.jsonl
"""


class PublishError(Exception):
    pass


def resolve_sources(value, folder):
    """A copy of a command whose relative "source" paths are taken from folder."""
    if isinstance(value, dict):
        out = {}
        for key, item in value.items():
            if key == "source" and isinstance(item, str) and not os.path.isabs(item):
                out[key] = os.path.join(folder, item)
            else:
                out[key] = resolve_sources(item, folder)
        return out
    if isinstance(value, list):
        return [resolve_sources(item, folder) for item in value]
    return value


def publish(server, path):
    folder = os.path.dirname(os.path.abspath(path))
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.readlines()
    except OSError as e:
        raise PublishError(f"{path}: {e.strerror or e}")
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        try:
            command = json.loads(text)
            if not isinstance(command, dict):
                raise ValueError("a command is a JSON object")
            answer = server.command(resolve_sources(command, folder))
        except Exception as e:  # every failure stops the start with its place
            raise PublishError(f"{path}:{number}: {type(e).__name__}: {e}")
        if server.args.verbose:
            sys.stderr.write(f"fake platform server: {path}:{number}: {json.dumps(answer, ensure_ascii=False)}\n")


def watch_parent(server, parent):
    while not server.stop_event.wait(0.5):
        if os.getppid() != parent:
            server.stop_event.set()


def die_with_parent():
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def read_commands(server, out):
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


def parse_args(argv=None):
    parser = argparse.ArgumentParser(
        description="Stand-in platform server for VelTor tests and samples (127.0.0.1 only).",
        epilog=COMMANDS_HELP, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0, help="loopback port to listen on (default: 0, an "
                        "ephemeral one)")
    parser.add_argument("--port-file", help="also write the port number to this file")
    parser.add_argument("--publish", action="append", metavar="FILE", default=[],
                        help="run the commands in FILE before serving (repeatable; see Publishing)")
    parser.add_argument("--no-stdin", action="store_true", help="do not read commands from standard input; "
                        "serve until SIGTERM, SIGINT or the parent's death")
    parser.add_argument("--tls", action="store_true", help="serve HTTPS with a self-signed certificate made at start")
    parser.add_argument("--cert-out", help="copy the self-signed certificate (PEM) to this path")
    parser.add_argument("--sdk-key", default=DEFAULT_SDK_KEY, help="SDK key of the store (default: %(default)s)")
    parser.add_argument("--secret", default=DEFAULT_SECRET, help="secret of the store (default: %(default)s)")
    parser.add_argument("--encryption", choices=("SM", "MD5"), default="SM",
                        help="digest of the store-secret signature and the expected zeb-encryption-type "
                        "(default: %(default)s)")
    parser.add_argument("--api-key", help="client key of the apiKey signature form (default: the settings "
                        "header's, else a fixed test key)")
    parser.add_argument("--settings-header", help="the build's generated veltor_settings.h; needed for sealing")
    parser.add_argument("--max-skew", type=int, default=600, help="accepted clock skew of timestamps, seconds")
    parser.add_argument("--verbose", action="store_true", help="log every request to standard error")
    return parser.parse_args(argv)


def main():
    args = parse_args()
    parent = os.getppid()
    die_with_parent()
    server = Server(args)
    httpd = HttpServer(("127.0.0.1", args.port), Handler)
    httpd.owner = server
    server.port = httpd.server_address[1]
    cert = None
    tmp = tempfile.TemporaryDirectory(prefix="fake-platform-")
    try:
        if args.tls:
            key, cert = make_certificate(tmp.name)
            httpd.tls_context = tls_context(cert, key)
            if args.cert_out:
                with open(cert, "rb") as src, open(args.cert_out, "wb") as dst:
                    dst.write(src.read())
                cert = args.cert_out
        for path in args.publish:
            publish(server, path)
    except PublishError as e:
        sys.stderr.write(f"fake platform server: {e}\n")
        httpd.server_close()
        tmp.cleanup()
        return 1
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write(str(server.port))
    threading.Thread(target=httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    threading.Thread(target=watch_parent, args=(server, parent), daemon=True).start()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: server.stop_event.set())

    out = sys.stdout
    out.write(json.dumps({"port": server.port, "url": server.base_url, "tls": args.tls, "cert": cert}) + "\n")
    out.flush()
    if not args.no_stdin:
        threading.Thread(target=read_commands, args=(server, out), daemon=True).start()
    server.stop_event.wait()
    httpd.shutdown()
    httpd.server_close()
    tmp.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
