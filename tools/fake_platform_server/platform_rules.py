"""What the stand-in platform server accepts.

Per endpoint: the platform headers (set, order, values), the query items (set, order,
values), the body members and their JSON types, the multipart form of the uploads, the
timestamp and uuid forms, the store-key rule and the signature, computed with the digest of
the server's own configuration whatever the request claims. `verify` raises `Refused` with
the reason at the first rule a request breaks.
"""

import json
import re
import time
import urllib.parse

from platform_crypto import api_key_sign, compact, device_report_sign, standard_sign

API_PREFIX = "/api/v1/zeb"
SDK_VERSION = "1.7.3"
LANG = "zh"
UUID_RE = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")

# Headers the HTTP stack writes by itself; they take no part in the checks.
TRANSPORT_HEADERS = {
    "host", "connection", "content-length", "accept-encoding", "accept-language", "user-agent",
    "mime-version", "transfer-encoding", "proxy-connection", "proxy-authorization", "cookie", "expect",
}


class Refused(Exception):
    pass


# ---------------------------------------------------------------------------------------
# Value checks shared by headers, query items and body members

class Pattern:
    def __init__(self, regex, text):
        self.regex, self.text = re.compile(regex), text


class OneOf:
    def __init__(self, *values):
        self.values = values


DECIMAL = Pattern(r"-?\d+", "a decimal number")


def check_text(kind, name, value, expected):
    """A header or query value: an exact text, a pattern, a choice, or a function."""
    if isinstance(expected, str):
        if value != expected:
            raise Refused(f"{kind} {name} is {value!r}, not {expected!r}")
    elif isinstance(expected, Pattern):
        if not expected.regex.fullmatch(value):
            raise Refused(f"{kind} {name} is {value!r}, not {expected.text}")
    elif isinstance(expected, OneOf):
        if value not in expected.values:
            raise Refused(f"{kind} {name} is {value!r}, not one of {', '.join(expected.values)}")
    elif expected is not None:
        expected(name, value)


# ---------------------------------------------------------------------------------------
# Body schemas: a dict is an object with exactly these members; a text names a JSON type;
# Const is one exact value; ArrayOf checks each element; a function checks the rest.

class Const:
    def __init__(self, value):
        self.value = value


class ArrayOf:
    def __init__(self, shape):
        self.shape = shape


def _is_type(value, kind):
    return {
        "string": isinstance(value, str),
        "integer": isinstance(value, int) and not isinstance(value, bool),
        "boolean": isinstance(value, bool),
        "object": isinstance(value, dict),
        "array": isinstance(value, list),
    }[kind]


def _join(where, key):
    return f"{where}.{key}" if where else key


def check_value(value, shape, where):
    if isinstance(shape, str):
        if not _is_type(value, shape):
            raise Refused(f"body member {where} is not a JSON {shape}")
    elif isinstance(shape, Const):
        if type(value) is not type(shape.value) or value != shape.value:
            raise Refused(f"body member {where} is {compact(value)}, not {compact(shape.value)}")
    elif isinstance(shape, Pattern):
        if not isinstance(value, str) or not shape.regex.fullmatch(value):
            raise Refused(f"body member {where} is {compact(value)}, not {shape.text}")
    elif isinstance(shape, ArrayOf):
        if not isinstance(value, list):
            raise Refused(f"body member {where} is not a JSON array")
        for i, item in enumerate(value):
            check_value(item, shape.shape, f"{where}[{i}]")
    elif isinstance(shape, dict):
        check_object(value, shape, where)
    else:
        shape(value, where)


def check_object(value, shape, where=""):
    if not isinstance(value, dict):
        raise Refused(f"body member {where} is not a JSON object" if where else "the body is not a JSON object")
    for key in shape:
        if key not in value:
            raise Refused(f"body lacks member {_join(where, key)}")
    for key in value:
        if key not in shape:
            raise Refused(f"body member {_join(where, key)} does not belong to this body")
    for key, member_shape in shape.items():
        check_value(value[key], member_shape, _join(where, key))


KEY_VALUE = {"key": "string", "value": "string"}


