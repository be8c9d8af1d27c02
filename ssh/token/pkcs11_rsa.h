// RSA keys whose private operation is done by a token: each key carries a
// pkcs11_key_ref (application data at index 0) and its own copy of the
// default RSA method with the private operations replaced.
#pragma once

#include <openssl/rsa.h>

#include "ssh/token/pkcs11_provider.h"

struct pkcs11_key_ref {
    pkcs11_provider *provider;   // one reference held
    CK_ULONG slot_index;         // index into provider->slots
    int (*orig_finish)(RSA *rsa); // finish of the default method
    RSA_METHOD *rsa_method;      // the key's replaced method
    unsigned char *key_id;       // copy of CKA_ID (nullptr when empty)
    CK_ULONG key_id_len;
    CK_OBJECT_HANDLE private_key; // the private key object last signed with
    int private_key_known;       // 1 once private_key is set
};

// Attaches a pkcs11_key_ref for the slot's object with this CKA_ID to rsa
// and installs the replaced method; takes one reference on p. 0, or -1
// (rsa unchanged).
int pkcs11_rsa_wrap(pkcs11_provider *p, CK_ULONG slot_index, const CK_ATTRIBUTE *key_id, RSA *rsa);

// Called by libcrypto through the key's method: nothing may be thrown out
// of them.
//
// The method's private encryption: a PKCS#1 v1.5 signature by the token of
// from (already the encoded digest). Signature length, or -1.
int pkcs11_token_sign(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) noexcept;
// The method's finish: the default finish, then the release of the key's
// hold on the provider and its reference record.
int pkcs11_key_release(RSA *rsa) noexcept;
