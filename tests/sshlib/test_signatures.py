"""Signatures made by the SSH support library, checked independently.

Keys come from ssh-keygen (and openssl for an Ed25519 PKCS#8 file) in a
temporary directory. The library's driver (sshlib_tool) loads each private
key file, signs data and prints the signature; python3-cryptography checks
it against the raw key material and paramiko checks the wire form. In the
other direction, paramiko's signatures must pass the library's check.
"""
import base64
import os
import shutil
import subprocess

import pytest

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed25519, padding, rsa
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature

paramiko = pytest.importorskip("paramiko")

DATA = b"host-based request \x00\x01\x02 with binary bytes" * 7


def tool():
    build = os.environ.get("KIT_BUILD", "")
    path = os.path.join(build, "unit", "sshlib_tool")
    if not build or not os.access(path, os.X_OK):
        pytest.skip("sshlib_tool not built")
    return path


def run_tool(*args):
    p = subprocess.run([tool(), *args], capture_output=True, text=True, timeout=30)
    return p.returncode, p.stdout


# (name, ssh-keygen arguments or None for openssl, how cryptography loads it)
KEYS = [
    ("ed25519", ["-t", "ed25519"], "ssh"),
    ("rsa2048", ["-t", "rsa", "-b", "2048"], "ssh"),
    ("rsa3072_pem", ["-t", "rsa", "-b", "3072", "-m", "PEM"], "pem"),
    ("ecdsa256", ["-t", "ecdsa", "-b", "256"], "ssh"),
    ("ecdsa384_pkcs8", ["-t", "ecdsa", "-b", "384", "-m", "PKCS8"], "pem"),
    ("ecdsa521_sec1", ["-t", "ecdsa", "-b", "521", "-m", "PEM"], "pem"),
    ("dsa", ["-t", "dsa"], "ssh"),
    ("ed25519_pkcs8", None, "pem"),
]


@pytest.fixture(scope="module")
def keydir(tmp_path_factory):
    if shutil.which("ssh-keygen") is None:
        pytest.skip("ssh-keygen missing")
    d = tmp_path_factory.mktemp("keys")
    made = {}
    for name, args, kind in KEYS:
        path = d / name
        if args is None:
            if shutil.which("openssl") is None:
                continue
            subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", str(path)],
                           check=True, capture_output=True)
        else:
            p = subprocess.run(["ssh-keygen", "-q", "-N", "", "-C", name, "-f", str(path), *args],
                               capture_output=True)
            if p.returncode != 0:  # a type this ssh-keygen no longer makes
                continue
        made[name] = (path, kind)
    (d / "data").write_bytes(DATA)
    return d, made


def load_crypto_key(path, kind):
    raw = path.read_bytes()
    if kind == "ssh":
        return serialization.load_ssh_private_key(raw, password=None)
    return serialization.load_pem_private_key(raw, password=None)


def parse_sig(blob):
    m = paramiko.Message(blob)
    return m.get_text(), m.get_binary()


def mpint_pair(inner):
    m = paramiko.Message(inner)
    return m.get_mpint(), m.get_mpint()


def crypto_verify(pub, alg, sigbytes, data):
    """Checks the signature bytes with cryptography; raises on mismatch."""
    if isinstance(pub, ed25519.Ed25519PublicKey):
        assert alg == "ssh-ed25519"
        pub.verify(sigbytes, data)
    elif isinstance(pub, rsa.RSAPublicKey):
        h = {"rsa-sha2-512": hashes.SHA512(), "rsa-sha2-256": hashes.SHA256(), "ssh-rsa": hashes.SHA1()}[alg]
        assert len(sigbytes) == (pub.key_size + 7) // 8
        pub.verify(sigbytes, data, padding.PKCS1v15(), h)
    elif isinstance(pub, ec.EllipticCurvePublicKey):
        size = pub.curve.key_size
        assert alg == {256: "ecdsa-sha2-nistp256", 384: "ecdsa-sha2-nistp384", 521: "ecdsa-sha2-nistp521"}[size]
        h = {256: hashes.SHA256(), 384: hashes.SHA384(), 521: hashes.SHA512()}[size]
        r, s = mpint_pair(sigbytes)
        pub.verify(encode_dss_signature(r, s), data, ec.ECDSA(h))
    elif isinstance(pub, dsa.DSAPublicKey):
        assert alg == "ssh-dss" and len(sigbytes) == 40
        r, s = int.from_bytes(sigbytes[:20], "big"), int.from_bytes(sigbytes[20:], "big")
        pub.verify(encode_dss_signature(r, s), data, hashes.SHA1())
    else:
        raise AssertionError(f"unexpected key {pub!r}")


def ssh_string(b):
    return len(b).to_bytes(4, "big") + b