def conf_list(value, where):
    """The applet-information criteria: network type and runtime version first, then the
    user entry and the host's own criteria, each a key and a text."""
    check_value(value, ArrayOf(KEY_VALUE), where)
    fixed = [{"key": "netType", "value": "wifi"}, {"key": "dRunTimeVer", "value": SDK_VERSION}]
    if value[:2] != fixed:
        raise Refused(f"body member {where} must start with {compact(fixed)[1:-1]}")


SIGNED_BODY = {"sign": "string", "timestamp": "integer", "uuid": "string"}
SCREEN_SIZE = Pattern(r"\d+\*\d+", "two numbers joined by *")

GRAY_RELEASE_BODY = dict(SIGNED_BODY, appId="string", confList=conf_list)
DOMAIN_CRT_BODY = dict(SIGNED_BODY, confList=Const([]), exp=Const({}), organId="string",
                       validateDomainCrt=Const({}))
BUILD_INFO_BODY = dict(SIGNED_BODY, apiServer="string", codeId="string", confList=Const([]),
                       extList="array", type=Pattern("temporary|trial", "temporary or trial"))
APM_BODY = dict(SIGNED_BODY, exp={"deviceUuid": "string"}, data={
    "app_info": {"app_id": Const("desktop"), "app_version": Const("0"), "finger": "string",
                 "name": Const("macos"), "sdk_key": "string", "sdk_version": Const(SDK_VERSION)},
    "device_info": {"brand": "string", "device_id": "string", "model": "string", "os": "string",
                    "os_version": "string", "screen_size": SCREEN_SIZE},
    "events": ArrayOf("object"),
    "extend_info": Const({}),
    "report_time": "integer",
})
FEEDBACK_BODY = {name: "string" for name in (
    "appId", "appName", "appVersion", "bindName", "contactWay", "desc", "deviceBrand", "deviceModel",
    "screenShot", "sdkVersion", "subType", "sysType", "type", "xLog")}
DEVICE_REPORT_BODY = {
    "app_info": {"app_id": Const(""), "app_version": "string", "name": "string", "sdk_key": "string",
                 "sdk_version": Const(SDK_VERSION)},
    "device_info": {"brand": "string", "device_id": "string", "imei": Const(""), "mac": "string",
                    "model": "string", "os": "string", "os_version": "string", "screen_size": SCREEN_SIZE},
    "report_time": "integer",
}


def build_info_ext_list(server, body):
    """A temporary build names no user; a trial build names its user, plain or sealed."""
    ext = body["extList"]
    if body["type"] == "temporary":
        if ext != []:
            raise Refused("body member extList must be [] for a temporary build")
        return
    plain = {"key": Const("userId"), "value": "string"}
    sealed = {"encryptedUserId": "string", "key": Const("userId")}
    if len(ext) != 1:
        raise Refused("body member extList must hold one user entry for a trial build")
    check_value(ext[0], sealed if isinstance(ext[0], dict) and "encryptedUserId" in ext[0] else plain, "extList[0]")


def own_sdk_key_in(member):
    def check(server, body):
        value = body
        for key in member.split("."):
            value = value[key]
        if value != server.own_key:
            raise Refused(f"body member {member} is not the store's SDK key")
    return check


# ---------------------------------------------------------------------------------------
# Headers

def check_store_key(server, endpoint):
    def check(name, value):
        if value == server.own_key:
            return
        if value not in server.stores:
            raise Refused("unknown zeb-sdk-key")
        if endpoint.name != "applet-list":
            raise Refused("another store's zeb-sdk-key is accepted only by the applet list")
    return check


def check_encryption(server):
    def check(name, value):
        if value != server.encryption:
            raise Refused(f"header zeb-encryption-type is {value!r}; this server signs with {server.encryption}")
    return check


def check_qrcode_sign(server):
    def check(name, value):
        if value not in server.sealed_qr_infos():
            raise Refused("header zeb-qrcode-sign is not the sealed info of a published QR code")
    return check


def multipart_type(name, value):
    if not value.startswith("multipart/form-data;"):
        raise Refused(f"header content-type is {value!r}, not multipart/form-data")


def not_empty(name, value):
    if not value:
        raise Refused(f"header {name} is empty")


