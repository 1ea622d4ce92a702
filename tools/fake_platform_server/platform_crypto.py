"""Keys, sealing, digests and the three signature forms of the platform's requests."""

import base64
import hashlib
import json
import re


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


def sign_text(params, tail_key, tail_value):
    text = "".join(f"{k}={v}&" for k, v in sorted(params.items(), key=lambda kv: kv[0].encode("utf-16-be")))
    return text + f"{tail_key}={tail_value}"


def standard_sign(params, secret, encryption):
    """The store-secret form; the digest is the one the server's configuration names."""
    text = sign_text(params, "secret", secret).encode("utf-8")
    digest = sm3_hex(text) if encryption == "SM" else hashlib.md5(text).hexdigest()
    return digest.upper()


def api_key_sign(params, api_key):
    return hashlib.md5(sign_text(params, "apiKey", api_key).encode("utf-8")).hexdigest().upper()


def device_report_sign(params, body):
    body_digest = sm3_hex(body).upper()
    return sm3_hex(sign_text(params, "apiKey", body_digest).encode("utf-8")).upper()
