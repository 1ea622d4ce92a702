"""The stand-in platform server's state: stores, published fixtures, scripted rules, the
request log, the commands that change them, and the default answers of the endpoints."""

import base64
import hashlib
import subprocess
import threading

from platform_crypto import build_key, compact, open_sealed, read_settings_header, seal

DEFAULT_API_KEY = "0123456789abcdef" * 4


class Server:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.logged = threading.Condition(self.lock)
        self.stop_event = threading.Event()
        self.stores = {args.sdk_key: args.secret}
        self.own_key = args.sdk_key
        self.encryption = args.encryption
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
        if (fields.get("zstd") or fields.get("packed")) and not fields.get("precompressed"):
            data = subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout
        return data

    def add_file(self, path, fields):
        data = self._bytes_of(fields)
        with self.lock:
            self.files[path] = {"data": data, "content_type": fields.get("content_type", "application/octet-stream"),
                                "open": bool(fields.get("open", False))}
        return {"md5": hashlib.md5(data).hexdigest(), "sha256": hashlib.sha256(data).hexdigest(),
                "size": len(data), "url": path}

    def _package(self, fields, default_path):
        packed = bool(fields.get("packed"))
        path = fields.get("path", default_path + (".vkpkgz" if packed else ".vkpkg"))
        info = self.add_file(path, fields)
        digest = fields.get("digest", info["sha256"] if packed else info["md5"])
        if packed:
            # The platform names every package by its MD5 too; the code folder carries it.
            return {"vkpkgUrl": path, "vkpkgSha256": digest, "fileMd5": fields.get("md5", info["md5"])}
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
                  "packageConfig": {"entryPagePath": c.get("entryPagePath", ""),
                                    "isLazyLoading": bool(c.get("lazy", False))}}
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
            self.qrcodes[infoid] = {"reply": {"data": {"url": url}}, "signed": c.get("signed_infoid", infoid),
                                    "sealed": sealed}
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
        if cmd == "config":
            if "encryption" in c:
                if c["encryption"] not in ("SM", "MD5"):
                    raise ValueError("encryption is SM or MD5")
                with self.lock:
                    self.encryption = c["encryption"]
            return {"encryption": self.encryption}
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

    def sealed_qr_infos(self):
        with self.lock:
            return {code["sealed"] for code in self.qrcodes.values()}

    def signed_infoid(self, infoid):
        """The info id a QR request is signed over: the path's, unless the code says otherwise."""
        with self.lock:
            return self.qrcodes.get(infoid, {}).get("signed", infoid)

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


def default_reply(server, entry, endpoint, groups):
    name = endpoint.name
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
