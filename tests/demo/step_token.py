"""tokenagent lists and signs with an RSA key on a SoftHSM2 token, driven over
its pipe as the SSH agent drives it."""
import base64
import hashlib
import os
import shutil
import sys
import tempfile
from pathlib import Path

from demo_lib import NotBuilt, program, say, show_log, wait_log
from kitlib.sandbox import Sandbox

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "token"))

TITLE = "tokenagent lists and signs with an RSA key on a SoftHSM2 token"
IDENT = "tokenagent"
SHA256_PREFIX = bytes.fromhex("3031300d060960864801650304020105000420")


def fingerprint(blob):
    return "SHA256:" + base64.b64encode(hashlib.sha256(blob).digest()).decode().rstrip("=")


def run():
    binary = program("tokenagent")
    for tool in ("softhsm2-util", "pkcs11-tool", "openssl"):
        if shutil.which(tool) is None:
            raise NotBuilt(f"{tool} is not installed")
    import tokenlab
    if not any(os.path.exists(m) for m in tokenlab.MODULE_CANDIDATES):
        raise NotBuilt("the SoftHSM2 module is not installed")
    import agentwire
    from agentwire import FAILURE, IDENTITIES, SIGN_FAILURE, SIGN_RESPONSE, SUCCESS, Agent
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import padding

    with tempfile.TemporaryDirectory(prefix="kit-demo-token-") as tmp, Sandbox() as sb:
        tokens = tokenlab.Tokens(Path(tmp) / "softhsm").init_token()
        tokens.generated("demo", "01")
        say(f"   SoftHSM2 token '{tokenlab.LABEL}' (private SOFTHSM2_CONF in a temp dir), user PIN "
            f"{tokenlab.PIN}: one RSA 2048 key pair 'demo' generated on the token")
        log = sb.syslog()
        agent = Agent([binary], popen=sb.popen, env=tokens.env)
        try:
            say(f"   the agent's requests on tokenagent's pipe, provider {tokens.module}:")
            t, keys = agent.add(tokens.module, "0000")
            if (t, keys) != (FAILURE, []):
                raise RuntimeError(f"add with a wrong PIN answered type {t} with {len(keys)} key(s)")
            say("   add with the wrong PIN 0000: refused")
            show_log([wait_log(log, r"^C_Login failed: ", ident=IDENT)])
            t, keys = agent.add(tokens.module, tokenlab.PIN)
            if t != IDENTITIES or len(keys) != 1:
                raise RuntimeError(f"add with the PIN answered type {t} with {len(keys)} key(s)")
            say(f"   add with the PIN {tokenlab.PIN}: {len(keys)} key listed")
            blob, comment = keys[0]
            kind = agentwire.Reader(blob).string().decode()
            _, n = agentwire.rsa_numbers(blob)
            say(f"     {kind} {n.bit_length()} {fingerprint(blob)} {comment}")
            if n != tokens.moduli["demo"]:
                raise RuntimeError("the listed key is not the token's key")
            msg = b"session data to sign"
            t, sig = agent.sign(blob, SHA256_PREFIX + hashlib.sha256(msg).digest())
            if t != SIGN_RESPONSE:
                raise RuntimeError(f"sign answered type {t}")
            # Verified with the public key read off the token by pkcs11-tool.
            tokens.public_key("demo").verify(sig, msg, padding.PKCS1v15(), hashes.SHA256())
            say(f"   sign SHA-256 of {msg.decode()!r}: {len(sig)}-byte signature "
                f"{sig[:8].hex()}..., verified by python3-cryptography (PKCS#1 v1.5)")
            if agent.remove(tokens.module) != SUCCESS:
                raise RuntimeError("remove of the provider failed")
            t, _ = agent.sign(blob, SHA256_PREFIX + hashlib.sha256(msg).digest())
            if t != SIGN_FAILURE:
                raise RuntimeError(f"sign after remove answered type {t}")
            say("   remove the provider: done; the same key then no longer signs")
            status = agent.close()
            if status != 0:
                raise RuntimeError(f"tokenagent exited {status} when its input closed")
            say("   input closed: tokenagent exited 0")
        finally:
            agent.kill()
