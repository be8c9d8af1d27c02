"""Writes a realistic client configuration of about N lines: comments,
per-host blocks, Match blocks and the system-wide defaults, with the signer
enabled for every host."""
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 200
out = [
    "# System-wide SSH client configuration.",
    "# Options set here apply unless a user's own file sets them first.",
    "",
]
i = 0
while len(out) < n - 16:
    out += [
        f"# build and compute hosts, rack {i}",
        f"Host node{i}-*.cluster.example node{i}.example",
        f"    HostName %h.int.example",
        f"    User builder{i}",
        f"    Port {2200 + i}",
        f"    IdentityFile ~/.ssh/id_rack{i}",
        f"    LocalForward {8000 + i} localhost:{9000 + i}",
        f"    ServerAliveInterval {30 + i}s",
        f"    ProxyJump gw{i}.example",
        "",
        f"Match host db{i}.example user admin",
        f"    ForwardAgent no",
        f"    ConnectTimeout 1m",
        "",
    ]
    i += 1
out += [
    "Host *",
    "    EnableHostSigner yes",
    "    HostbasedAuthentication yes",
    "    SendEnv LANG LC_*",
    "    HashKnownHosts yes",
    "    PubkeyAuthentication yes",
    "    StrictHostKeyChecking ask",
    "    Ciphers aes128-ctr,aes256-ctr",
    "    MACs hmac-sha2-256,hmac-sha2-512",
    "    KexAlgorithms curve25519-sha256,ecdh-sha2-nistp256",
    "    ServerAliveCountMax 3",
    "    IPQoS lowdelay throughput",
    "    RekeyLimit 1G 1h",
    "    EscapeChar ~",
    "    ControlPersist no",
]
print("\n".join(out[:max(n, len(out))]))
