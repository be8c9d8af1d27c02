"""SoftHSM2 tokens made for the tests in a private SOFTHSM2_CONF and token
directory, with keys and certificates made by openssl and pkcs11-tool.

Slot layout: one initialised token "kit" (user PIN 1234) and, as SoftHSM2
always offers, an uninitialised token in another slot. The token holds:
  A (id 01)  RSA public-key object, private key and a certificate of it
  B (id 02)  RSA private key and certificate only (no public-key object)
  E (id 03)  a certificate with an EC key
  C (no id)  RSA key pair generated on the token
  D (id 04)  RSA key pair generated on the token, private key without CKA_SIGN
"""
import os
import shutil
import subprocess
from pathlib import Path

import pytest
from cryptography.hazmat.primitives import serialization

PIN = "1234"
SO_PIN = "56781234"
LABEL = "kit"
MODULE_CANDIDATES = ["/usr/lib/softhsm/libsofthsm2.so",
                     "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"]


def softhsm_module():
    for m in MODULE_CANDIDATES:
        if os.path.exists(m):
            return m
    pytest.skip("SoftHSM2 module not installed")


def token_tool():
    path = Path(os.environ.get("KIT_BUILD", "")) / "unit" / "token_tool"
    if not os.environ.get("KIT_BUILD") or not os.access(path, os.X_OK):
        pytest.skip("token_tool not built")
    return str(path)


class Tokens:
    def __init__(self, root):
        self.root = Path(root)
        self.module = softhsm_module()
        (self.root / "tokens").mkdir(parents=True)
        self.conf = self.root / "softhsm2.conf"
        self.conf.write_text(f"directories.tokendir = {self.root / 'tokens'}\n"
                             "objectstore.backend = file\nlog.level = ERROR\n")
        os.chmod(self.root, 0o755)
        self.env = dict(os.environ, SOFTHSM2_CONF=str(self.conf))
        self.moduli = {}   # key name -> modulus

    def run(self, argv):
        p = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=120)
        if p.returncode != 0:
            raise AssertionError(f"{argv} failed: {p.stderr}")
        return p.stdout

    def p11(self, *args):
        return self.run(["pkcs11-tool", "--module", self.module, "--login", "--pin", PIN, *args])

    def openssl(self, *args):
        return self.run(["openssl", *args])

    def rsa_files(self, name, bits=2048):
        pem = self.root / f"{name}.pem"
        self.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", f"rsa_keygen_bits:{bits}", "-out", str(pem))
        self.openssl("pkey", "-in", str(pem), "-outform", "DER", "-out", str(self.root / f"{name}.key.der"))
        self.openssl("pkey", "-in", str(pem), "-pubout", "-outform", "DER", "-out", str(self.root / f"{name}.pub.der"))
        self.certificate(name)
        key = serialization.load_pem_private_key(pem.read_bytes(), None)
        self.moduli[name] = key.public_key().public_numbers().n

    def certificate(self, name):
        self.openssl("req", "-x509", "-key", str(self.root / f"{name}.pem"), "-subj", f"/CN={name}",
                     "-days", "3650", "-outform", "DER", "-out", str(self.root / f"{name}.crt.der"))

    def write(self, name, kind, ext, key_id):
        self.p11("--write-object", str(self.root / f"{name}.{ext}.der"), "--type", kind,
                 "--id", key_id, "--label", name)

    def generated(self, name, key_id=None):
        args = ["--keypairgen", "--key-type", "rsa:2048", "--label", name]
        if key_id:
            args += ["--id", key_id]
        self.p11(*args)
        der = self.root / f"{name}.pub.der"
        self.p11("--read-object", "--type", "pubkey", "--label", name, "-o", str(der))
        pub = serialization.load_der_public_key(der.read_bytes())
        self.moduli[name] = pub.public_numbers().n

    def init_token(self):
        self.run(["softhsm2-util", "--init-token", "--free", "--label", LABEL,
                  "--pin", PIN, "--so-pin", SO_PIN])
        return self

    def build(self):
        self.init_token()
        self.rsa_files("A")
        self.write("A", "privkey", "key", "01")
        self.write("A", "pubkey", "pub", "01")
        self.write("A", "cert", "crt", "01")
        self.rsa_files("B")
        self.write("B", "privkey", "key", "02")
        self.write("B", "cert", "crt", "02")
        ec = self.root / "E.pem"
        self.openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", str(ec))
        self.certificate("E")
        self.write("E", "cert", "crt", "03")
        self.generated("C")
        self.generated("D", "04")
        self.run([token_tool(), "nosign", self.module, LABEL, PIN, "04"])
        return self

    def public_key(self, name):
        from cryptography.hazmat.primitives.asymmetric import rsa
        e = 65537
        return rsa.RSAPublicNumbers(e, self.moduli[name]).public_key()

    def name_of(self, n):
        for k, v in self.moduli.items():
            if v == n:
                return k
        return None


def require_tools():
    for tool in ("softhsm2-util", "pkcs11-tool", "openssl"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} missing")
    softhsm_module()
    token_tool()


@pytest.fixture(scope="module")
def tokens(tmp_path_factory):
    require_tools()
    return Tokens(tmp_path_factory.mktemp("softhsm")).build()


@pytest.fixture
def small_token(tmp_path):
    """A token of its own with one generated key pair "K" (id 09), for
    tests that change the token."""
    require_tools()
    t = Tokens(tmp_path / "softhsm").init_token()
    t.generated("K", "09")
    return t