def ssh_mpint(n):
    b = n.to_bytes(n.bit_length() // 8 + 1, "big") if n else b""
    return ssh_string(b)


def public_blob(pub):
    """The SSH wire form of a public key, written here from its numbers."""
    if isinstance(pub, ed25519.Ed25519PublicKey):
        raw = pub.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        return ssh_string(b"ssh-ed25519") + ssh_string(raw)
    if isinstance(pub, rsa.RSAPublicKey):
        n = pub.public_numbers()
        return ssh_string(b"ssh-rsa") + ssh_mpint(n.e) + ssh_mpint(n.n)
    if isinstance(pub, ec.EllipticCurvePublicKey):
        curve = {"secp256r1": b"nistp256", "secp384r1": b"nistp384", "secp521r1": b"nistp521"}[pub.curve.name]
        point = pub.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
        return ssh_string(b"ecdsa-sha2-" + curve) + ssh_string(curve) + ssh_string(point)
    n = pub.public_numbers()
    p = n.parameter_numbers
    return ssh_string(b"ssh-dss") + b"".join(ssh_mpint(v) for v in (p.p, p.q, p.g, n.y))


def paramiko_key(pub_crypto):
    """A paramiko public key built from the key's public blob."""
    blob = public_blob(pub_crypto)
    cls = {ed25519.Ed25519PublicKey: paramiko.Ed25519Key, rsa.RSAPublicKey: paramiko.RSAKey,
           dsa.DSAPublicKey: paramiko.DSSKey}
    for kind, key_class in cls.items():
        if isinstance(pub_crypto, kind):
            return key_class(data=blob)
    return paramiko.ECDSAKey(data=blob)


def sign(keydir, name, alg=None):
    d, made = keydir
    if name not in made:
        pytest.skip(f"{name} key could not be made here")
    path, kind = made[name]
    args = ["sign", str(path), str(d / "data")] + ([alg] if alg else [])
    rc, out = run_tool(*args)
    assert rc == 0, out
    sig = bytes.fromhex(out.split()[1])
    return sig, load_crypto_key(path, kind)


@pytest.mark.parametrize("name", [k[0] for k in KEYS])
def test_signature_checks_with_cryptography_and_paramiko(keydir, name):
    sig, priv = sign(keydir, name)
    alg, sigbytes = parse_sig(sig)
    if isinstance(priv, rsa.RSAPrivateKey):
        assert alg == "rsa-sha2-512"  # the SHA-2 default when no algorithm is named
    crypto_verify(priv.public_key(), alg, sigbytes, DATA)
    assert paramiko_key(priv.public_key()).verify_ssh_sig(DATA, paramiko.Message(sig))
    # A changed byte of the data must fail both checks.
    bad = DATA[:-1] + bytes([DATA[-1] ^ 1])
    with pytest.raises(InvalidSignature):
        crypto_verify(priv.public_key(), alg, sigbytes, bad)
    assert not paramiko_key(priv.public_key()).verify_ssh_sig(bad, paramiko.Message(sig))


@pytest.mark.parametrize("alg", ["rsa-sha2-256", "rsa-sha2-512", "ssh-rsa"])
def test_rsa_signature_algorithms(keydir, alg):
    sig, priv = sign(keydir, "rsa2048", alg)
    got_alg, sigbytes = parse_sig(sig)
    assert got_alg == alg
    crypto_verify(priv.public_key(), alg, sigbytes, DATA)
    assert paramiko_key(priv.public_key()).verify_ssh_sig(DATA, paramiko.Message(sig))


def test_unsupported_algorithm_is_refused(keydir):
    d, made = keydir
    rc, out = run_tool("sign", str(made["ed25519"][0]), str(d / "data"), "rsa-sha2-256")
    assert rc == 2 and "signature algorithm not supported" in out


@pytest.mark.parametrize("name", ["ed25519", "rsa2048", "ecdsa256", "ecdsa521_sec1"])
def test_library_accepts_paramiko_signatures(keydir, name):
    d, made = keydir
    path, kind = made[name]
    priv = load_crypto_key(path, kind)
    if isinstance(priv, ed25519.Ed25519PrivateKey):
        pkey = paramiko.Ed25519Key(filename=str(path))
    elif isinstance(priv, rsa.RSAPrivateKey):
        pkey = paramiko.RSAKey(filename=str(path))
    else:
        pkey = paramiko.ECDSAKey(filename=str(path))
    msg = pkey.sign_ssh_data(DATA)
    sig = msg.asbytes() if hasattr(msg, "asbytes") else bytes(msg)
    blob = pkey.asbytes().hex()
    rc, out = run_tool("verify", blob, sig.hex(), str(d / "data"))
    assert (rc, out.strip()) == (0, "ok")
    # The same signature over other data is refused.
    (d / "other").write_bytes(DATA + b"x")
    rc, out = run_tool("verify", blob, sig.hex(), str(d / "other"))
    assert rc == 2 and "incorrect signature" in out
