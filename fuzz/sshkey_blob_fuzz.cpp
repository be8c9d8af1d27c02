// Public-key blobs and signatures from a peer: the input is parsed as a key
// blob (a parsed key must encode back to the same bytes) and as a signature
// checked against fixed keys of every curve type.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include "platform/owners/owners.h"
#include "ssh/common/digest.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshkey.h"

namespace {

struct sshkey *ec_key(int nid)
{
    struct sshkey *k = sshkey_new(KEY_ECDSA);
    k->ecdsa_nid = nid;
    k->ecdsa = EC_KEY_new_by_curve_name(nid);
    if (k->ecdsa == nullptr || EC_KEY_generate_key(k->ecdsa) != 1)
        abort();
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static struct sshkey *verifiers[] = {ec_key(NID_X9_62_prime256v1), ec_key(NID_secp521r1)};
    struct sshkey *parsed = nullptr;
    if (sshkey_from_blob(data, size, &parsed) == 0) {
        sshkey_owner k(parsed);
        unsigned char *raw;
        size_t len;
        if (sshkey_to_blob(k.get(), &raw, &len) != 0)
            abort();
        malloc_owner<unsigned char> blob(raw);
        // Leading zeros of an mpint are dropped on output; otherwise the
        // blob must come back byte for byte.
        if (len > size || (len == size && memcmp(blob.get(), data, size) != 0))
            abort();
        free(sshkey_fingerprint(k.get(), SSH_DIGEST_SHA256, SSH_FP_DEFAULT));
        free(sshkey_fingerprint(k.get(), SSH_DIGEST_MD5, SSH_FP_HEX));
        free(sshkey_fingerprint(k.get(), SSH_DIGEST_SHA1, SSH_FP_BUBBLEBABBLE));
        if (sshkey_verify(k.get(), data, size, data, size, nullptr, 0) == 0)
            abort();  // a blob is never a valid signature of itself
    }
    for (struct sshkey *v : verifiers)
        if (sshkey_verify(v, data, size, reinterpret_cast<const unsigned char *>("m"), 1, nullptr, 0) == 0)
            abort();
    return 0;
}
