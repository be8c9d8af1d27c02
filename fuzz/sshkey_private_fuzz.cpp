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

#include "ssh/common/sshbuf.h"
#include "ssh/common/wire_names.h"
#include "ssh/common/sshkey.h"

namespace {

std::string armour(const unsigned char *p, size_t len)
{
    char *b64 = sshbuf_b64_encode(p, len, 1);
    std::string text = std::string(PRIVATE_KEY_ARMOUR_BEGIN) + "\n";
    size_t n = strlen(b64);
    for (size_t i = 0; i < n; i += 70)
        text += std::string(b64 + i, n - i < 70 ? n - i : 70) + "\n";
    text += std::string(PRIVATE_KEY_ARMOUR_END) + "\n";
    free(b64);
    return text;
}

// A container holding a throw-away Ed25519 key made from a fixed seed.
std::vector<unsigned char> sound_container()
{
    unsigned char seed[32];
    for (int i = 0; i < 32; i++)
        seed[i] = (unsigned char)(i * 7 + 1);
    EVP_PKEY *pk = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof(seed));
    unsigned char pub[32];
    size_t publen = sizeof(pub);
    if (pk == nullptr || EVP_PKEY_get_raw_public_key(pk, pub, &publen) != 1)
        abort();
    EVP_PKEY_free(pk);
    struct sshbuf *blob = sshbuf_new(), *priv = sshbuf_new(), *c = sshbuf_new();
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
    std::vector<unsigned char> out(sshbuf_ptr(c), sshbuf_ptr(c) + sshbuf_len(c));
    sshbuf_free(blob);
    sshbuf_free(priv);
    sshbuf_free(c);
    return out;
}

void parse(const void *p, size_t len)
{
    struct sshbuf *b = sshbuf_from(p, len);
    struct sshkey *k = nullptr;
    char *comment = nullptr;
    if (sshkey_parse_private_fileblob_type(b, KEY_UNSPEC, nullptr, &k, &comment) == 0) {
        // A key that loads must sign, and its signature must check.
        unsigned char *sig;
        size_t slen;
        const unsigned char msg[] = "m";
        if (sshkey_sign(k, &sig, &slen, msg, 1, nullptr, 0) != 0 || sshkey_verify(k, sig, slen, msg, 1, nullptr, 0) != 0)
            abort();
        free(sig);
    }
    sshkey_free(k);
    free(comment);
    sshbuf_free(b);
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
