"""Test client of hostsigner: host keys made by ssh-keygen, the request as
the SSH client builds it, the reply and its signature check."""
import base64
import os
import shutil
import socket
import struct
import subprocess
import tempfile
from pathlib import Path

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, padding, rsa, utils


# Slot paths of the host keys, in the helper's order.
KEY_PATHS = {
    "dsa": "/etc/ssh/ssh_host_dsa_key",
    "ecdsa": "/etc/ssh/ssh_host_ecdsa_key",
    "ed25519": "/etc/ssh/ssh_host_ed25519_key",
    "xmss": "/etc/ssh/ssh_host_xmss_key",
    "rsa": "/etc/ssh/ssh_host_rsa_key",
}
CONFIG = "/etc/ssh/ssh_config"
USER = ("signuser", 3101, 3101)
ENABLED = "Host *\n    EnableHostSigner yes\n"


def sshstr(b):
    if isinstance(b, str):
        b = b.encode()
    return struct.pack(">I", len(b)) + b


def read_str(buf, off):
    (n,) = struct.unpack_from(">I", buf, off)
    return buf[off + 4:off + 4 + n], off + 4 + n


class HostKey:
    def __init__(self, kind, private_path):
        self.kind = kind
        self.private = Path(private_path)
        pub = Path(str(private_path) + ".pub").read_text().split()
        self.alg, self.blob = pub[0], base64.b64decode(pub[1])
        self.public = serialization.load_ssh_public_key(" ".join(pub[:2]).encode())
        self.fingerprint = subprocess.run(
            ["ssh-keygen", "-l", "-E", "sha256", "-f", str(private_path) + ".pub"],
            capture_output=True, text=True, check=True).stdout.split()[1]

    def verify(self, signature, data):
        """Checks an SSH signature blob over data; returns its algorithm."""
        alg, off = read_str(signature, 0)
        raw, off = read_str(signature, off)
        assert off == len(signature)
        alg = alg.decode()
        k = self.public
        if isinstance(k, ed25519.Ed25519PublicKey):
            assert alg == "ssh-ed25519"
            k.verify(raw, data)
        elif isinstance(k, ec.EllipticCurvePublicKey):
            assert alg == self.alg
            r, o = read_str(raw, 0)
            s, o = read_str(raw, o)
            der = utils.encode_dss_signature(int.from_bytes(r, "big"), int.from_bytes(s, "big"))
            digest = {256: hashes.SHA256(), 384: hashes.SHA384(), 521: hashes.SHA512()}[k.curve.key_size]
            k.verify(der, data, ec.ECDSA(digest))
        elif isinstance(k, rsa.RSAPublicKey):
            digest = {"rsa-sha2-512": hashes.SHA512(), "rsa-sha2-256": hashes.SHA256(),
                      "ssh-rsa": hashes.SHA1()}[alg]
            k.verify(raw, data, padding.PKCS1v15(), digest)
        else:
            raise AssertionError(f"unexpected key {k}")
        return alg


def make_keys(directory):
    keys = {}
    for kind, extra in (("ed25519", []), ("ecdsa", ["-b", "256"]), ("rsa", ["-b", "2048"])):
        path = Path(directory) / f"ssh_host_{kind}_key"
        subprocess.run(["ssh-keygen", "-q", "-t", kind, *extra, "-N", "", "-C", f"test {kind}",
                        "-f", str(path)], check=True)
        keys[kind] = HostKey(kind, path)
    return keys


def install_signer(build):
    """cmake --install of the build into a scratch prefix the test account
    can reach; returns (prefix, path of the installed helper)."""
    prefix = tempfile.mkdtemp(prefix="kit-signer-")
    os.chmod(prefix, 0o755)
    r = subprocess.run(["cmake", "--install", str(build), "--prefix", prefix],
                       capture_output=True, text=True)
    helper = Path(prefix) / "libexec" / "netkit" / "hostsigner"
    if r.returncode != 0 or not helper.exists():
        shutil.rmtree(prefix, ignore_errors=True)
        raise AssertionError(f"hostsigner not installed under {prefix}:\n{r.stdout}{r.stderr}")
    return prefix, helper


def request_data(key_alg, key_blob, chost, cuser, session_id=b"\xa5" * 32, msg_type=50,
                 service="ssh-connection", method="hostbased", trailer=b""):
    """The host-based user-authentication data the client wants signed."""
    return (sshstr(session_id) + bytes([msg_type]) + sshstr("server-user") + sshstr(service)
            + sshstr(method) + sshstr(key_alg) + sshstr(key_blob) + sshstr(chost) + sshstr(cuser)
            + trailer)


def request_message(fd, data, version=2):
    body = bytes([version]) + struct.pack(">I", fd & 0xFFFFFFFF) + sshstr(data)
    return struct.pack(">I", len(body)) + body


def parse_reply(out):
    assert len(out) >= 5, out
    (n,) = struct.unpack_from(">I", out, 0)
    assert n == len(out) - 4
    assert out[4] == 2
    sig, off = read_str(out, 5)
    assert off == len(out)
    return sig


class Connection:
    """A real TCP connection on loopback; the client's end is passed on."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.client = socket.create_connection(self.listener.getsockname())
        self.server, _ = self.listener.accept()
        self.local_name = socket.getnameinfo(self.client.getsockname(), socket.NI_NAMEREQD)[0]

    def fileno(self):
        return self.client.fileno()

    def close(self):
        for s in (self.client, self.server, self.listener):
            s.close()


class Signer:
    """One sandbox with a test account, a test /etc/ssh and the helper."""

    def __init__(self, sb, helper, keys):
        self.sb, self.helper, self.keys = sb, helper, keys
        name, uid, gid = USER
        sb.add_group(name, gid)
        sb.add_user(name, uid, gid, home="/nonexistent")
        self.etc = sb.dir("/etc/ssh")

    def config(self, text):
        path = self.etc / "ssh_config"
        path.write_text(text)
        os.chmod(path, 0o644)

    def install_keys(self, *kinds):
        for kind in kinds:
            dst = self.etc / os.path.basename(KEY_PATHS[kind])
            shutil.copyfile(self.keys[kind].private, dst)
            os.chown(dst, 0, 0)
            os.chmod(dst, 0o600)

    def argv(self, args=()):
        _, uid, gid = USER
        return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", str(self.helper),
                *args]

    def popen(self, conn, args=()):
        fds = (conn.fileno(),) if conn is not None else ()
        return self.sb.popen(self.argv(args), pass_fds=fds, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run(self, message, conn=None, timeout=20, args=()):
        p = self.popen(conn, args)
        out, err = p.communicate(message, timeout=timeout)
        return p.returncode, out, err.decode(errors="replace")

    def sign(self, kind, conn, **fields):
        key = self.keys[kind]
        data = request_data(fields.pop("alg", key.alg), fields.pop("blob", key.blob),
                            fields.pop("chost", conn.local_name + "."),
                            fields.pop("cuser", USER[0]), **fields)
        return data, self.run(request_message(conn.fileno(), data), conn)
