"""tokenagent driven over its pipes as the SSH agent drives it, with real
SoftHSM2 tokens (see tokenlab.py), signatures checked by
python3-cryptography and the helper's syslog lines captured."""
import hashlib
import re
import struct

import pytest
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa

import kitlib
from agentwire import (ADD, FAILURE, IDENTITIES, REMOVE, SIGN, SIGN_FAILURE, SIGN_RESPONSE, SUCCESS,
                       Agent, frame, rsa_blob, rsa_numbers, string)
from tokenlab import PIN, small_token, tokens  # noqa: F401  (fixtures)

SHA256_PREFIX = bytes.fromhex("3031300d060960864801650304020105000420")
IDENT = "tokenagent"


@pytest.fixture
def start(sandbox, tokens):  # noqa: F811
    """Starts tokenagent in the sandbox (syslog captured); returns (agent, log)."""
    binary = kitlib.binary("tokenagent")
    log = sandbox.syslog()
    agents = []

    def run(*extra):
        a = Agent([binary, *extra], popen=sandbox.popen, env=tokens.env)
        agents.append(a)
        return a, log

    yield run
    for a in agents:
        a.kill()


def digest_info(msg):
    return SHA256_PREFIX + hashlib.sha256(msg).digest()


def added(agent, tokens):  # noqa: F811
    t, keys = agent.add(tokens.module, PIN)
    assert t == IDENTITIES
    return {tokens.name_of(rsa_numbers(blob)[1]): blob for blob, _ in keys}


def test_add_lists_each_rsa_key_once(start, tokens):  # noqa: F811
    agent, log = start("-an", "argument")   # what an agent may pass is ignored
    t, keys = agent.add(tokens.module, PIN)
    assert t == IDENTITIES
    names = [tokens.name_of(rsa_numbers(blob)[1]) for blob, _ in keys]
    # A once (object and certificate), C without id, D without sign flag,
    # B from its certificate after every public-key object; no EC key.
    assert sorted(names) == ["A", "B", "C", "D"]
    assert names[-1] == "B"
    assert all(provider == tokens.module for _, provider in keys)
    assert agent.close() == 0
    # The uninitialised slot and the EC certificate are no errors.
    assert [l.text for l in log.lines(IDENT)] == []


def test_signatures_verify_with_the_public_keys(start, tokens):  # noqa: F811
    agent, log = start()
    blobs = added(agent, tokens)
    msg = b"session data to sign"
    for name in ("A", "B", "C"):
        t, sig = agent.sign(blobs[name], digest_info(msg))
        assert t == SIGN_RESPONSE, name
        tokens.public_key(name).verify(sig, msg, padding.PKCS1v15(), hashes.SHA256())
    # D's private key lacks the sign flag: the second search finds it, and
    # the token itself refuses (CKR_KEY_FUNCTION_NOT_PERMITTED).
    assert agent.sign(blobs["D"], digest_info(msg)) == (SIGN_FAILURE, None)
    log.wait_for(r"^C_SignInit failed: 104$", ident=IDENT)
    assert not [l for l in log.lines(IDENT) if "cannot find private key" in l.text]
    # Data is signed exactly as received: the block opens to PKCS#1 type 1
    # padding around the very bytes sent.
    raw = b"\x00not a digest\xff" * 3
    t, sig = agent.sign(blobs["A"], raw)
    assert t == SIGN_RESPONSE
    n = tokens.moduli["A"]
    block = pow(int.from_bytes(sig, "big"), 65537, n).to_bytes(256, "big")
    assert block == b"\x00\x01" + b"\xff" * (256 - 3 - len(raw)) + b"\x00" + raw
    assert agent.close() == 0


@pytest.mark.parametrize("pin,logged", [("0000", r"^C_Login failed: 160$"), ("", r"^pin required$")])
def test_login_failures(start, tokens, pin, logged):  # noqa: F811
    agent, log = start()
    t, keys = agent.add(tokens.module, pin)
    assert (t, keys) == (FAILURE, [])
    log.wait_for(logged, ident=IDENT)
    # Nothing stayed loaded: the right PIN loads the provider now.
    assert len(added(agent, tokens)) == 4


def test_same_provider_twice_keeps_the_first(start, tokens):  # noqa: F811
    agent, _ = start()
    blobs = added(agent, tokens)
    assert agent.add(tokens.module, PIN) == (FAILURE, [])
    t, sig = agent.sign(blobs["A"], digest_info(b"x"))
    assert t == SIGN_RESPONSE
    tokens.public_key("A").verify(sig, b"x", padding.PKCS1v15(), hashes.SHA256())


