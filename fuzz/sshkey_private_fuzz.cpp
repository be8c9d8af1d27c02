// Private key files. The first input byte picks the form of the rest:
//   0: the whole file as it stands;
//   1: the decoded contents of an armoured container (armoured here);
//   2: changes XORed into a valid Ed25519 container made at start-up, so
//      that mutations reach the checks behind a sound key.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "platform/owners/owners.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"
#include "ssh/common/sshkey.h"
#include "ssh/common/wire_names.h"

namespace {

std::string armour(const unsigned char *p, size_t len)
{
    malloc_owner<char> b64(sshbuf_b64_encode(p, len, 1));
    std::string text = std::string(PRIVATE_KEY_ARMOUR_BEGIN) + "\n";
    size_t n = strlen(b64.get());
    for (size_t i = 0; i < n; i += 70)
        text += std::string(b64.get() + i, n - i < 70 ? n - i : 70) + "\n";
    text += std::string(PRIVATE_KEY_ARMOUR_END) + "\n";
    return text;
}

// A container holding a throw-away Ed25519 key made from a fixed seed.
std::vector<unsigned char> sound_container()
{
    unsigned char seed[32];
    for (int i = 0; i < 32; i++)
        seed[i] = (unsigned char)(i * 7 + 1);
    evp_pkey_owner pk(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof(seed)));
    unsigned char pub[32];
    size_t publen = sizeof(pub);
    if (pk == nullptr || EVP_PKEY_get_raw_public_key(pk.get(), pub, &publen) != 1)
        abort();
    sshbuf_owner blob_owner(sshbuf_new()), priv_owner(sshbuf_new()), c_owner(sshbuf_new());
    struct sshbuf *blob = blob_owner.get(), *priv = priv_owner.get(), *c = c_owner.get();
    sshbuf_put_cstring(blob, "ssh-ed25519");
    sshbuf_put_string(blob, pub, sizeof(pub));
    sshbuf_put_u32(priv, 0x11223344);
    sshbuf_put_u32(priv, 0x11223344);
    sshbuf_put_cstring(priv, "ssh-ed25519");
    sshbuf_put_string(priv, pub, sizeof(pub));
    unsigned char sk[64];
    memcpy(sk, seed, 32);
    memcpy(sk + 32, pub, 32);
    sshbuf_put_string(priv, sk, sizeof(sk));
    sshbuf_put_cstring(priv, "fuzz");
    for (uint8_t pad = 1; sshbuf_len(priv) % 8 != 0; pad++)
        sshbuf_put_u8(priv, pad);
    sshbuf_put(c, PRIVATE_KEY_AUTH_MAGIC, sizeof(PRIVATE_KEY_AUTH_MAGIC));
    sshbuf_put_cstring(c, "none");
    sshbuf_put_cstring(c, "none");
    sshbuf_put_cstring(c, "");
    sshbuf_put_u32(c, 1);
    sshbuf_put_stringb(c, blob);
    sshbuf_put_stringb(c, priv);
    return std::vector<unsigned char>(sshbuf_ptr(c), sshbuf_ptr(c) + sshbuf_len(c));
}

void parse(const void *p, size_t len)
{
    sshbuf_owner b(sshbuf_from(p, len));
    struct sshkey *parsed = nullptr;
    char *comment_raw = nullptr;
    int r = sshkey_parse_private_fileblob_type(b.get(), KEY_UNSPEC, nullptr, &parsed, &comment_raw);
    sshkey_owner k(parsed);
    malloc_owner<char> comment(comment_raw);
    if (r == 0) {
        // A key that loads must sign, and its signature must check.
        unsigned char *sig_raw;
        size_t slen;
        const unsigned char msg[] = "m";
        if (sshkey_sign(k.get(), &sig_raw, &slen, msg, 1, nullptr, 0) != 0)
            abort();
        malloc_owner<unsigned char> sig(sig_raw);
        if (sshkey_verify(k.get(), sig.get(), slen, msg, 1, nullptr, 0) != 0)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<unsigned char> sound = sound_container();
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0: parse(data + 1, size - 1); break;
    case 1: {
        std::string text = armour(data + 1, size - 1);
        parse(text.data(), text.size());
        break;
    }
    default: {
        std::vector<unsigned char> c = sound;
        for (size_t i = 1; i < size; i++)
            c[(i - 1) % c.size()] ^= data[i];
        if (size - 1 > c.size())  // longer input: truncate the container instead
            c.resize(c.size() - (size - 1 - c.size()) % c.size());
        std::string text = armour(c.data(), c.size());
        parse(text.data(), text.size());
        break;
    }
    }
    return 0;
}
