"""Test certificates made with the openssl tool at peer start.

A test CA signs leaves A and B (and one expired and one not yet valid leaf) for
"localhost" and 127.0.0.1; a second CA, which no test trusts, signs leaf U for the same
names. Every key is an EC P-256 key, made fresh for each run.
"""

import os
import subprocess

NAMES = "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"


def _run(args, cwd):
    subprocess.run(["openssl"] + args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _key_and_request(folder, name, subject):
    _run(["req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
          "-keyout", name + ".key", "-out", name + ".csr", "-subj", subject], folder)


def _make_ca(folder, name, subject):
    _run(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
          "-keyout", name + ".key", "-out", name + ".pem", "-days", "30", "-subj", subject,
          "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
         folder)


def _sign(folder, ca, name, serial):
    _run(["x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key", "-set_serial",
          str(serial), "-days", "30", "-out", name + ".pem", "-extfile", "names.ext"], folder)


def _sign_dated(folder, ca, name, start, end):
    """Signs with explicit validity dates (the x509 command cannot set past dates)."""
    db = os.path.join(folder, "ca-db")
    os.makedirs(db, exist_ok=True)
    open(os.path.join(db, "index.txt"), "a").close()
    if not os.path.exists(os.path.join(db, "serial")):
        with open(os.path.join(db, "serial"), "w") as f:
            f.write("1000\n")
    config = os.path.join(folder, "ca.cnf")
    with open(config, "w") as f:
        f.write("[ca]\ndefault_ca = tca\n[tca]\ndatabase = %s/index.txt\nnew_certs_dir = %s\nserial = %s/serial\n"
                "default_md = sha256\npolicy = pol\nunique_subject = no\n[pol]\ncommonName = supplied\n"
                "[ext]\nsubjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n" % (db, db, db))
    _run(["ca", "-batch", "-config", config, "-name", "tca", "-keyfile", ca + ".key", "-cert", ca + ".pem",
          "-startdate", start, "-enddate", end, "-extensions", "ext", "-notext", "-in", name + ".csr",
          "-out", name + ".pem"], folder)


def make_all(folder):
    """Writes the files into folder; returns {name: {"cert": path, "key": path}} and the CA."""
    with open(os.path.join(folder, "names.ext"), "w") as f:
        f.write(NAMES)
    _make_ca(folder, "ca", "/CN=VelTor Test CA")
    _make_ca(folder, "other_ca", "/CN=VelTor Untrusted CA")
    leaves = {}
    for serial, (name, ca) in enumerate((("leaf_a", "ca"), ("leaf_b", "ca"), ("leaf_u", "other_ca")), start=2):
        _key_and_request(folder, name, "/CN=localhost")
        _sign(folder, ca, name, serial)
        leaves[name] = {"cert": os.path.join(folder, name + ".pem"), "key": os.path.join(folder, name + ".key")}
    for name, start, end in (("leaf_expired", "20200101000000Z", "20200201000000Z"),
                             ("leaf_future", "20990101000000Z", "20990201000000Z")):
        _key_and_request(folder, name, "/CN=localhost")
        _sign_dated(folder, "ca", name, start, end)
        leaves[name] = {"cert": os.path.join(folder, name + ".pem"), "key": os.path.join(folder, name + ".key")}
    return os.path.join(folder, "ca.pem"), leaves