def header_rules(server, endpoint):
    """The platform headers of an endpoint in their order: (name, required, value check)."""
    store_key = check_store_key(server, endpoint)
    if endpoint.form == "upload":
        return [("zeb-sdk-key", True, store_key), ("zeb-encryption-type", True, check_encryption(server)),
                ("content-type", True, multipart_type)]
    if endpoint.form == "upload-old":
        return [("file-name", False, not_empty), ("content-type", True, multipart_type)]
    common = [
        ("accept", True, "application/json"),
        ("content-type", True, "application/json"),
        ("zeb-sdk-key", True, store_key),
        ("lang", True, LANG),
        ("zeb-encryption-type", True, check_encryption(server)),
        ("zeb-sdk-fingerprint", True, ""),
        ("zeb-sdk-version", True, "win_" + SDK_VERSION),
    ]
    extra = {
        "gray-release": [("hashcode", False, None), ("zeb-device-id", True, None)],
        "build-info": [("zeb-qrcode-sign", True, check_qrcode_sign(server))],
        "file": [("organid", False, not_empty)],
    }.get(endpoint.name, [])
    return common + extra


def check_headers(server, entry, endpoint):
    shape = header_rules(server, endpoint)
    allowed = [name for name, _, _ in shape]
    seen = []
    for name, value in entry["headers"]:
        name = name.lower()
        if name in TRANSPORT_HEADERS:
            continue
        if name not in allowed:
            raise Refused(f"header {name} does not belong to the {endpoint.name} request")
        if any(n == name for n, _ in seen):
            raise Refused(f"header {name} is sent twice")
        seen.append((name, value))
    names = [n for n, _ in seen]
    for name, required, _ in shape:
        if required and name not in names:
            raise Refused(f"missing header {name}")
    in_order = [n for n in allowed if n in names]
    if names != in_order:
        raise Refused("headers out of order: " + ", ".join(names) + " instead of " + ", ".join(in_order))
    values = dict(seen)
    for name, _, expected in shape:
        if name in values:
            check_text("header", name, values[name], expected)


# ---------------------------------------------------------------------------------------
# Query, timestamp, uuid

def utf16_order(key):
    return key.encode("utf-16-be")


def check_query(entry, endpoint):
    query = entry["query"]
    if endpoint.query is None:
        if entry["query_raw"]:
            raise Refused(f"the {endpoint.name} request carries no query")
        return
    keys = [k for k, _ in query]
    if not keys or keys[-1] != "sign":
        raise Refused("the query must end with sign")
    params = keys[:-1]
    if params != sorted(params, key=utf16_order):
        raise Refused("query items are not in ascending key order")
    if params != endpoint.query:
        raise Refused(f"query items {', '.join(params) or '(none)'} instead of {', '.join(endpoint.query)}")
    qmap = dict(query)
    for key, expected in endpoint.values.items():
        check_text("query item", key, qmap[key], expected)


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


# ---------------------------------------------------------------------------------------
# Multipart form of the uploads

def split_multipart(content_type, body):
    """The parts of a form-data body, framed as the client writes it: each part opens with
    its boundary line, headers, a blank line, the content and CRLF; the closing boundary ends
    the body. Returns [(headers [(name, value)], content)]."""
    m = re.fullmatch(r'multipart/form-data; *boundary=(?:"([^"]+)"|([^";\s]+))', content_type or "")
    if not m:
        raise Refused("the body is not multipart/form-data with a boundary")
    delim = b"--" + (m.group(1) or m.group(2)).encode("latin-1")
    end = b"\r\n" + delim + b"--\r\n"
    if not body.startswith(delim + b"\r\n"):
        raise Refused("the form does not start with its boundary")
    if not body.endswith(end) or len(body) < len(delim) + 2 + len(end):
        raise Refused("the form does not end with its closing boundary")
    parts = []
    for chunk in body[len(delim) + 2: -len(end)].split(b"\r\n" + delim + b"\r\n"):
        if chunk.startswith(b"\r\n"):
            head, content = b"", chunk[2:]
        else:
            head, sep, content = chunk.partition(b"\r\n\r\n")
            if not sep:
                raise Refused("a part has no blank line after its headers")
        headers = []
        for line in head.decode("utf-8", "replace").split("\r\n") if head else []:
            name, colon, value = line.partition(":")
            if not colon:
                raise Refused(f"part header line {line!r} has no colon")
            headers.append((name.strip(), value.strip()))
        parts.append((headers, content))
    return parts


