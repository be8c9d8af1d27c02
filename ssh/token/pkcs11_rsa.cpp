// The RSA method of token keys. libcrypto 3 keeps the RSA_METHOD interface
// as deprecated; all of its use is in this file.
#include "ssh/token/pkcs11_rsa.h"

#include <cstdlib>
#include <cstring>

#include "ssh/common/checked_alloc.h"
#include "ssh/common/log.h"
#include "ssh/common/owners.h"

namespace {

// Index of the application data of an RSA object.
constexpr int key_ref_index = 0;

// Private decryption is never offered by a token key.
int pkcs11_rsa_private_decrypt(int, const unsigned char *, unsigned char *, RSA *, int) noexcept
{
    return -1;
}

pkcs11_key_ref *key_ref_of(RSA *rsa)
{
    return static_cast<pkcs11_key_ref *>(RSA_get_ex_data(rsa, key_ref_index));
}

// The key's private object: by class, id and sign flag, then without the
// flag. 0, or -1 (logged) if there is none.
int find_private_key(pkcs11_provider *p, const pkcs11_key_ref *k11, CK_OBJECT_HANDLE *obj)
{
    CK_OBJECT_CLASS private_key_class = CKO_PRIVATE_KEY;
    CK_BBOOL true_val = CK_TRUE;
    CK_ATTRIBUTE key_filter[] = {
        {CKA_CLASS, &private_key_class, sizeof(private_key_class)},
        {CKA_ID, k11->key_id, k11->key_id_len},
        {CKA_SIGN, &true_val, sizeof(true_val)},
    };
    // A private key without the sign flag is still tried.
    if (pkcs11_find(p, k11->slot_index, key_filter, 3, obj) < 0 &&
        pkcs11_find(p, k11->slot_index, key_filter, 2, obj) < 0) {
        error("cannot find private key");
        return -1;
    }
    return 0;
}

} // namespace

int pkcs11_rsa_wrap(pkcs11_provider *p, CK_ULONG slot_index, const CK_ATTRIBUTE *key_id, RSA *rsa)
{
    const RSA_METHOD *def = RSA_get_default_method();
    rsa_method_owner meth(RSA_meth_dup(def));
    if (meth == nullptr) {
        error("RSA_meth_dup failed");
        return -1;
    }
    if (!RSA_meth_set1_name(meth.get(), "pkcs11") || !RSA_meth_set_priv_enc(meth.get(), pkcs11_token_sign) ||
        !RSA_meth_set_priv_dec(meth.get(), pkcs11_rsa_private_decrypt) ||
        !RSA_meth_set_finish(meth.get(), pkcs11_key_release)) {
        error("RSA method set-up failed");
        return -1;
    }
    auto *k11 = static_cast<pkcs11_key_ref *>(xcalloc(1, sizeof(pkcs11_key_ref)));
    k11->provider = p;
    p->refcount++;
    k11->slot_index = slot_index;
    if (key_id->ulValueLen > 0) {
        k11->key_id = static_cast<unsigned char *>(xmalloc(key_id->ulValueLen));
        memcpy(k11->key_id, key_id->pValue, key_id->ulValueLen);
        k11->key_id_len = key_id->ulValueLen;
    }
    k11->orig_finish = RSA_meth_get_finish(def);
    k11->rsa_method = meth.release();
    RSA_set_method(rsa, k11->rsa_method);
    RSA_set_ex_data(rsa, key_ref_index, k11);
    return 0;
}

int pkcs11_token_sign(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int /*padding*/) noexcept
{
    pkcs11_key_ref *k11 = key_ref_of(rsa);
    if (k11 == nullptr) {
        error("RSA_get_app_data failed for rsa %p", static_cast<void *>(rsa));
        return -1;
    }
    pkcs11_provider *p = k11->provider;
    if (p == nullptr || !p->valid) {
        error("no pkcs11 (valid) provider for rsa %p", static_cast<void *>(rsa));
        return -1;
    }
    CK_FUNCTION_LIST *f = p->functions;
    pkcs11_slot *si = &p->slots[k11->slot_index];
    if ((si->token.flags & CKF_LOGIN_REQUIRED) && !si->logged_in) {
        // Only the non-interactive mode is offered: a PIN is given with the
        // provider or not at all.
        error("need pin entry%s",
              (si->token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) ? " on reader keypad" : "");
        return -1;
    }

    // The object found for the first signature serves the later ones (a
    // search can cost a software token a good part of a signature). When
    // the handle is no longer valid, the key is searched again.
    CK_OBJECT_HANDLE obj = k11->private_key;
    int cached = k11->private_key_known;
    if (!cached && find_private_key(p, k11, &obj) < 0)
        return -1;
    CK_MECHANISM mech = {CKM_RSA_PKCS, nullptr, 0};
    CK_RV rv = f->C_SignInit(si->session, &mech, obj);
    if (cached && (rv == CKR_KEY_HANDLE_INVALID || rv == CKR_OBJECT_HANDLE_INVALID)) {
        k11->private_key_known = 0;
        if (find_private_key(p, k11, &obj) < 0)
            return -1;
        rv = f->C_SignInit(si->session, &mech, obj);
    }
    if (rv != CKR_OK) {
        error("C_SignInit failed: %lu", rv);
        return -1;
    }
    k11->private_key = obj;
    k11->private_key_known = 1;
    int size = RSA_size(rsa);
    if (flen < 0 || size <= 0)
        return -1;
    CK_ULONG tlen = static_cast<CK_ULONG>(size);
    rv = f->C_Sign(si->session, const_cast<CK_BYTE_PTR>(from), static_cast<CK_ULONG>(flen), to, &tlen);
    if (rv != CKR_OK) {
        error("C_Sign failed: %lu", rv);
        return -1;
    }
    // The output area holds one modulus: a longer length would be read past it.
    if (tlen > static_cast<CK_ULONG>(size)) {
        error("C_Sign returned %lu bytes for a %d byte key", tlen, size);
        return -1;
    }
    return static_cast<int>(tlen);
}

int pkcs11_key_release(RSA *rsa) noexcept
{
    pkcs11_key_ref *k11 = key_ref_of(rsa);
    if (k11 == nullptr)
        return -1;
    int rv = k11->orig_finish != nullptr ? k11->orig_finish(rsa) : -1;
    if (k11->provider != nullptr)
        pkcs11_provider_unref(k11->provider);
    RSA_set_ex_data(rsa, key_ref_index, nullptr);
    free(k11->key_id);
    // The RSA object no longer calls into its method once finish returns.
    RSA_meth_free(k11->rsa_method);
    free(k11);
    return rv;
}
