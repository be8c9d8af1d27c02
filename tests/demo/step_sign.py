"""hostsigner signs a host-based authentication request for an unprivileged client."""
import os
import shutil
import sys
import tempfile
from pathlib import Path

from demo_lib import program, say, show_text
from kitlib import BUILD
from kitlib.sandbox import Sandbox

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "sign"))

TITLE = "hostsigner, set-user-id root, signs a host-based request that the client then verifies"

CONFIG_TEXT = "# system-wide client defaults (test file)\nHost *\n    EnableHostSigner yes\n"


def run():
    program("hostsigner")
    if not shutil.which("ssh-keygen"):
        raise RuntimeError("ssh-keygen is not installed")
    import signer_support as ss
    prefix = None
    conn = None
    with Sandbox() as sb, tempfile.TemporaryDirectory(prefix="kit-demo-sign-") as tmp:
        try:
            keys = ss.make_keys(tmp)
            say("   host keys made with ssh-keygen: ed25519, ecdsa (256 bits), rsa (2048 bits)")
            prefix, helper = ss.install_signer(BUILD)
            st = os.stat(helper)
            say(f"   cmake --install put it at {helper.relative_to(prefix)} under a scratch prefix, "
                f"mode {st.st_mode & 0o7777:o}, owner uid {st.st_uid}")
            if st.st_uid != 0 or st.st_mode & 0o7777 != 0o4755:
                raise RuntimeError("hostsigner is not installed set-user-id root")
            signer = ss.Signer(sb, helper, keys)
            signer.config(CONFIG_TEXT)
            signer.install_keys("ed25519", "ecdsa", "rsa")
            say(f"   in a sandbox: the keys in /etc/ssh (root's, mode 600) and a test {ss.CONFIG}:")
            show_text(CONFIG_TEXT, prefix="       ")
            conn = ss.Connection()
            user, uid, _ = ss.USER
            say(f"   {user} (uid {uid}) runs the helper as the SSH client does, its connection "
                f"{conn.client.getsockname()[0]}:{conn.client.getsockname()[1]} -> "
                f"{conn.listener.getsockname()[0]}:{conn.listener.getsockname()[1]} on fd {conn.fileno()}")
            for kind in ("ed25519", "rsa"):
                key = keys[kind]
                data, (rc, out, err) = signer.sign(kind, conn)
                if rc != 0:
                    raise RuntimeError(f"hostsigner exited {rc} for the {kind} key: {err.strip()}")
                say(f"   request: session id 32 bytes, ssh-connection/hostbased, key {key.alg} "
                    f"{key.fingerprint},")
                say(f"            client host {conn.local_name}., client user {user} "
                    f"({len(data)} bytes of data)")
                try:
                    alg = key.verify(ss.parse_reply(out), data)
                except Exception as e:
                    raise RuntimeError(f"the {kind} signature reply did not verify: {e!r}") from e
                say(f"   reply: exit {rc}, {len(out)} bytes; signature algorithm {alg}; verified "
                    f"with the host's public key by python3-cryptography")
        finally:
            if conn is not None:
                conn.close()
            if prefix is not None:
                shutil.rmtree(prefix, ignore_errors=True)