def check_form(entry, endpoint):
    parts = split_multipart(dict((k.lower(), v) for k, v in entry["headers"]).get("content-type"), entry["raw_body"])
    if len(parts) != 1:
        raise Refused(f"an upload carries exactly one part, not {len(parts)}")
    headers, content = parts[0]
    names = [n.lower() for n, _ in headers]
    expected = ["content-disposition", "content-length"] + (["content-type"] if endpoint.form == "upload-old" else [])
    for name in names:
        if name not in expected:
            raise Refused(f"part header {name} does not belong to the {endpoint.name} form")
        if names.count(name) > 1:
            raise Refused(f"part header {name} is sent twice")
    for name in expected:
        if name not in names:
            raise Refused(f"the part lacks header {name}")
    values = dict((n.lower(), v) for n, v in headers)
    m = re.fullmatch(r'form-data; name="file"; filename="([^"/\\]+)"', values["content-disposition"])
    if not m:
        raise Refused(f"part disposition {values['content-disposition']!r} is not "
                      "form-data; name=\"file\"; filename=\"<file name>\"")
    if values["content-length"] != str(len(content)):
        raise Refused(f"part content-length {values['content-length']} but {len(content)} bytes")
    if "content-type" in values and not re.fullmatch(r"[\w.+-]+/[\w.+-]+", values["content-type"]):
        raise Refused(f"part content-type {values['content-type']!r} is not a MIME type")


# ---------------------------------------------------------------------------------------
# Bodies and signatures

def parse_json_body(entry):
    raw = entry["raw_body"]
    try:
        text = raw.decode("utf-8")
        body = json.loads(text)
    except ValueError:
        raise Refused("the body is not JSON")
    if not isinstance(body, dict):
        raise Refused("the body is not a JSON object")
    if text != compact(body):
        raise Refused("the body is not compact JSON with sorted keys")
    return body


def check_signature(server, entry, endpoint, body, groups):
    query = entry["query"]
    qmap = dict(query)
    if endpoint.form in ("apikey", "upload-old", "device"):
        check_uuid(qmap["nonce"], "nonce")
        check_timestamp(server, qmap["timestamp"], millis=True)
        params = {"nonce": qmap["nonce"], "timestamp": qmap["timestamp"]}
        if endpoint.form == "device":
            expected = device_report_sign(params, entry["raw_body"])
        else:
            expected = api_key_sign(params, server.api_key)
        given = qmap["sign"]
    elif endpoint.form == "body":
        params = {key: body[key] if isinstance(body[key], str) else compact(body[key]) for key in endpoint.signed}
        given = body["sign"]
    else:
        params = {k: v for k, v in query[:-1]}
        if endpoint.name == "qr":
            params["infoid"] = server.signed_infoid(groups["infoid"])
        given = qmap["sign"]
    if endpoint.form not in ("apikey", "upload-old", "device"):
        check_timestamp(server, params["timestamp"], millis=False)
        check_uuid(params["uuid"])
        secret = server.stores[dict((k.lower(), v) for k, v in entry["headers"])["zeb-sdk-key"]]
        expected = standard_sign(params, secret, server.encryption)
    if given != expected:
        raise Refused("bad sign")


# ---------------------------------------------------------------------------------------
# Endpoint table

class Endpoint:
    """form: "query" and "body" are the store-secret signature over the query or the body
    members `signed`; "apikey" the client-key form; "device" the body-digest form; "upload"
    and "upload-old" the two multipart uploads; "file" a package or file download."""

    def __init__(self, name, method, path, form, query=None, values=None, signed=None, body=None,
                 body_checks=()):
        self.name, self.method, self.form = name, method, form
        self.pattern = re.compile("^" + path + "$")
        self.query, self.values = query, values or {}
        self.signed, self.body, self.body_checks = signed, body, body_checks