def test_remove_unloads_the_provider(start, tokens):  # noqa: F811
    agent, _ = start()
    blobs = added(agent, tokens)
    assert agent.remove(tokens.module, "ignored") == SUCCESS
    assert agent.sign(blobs["A"], digest_info(b"x")) == (SIGN_FAILURE, None)
    assert agent.remove(tokens.module) == FAILURE
    # Loaded again from scratch, the keys sign again.
    blobs = added(agent, tokens)
    assert agent.sign(blobs["C"], digest_info(b"x"))[0] == SIGN_RESPONSE
    assert agent.close() == 0


def test_requests_that_fail(start, tokens):  # noqa: F811
    agent, log = start()
    added(agent, tokens)
    stranger = rsa.generate_private_key(public_exponent=65537, key_size=2048).public_key().public_numbers()
    assert agent.sign(rsa_blob(stranger.e, stranger.n), digest_info(b"x")) == (SIGN_FAILURE, None)
    assert agent.sign(b"\x00\x00\x00\x07ssh-rsa\x00", b"data") == (SIGN_FAILURE, None)
    log.wait_for(r"^process_sign: sshkey_from_blob: ", ident=IDENT)
    assert agent.remove("/never/added.so") == FAILURE
    t, keys = agent.add("/no/such/provider.so", PIN)
    assert (t, keys) == (FAILURE, [])
    log.wait_for(r"^dlopen /no/such/provider.so failed: ", ident=IDENT)
    assert agent.close() == 0


def test_unknown_type_gets_no_answer(start, tokens):  # noqa: F811
    agent, log = start()
    # Both in one write: the second is served without further input.
    agent.send(frame(99, b"what") + frame(SIGN, string(b"junk") + string(b"d") + struct.pack(">I", 0)))
    assert agent.recv() == (SIGN_FAILURE, b"")
    log.wait_for(r"^Unknown message 99$", ident=IDENT)
    assert agent.close() == 0
    assert agent.unread() == b""    # and nothing else was answered


def test_message_length_limit(start, tokens):  # noqa: F811
    agent, log = start()
    agent.send(frame(99, b"x" * 10239))            # 10240 bytes: accepted
    assert agent.remove("/never/added.so") == FAILURE
    agent.send(struct.pack(">I", 10241) + b"\x15")   # 10241: the end
    assert agent.wait() == 11
    log.wait_for(r"^bad message len 10241$", ident=IDENT)



def test_private_key_deleted_after_first_signature(sandbox, small_token):  # noqa: F811
    # The private key object found for the first signature is reused; once
    # it is gone from the token the key is searched again, and not found.
    log = sandbox.syslog()
    agent = Agent([kitlib.binary("tokenagent")], popen=sandbox.popen, env=small_token.env)
    try:
        t, keys = agent.add(small_token.module, PIN)
        assert t == IDENTITIES and len(keys) == 1
        blob = keys[0][0]
        assert agent.sign(blob, digest_info(b"1"))[0] == SIGN_RESPONSE
        assert agent.sign(blob, digest_info(b"2"))[0] == SIGN_RESPONSE
        small_token.p11("--delete-object", "--type", "privkey", "--id", "09")
        assert agent.sign(blob, digest_info(b"3")) == (SIGN_FAILURE, None)
        log.wait_for(r"^cannot find private key$", ident=IDENT)
        assert agent.close() == 0
    finally:
        agent.kill()


HELP = re.compile(r"usage: tokenagent\n(?:  .*\n)*    --help +\S.*\n    --version +\S.*\n")
VERSION = re.compile(r"tokenagent \(netkit\) \d+\.\d+(?:\.\d+)?\n")


@pytest.mark.parametrize("args, rc, out, err", [
    (["--help"], 0, HELP, ""),
    (["--version"], 0, VERSION, ""),
    # whatever stands beside it, and before any other word is looked at
    (["-v", "--version", "--bogus"], 0, VERSION, ""),
    (["--bogus"], 1, "", re.compile(r"tokenagent: unknown option '--bogus'\nusage: tokenagent\n(?:.*\n)+")),
], ids=["help", "version", "version-among-others", "unknown"])
def test_long_options_answer_before_any_request(sandbox, tokens, args, rc, out, err):  # noqa: F811
    # An add request waits on an open pipe: a helper that went past its
    # options would read it, load the provider and wait for more.
    log = sandbox.syslog()
    with kitlib.unread_input(frame(ADD, string(tokens.module) + string(PIN))) as stdin:
        run = sandbox.run([kitlib.binary("tokenagent"), *args], stdin=stdin, env=tokens.env, timeout=10)
        assert run.returncode == rc, run.stderr
        kitlib.expect_text(run.stdout, out)
        kitlib.expect_text(run.stderr, err)
    assert log.lines(IDENT) == []