STAMP = ["timestamp", "uuid"]
NONCE = ["nonce", "timestamp"]
P = API_PREFIX + "/runtime"

ENDPOINTS = [
    Endpoint("latest-basic-pack", "GET", P + "/latest-basic-pack", "query", ["sdkPlat", "sdkVer"] + STAMP,
             {"sdkPlat": "win", "sdkVer": SDK_VERSION}),
    Endpoint("gray-release", "POST", P + "/gray-release/app", "body", signed=["appId"] + STAMP,
             body=GRAY_RELEASE_BODY),
    Endpoint("domain-crt", "POST", P + "/domain/crt", "body", signed=["organId"] + STAMP, body=DOMAIN_CRT_BODY),
    Endpoint("build-info", "POST", P + "/build/app-info", "body",
             signed=["apiServer", "codeId", "confList", "extList", "timestamp", "type", "uuid"],
             body=BUILD_INFO_BODY, body_checks=[build_info_ext_list]),
    Endpoint("app-version", "GET", P + "/app/(?P<appId>[^/]*)/(?P<version>[^/]*)", "query", STAMP),
    Endpoint("privacy-setting", "GET", P + "/privacy/setting/get/(?P<appId>[^/]*)", "query", STAMP),
    Endpoint("privacy-doc", "GET", P + "/privacy/doc/get/(?P<appId>[^/]*)", "query", STAMP),
    Endpoint("search", "GET", P + "/search/app", "query", ["searchText"] + STAMP),
    Endpoint("applet-list", "GET", P + "/sdk/mini-apps/list", "query",
             ["appClass", "appStatus", "isForbiddden", "pageNo", "pageSize"] + STAMP,
             {"appStatus": DECIMAL, "isForbiddden": OneOf("true", "false"), "pageNo": DECIMAL,
              "pageSize": DECIMAL}),
    Endpoint("feedback", "POST", API_PREFIX + "/zeb-feedback-svr/data", "apikey", NONCE, body=FEEDBACK_BODY),
    Endpoint("upload", "POST", P + "/app/file/upload", "upload", ["fileCount", "index", "originId"] + STAMP,
             {"fileCount": "1", "index": "1", "originId": ""}),
    Endpoint("upload-old", "POST", API_PREFIX + "/netDiskProxy/needCheckAuth/self", "upload-old", NONCE),
    Endpoint("apm", "POST", P + "/data-report/apm/private", "body", signed=STAMP, body=APM_BODY,
             body_checks=[own_sdk_key_in("data.app_info.sdk_key")]),
    Endpoint("report-config", "GET", P + "/data-report/config", "query", ["deviceUuid"] + STAMP),
    Endpoint("device-report", "POST", "/api/v1/teamwork/data/common/collect", "device", NONCE,
             body=DEVICE_REPORT_BODY, body_checks=[own_sdk_key_in("app_info.sdk_key")]),
    Endpoint("qr", "GET", "/qr/(?P<infoid>[^/]*)", "query", STAMP),
]

# Downloads of packages, logos, icons and other published files: the common headers only.
FILE_ENDPOINT = Endpoint("file", "GET", ".*", "file")


def find_endpoint(method, raw_path):
    for endpoint in ENDPOINTS:
        match = endpoint.pattern.match(raw_path)
        if match and endpoint.method == method:
            return endpoint, {k: urllib.parse.unquote(v) for k, v in match.groupdict().items()}
    return None


def verify(server, entry, endpoint, groups):
    """Raises Refused at the first rule the request breaks."""
    check_headers(server, entry, endpoint)
    if endpoint.form == "file":
        return
    check_query(entry, endpoint)
    if endpoint.name == "app-version" and not DECIMAL.regex.fullmatch(groups["version"]):
        raise Refused(f"the version in the path is {groups['version']!r}, not a decimal number")
    body = None
    if endpoint.method == "GET":
        if entry["raw_body"]:
            raise Refused("a GET carries no body")
    elif endpoint.form in ("upload", "upload-old"):
        check_form(entry, endpoint)
    else:
        body = parse_json_body(entry)
        check_object(body, endpoint.body)
        for check in endpoint.body_checks:
            check(server, body)
    check_signature(server, entry, endpoint, body, groups)
