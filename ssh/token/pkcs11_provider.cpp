// Loading and unloading of PKCS#11 provider modules, token sessions and
// logins, and the search for RSA keys on the tokens.
#include "ssh/token/pkcs11_provider.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "ssh/common/checked_alloc.h"
#include "platform/owners/owners.h"
#include "ssh/common/log.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshkey.h"
#include "ssh/token/pkcs11_rsa.h"
#include "ssh/token/text_field.h"

pkcs11_provider *pkcs11_providers = nullptr;
int pkcs11_interactive = 0;

int pkcs11_init(int interactive)
{
    pkcs11_interactive = interactive;
    pkcs11_providers = nullptr;
    return 0;
}

namespace {

void provider_list_append(pkcs11_provider *p)
{
    pkcs11_provider **pp = &pkcs11_providers;
    while (*pp != nullptr)
        pp = &(*pp)->next;
    p->next = nullptr;
    *pp = p;
}

void provider_list_remove(pkcs11_provider *p)
{
    for (pkcs11_provider **pp = &pkcs11_providers; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == p) {
            *pp = p->next;
            p->next = nullptr;
            return;
        }
    }
}

// Opens the slot's session and logs in when the token needs it: 0, or -1
// when the slot is to be skipped.
int pkcs11_open_session(pkcs11_provider *p, CK_ULONG slotidx, const char *pin)
{
    CK_FUNCTION_LIST *f = p->functions;
    pkcs11_slot *si = &p->slots[slotidx];
    int login_required = (si->token.flags & CKF_LOGIN_REQUIRED) != 0;
    if (login_required && (pin == nullptr || *pin == '\0')) {
        error("pin required");
        return -1;
    }
    CK_SESSION_HANDLE session = 0;
    CK_RV rv = f->C_OpenSession(p->slot_ids[slotidx], CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr,
                                &session);
    if (rv != CKR_OK) {
        error("C_OpenSession failed: %lu", rv);
        return -1;
    }
    if (login_required) {
        rv = f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(pin)),
                        strlen(pin));
        if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
            error("C_Login failed: %lu", rv);
            if ((rv = f->C_CloseSession(session)) != CKR_OK)
                error("C_CloseSession failed: %lu", rv);
            return -1;
        }
        si->logged_in = 1;
    }
    si->session = session;
    return 0;
}

// Appends key unless the array already holds the same public key (then
// the new key is freed, which drops its provider reference).
void keys_append_unique(struct sshkey *key, struct sshkey ***keysp, int *nkeys)
{
    for (int i = 0; i < *nkeys; i++) {
        if (sshkey_equal((*keysp)[i], key)) {
            sshkey_free(key);
            return;
        }
    }
    *keysp = static_cast<struct sshkey **>(xrecallocarray(*keysp, *nkeys, *nkeys + 1, sizeof(struct sshkey *)));
    (*keysp)[*nkeys] = key;
    *nkeys = *nkeys + 1;
    debug("have %d keys", *nkeys);
}

// RSA public key of a DER certificate, or empty (not RSA, not parsable).
rsa_owner rsa_from_certificate(const CK_ATTRIBUTE *value)
{
    x509_owner x509(X509_new());
    if (x509 == nullptr) {
        error("X509_new failed");
        return nullptr;
    }
    const unsigned char *cp = static_cast<const unsigned char *>(value->pValue);
    X509 *raw = x509.release();
    // On failure d2i_X509 frees the object it was given and clears raw.
    bool parsed = d2i_X509(&raw, &cp, static_cast<long>(value->ulValueLen)) != nullptr;
    x509.reset(raw);
    if (!parsed) {
        error("d2i_X509 failed");
        return nullptr;
    }
    evp_pkey_owner evp(X509_get_pubkey(x509.get()));
    if (evp == nullptr || EVP_PKEY_get_base_id(evp.get()) != EVP_PKEY_RSA || EVP_PKEY_get0_RSA(evp.get()) == nullptr) {
        debug("X509_get_pubkey failed or no rsa");
        return nullptr;
    }
    rsa_owner rsa(RSAPublicKey_dup(EVP_PKEY_get0_RSA(evp.get())));
    if (rsa == nullptr)
        error("RSAPublicKey_dup");
    return rsa;
}

// RSA public key from a modulus and exponent (unsigned big-endian), or empty.
rsa_owner rsa_from_numbers(const CK_ATTRIBUTE *modulus, const CK_ATTRIBUTE *exponent)
{
    rsa_owner rsa(RSA_new());
    if (rsa == nullptr) {
        error("RSA_new failed");
        return nullptr;
    }
    bignum_owner n(BN_bin2bn(static_cast<const unsigned char *>(modulus->pValue),
                             static_cast<int>(modulus->ulValueLen), nullptr));
    bignum_owner e(BN_bin2bn(static_cast<const unsigned char *>(exponent->pValue),
                             static_cast<int>(exponent->ulValueLen), nullptr));
    if (n == nullptr || e == nullptr || !RSA_set0_key(rsa.get(), n.get(), e.get(), nullptr)) {
        error("RSA_new failed");
        return nullptr;
    }
    (void)n.release();
    (void)e.release();
    return rsa;
}

// One search over the objects of a class; attribs[0] is CKA_ID, then
// either CKA_MODULUS and CKA_PUBLIC_EXPONENT (public keys) or CKA_SUBJECT
// and CKA_VALUE (certificates). -1 if the search could not be started.
int pkcs11_fetch_keys_filter(pkcs11_provider *p, CK_ULONG slotidx, CK_ATTRIBUTE *filter, CK_ATTRIBUTE attribs[3],
                             struct sshkey ***keysp, int *nkeys)
{
    CK_FUNCTION_LIST *f = p->functions;
    CK_SESSION_HANDLE session = p->slots[slotidx].session;
    CK_RV rv = f->C_FindObjectsInit(session, filter, 1);
    if (rv != CKR_OK) {
        error("C_FindObjectsInit failed: %lu", rv);
        return -1;
    }
    for (;;) {
        for (int i = 0; i < 3; i++) {
            attribs[i].pValue = nullptr;
            attribs[i].ulValueLen = 0;
        }
        CK_OBJECT_HANDLE obj = 0;
        CK_ULONG nfound = 0;
        if ((rv = f->C_FindObjects(session, &obj, 1, &nfound)) != CKR_OK || nfound == 0)
            break;
        // First the lengths, then the values.
        if ((rv = f->C_GetAttributeValue(session, obj, attribs, 3)) != CKR_OK) {
            error("C_GetAttributeValue failed: %lu", rv);
            continue;
        }
        // The id may be empty; a key or certificate without its values is skipped.
        if (attribs[1].ulValueLen == 0 || attribs[2].ulValueLen == 0)
            continue;
        malloc_owner<unsigned char> values[3];
        for (int i = 0; i < 3; i++) {
            if (attribs[i].ulValueLen > 0) {
                values[i].reset(static_cast<unsigned char *>(xmalloc(attribs[i].ulValueLen)));
                attribs[i].pValue = values[i].get();
            }
        }
        rsa_owner rsa;
        if ((rv = f->C_GetAttributeValue(session, obj, attribs, 3)) != CKR_OK)
            error("C_GetAttributeValue failed: %lu", rv);
        else if (attribs[1].type == CKA_MODULUS)
            rsa = rsa_from_numbers(&attribs[1], &attribs[2]);
        else
            rsa = rsa_from_certificate(&attribs[2]);
        if (rsa != nullptr && RSA_get0_n(rsa.get()) != nullptr && RSA_get0_e(rsa.get()) != nullptr &&
            pkcs11_rsa_wrap(p, slotidx, &attribs[0], rsa.get()) == 0) {
            struct sshkey *key = sshkey_new(KEY_RSA);
            if (key == nullptr)
                fatal("sshkey_new failed");
            key->rsa = rsa.release();
            key->flags |= SSHKEY_FLAG_EXT;
            keys_append_unique(key, keysp, nkeys);
        }
    }
    if ((rv = f->C_FindObjectsFinal(session)) != CKR_OK)
        error("C_FindObjectsFinal failed: %lu", rv);
    return 0;
}

// Public-key objects first, then certificates.
void pkcs11_fetch_keys(pkcs11_provider *p, CK_ULONG slotidx, struct sshkey ***keysp, int *nkeys)
{
    CK_OBJECT_CLASS pubkey_class = CKO_PUBLIC_KEY;
    CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
    CK_ATTRIBUTE pubkey_filter[] = {{CKA_CLASS, &pubkey_class, sizeof(pubkey_class)}};
    CK_ATTRIBUTE cert_filter[] = {{CKA_CLASS, &cert_class, sizeof(cert_class)}};
    CK_ATTRIBUTE pubkey_attribs[] = {{CKA_ID, nullptr, 0}, {CKA_MODULUS, nullptr, 0}, {CKA_PUBLIC_EXPONENT, nullptr, 0}};
    CK_ATTRIBUTE cert_attribs[] = {{CKA_ID, nullptr, 0}, {CKA_SUBJECT, nullptr, 0}, {CKA_VALUE, nullptr, 0}};
    if (pkcs11_fetch_keys_filter(p, slotidx, pubkey_filter, pubkey_attribs, keysp, nkeys) < 0)
        return;
    pkcs11_fetch_keys_filter(p, slotidx, cert_filter, cert_attribs, keysp, nkeys);
}

void provider_free(pkcs11_provider *p)
{
    free(p->name);
    free(p->slot_ids);
    free(p->slots);
    free(p);
}

} // namespace

int pkcs11_find(pkcs11_provider *p, CK_ULONG slotidx, CK_ATTRIBUTE *attr, CK_ULONG nattr, CK_OBJECT_HANDLE *obj)
{
    CK_FUNCTION_LIST *f = p->functions;
    CK_SESSION_HANDLE session = p->slots[slotidx].session;
    CK_ULONG nfound = 0;
    int ret = -1;
    CK_RV rv = f->C_FindObjectsInit(session, attr, nattr);
    if (rv != CKR_OK) {
        error("C_FindObjectsInit failed (nattr %lu): %lu", nattr, rv);
        return -1;
    }
    if ((rv = f->C_FindObjects(session, obj, 1, &nfound)) != CKR_OK || nfound != 1)
        debug("C_FindObjects failed (nfound %lu nattr %lu): %lu", nfound, nattr, rv);
    else
        ret = 0;
    if ((rv = f->C_FindObjectsFinal(session)) != CKR_OK)
        error("C_FindObjectsFinal failed: %lu", rv);
    return ret;
}

namespace {

// Reads the module's information and its slots, and opens a session on
// each initialised token: the number of keys found (0 on failure).
int load_tokens(pkcs11_provider *p, const char *provider_id, const char *pin, struct sshkey ***keyp)
{
    CK_FUNCTION_LIST *f = p->functions;
    CK_RV rv;
    int nkeys = 0;
    if ((rv = f->C_GetInfo(&p->info)) != CKR_OK) {
        error("C_GetInfo for provider %s failed: %lu", provider_id, rv);
        return 0;
    }
    trim_text_field(p->info.manufacturerID, sizeof(p->info.manufacturerID));
    trim_text_field(p->info.libraryDescription, sizeof(p->info.libraryDescription));
    debug("provider %s: manufacturerID <%s> cryptokiVersion %d.%d libraryDescription <%s> libraryVersion %d.%d",
          provider_id, p->info.manufacturerID, p->info.cryptokiVersion.major, p->info.cryptokiVersion.minor,
          p->info.libraryDescription, p->info.libraryVersion.major, p->info.libraryVersion.minor);
    if ((rv = f->C_GetSlotList(CK_TRUE, nullptr, &p->slot_count)) != CKR_OK) {
        error("C_GetSlotList failed: %lu", rv);
        return 0;
    }
    if (p->slot_count == 0) {
        debug("%s: provider %s returned no slots", "pkcs11_add_provider", provider_id);
        return 0;
    }
    p->slot_ids = static_cast<CK_SLOT_ID *>(xcalloc(p->slot_count, sizeof(CK_SLOT_ID)));
    CK_ULONG count = p->slot_count;
    if ((rv = f->C_GetSlotList(CK_TRUE, p->slot_ids, &count)) != CKR_OK) {
        error("C_GetSlotList for provider %s failed: %lu", provider_id, rv);
        return 0;
    }
    // A module may find fewer slots the second time, never more.
    if (count < p->slot_count)
        p->slot_count = count;
    p->slots = static_cast<pkcs11_slot *>(xcalloc(p->slot_count, sizeof(pkcs11_slot)));
    p->valid = 1;
    for (CK_ULONG i = 0; i < p->slot_count; i++) {
        CK_TOKEN_INFO *token = &p->slots[i].token;
        if ((rv = f->C_GetTokenInfo(p->slot_ids[i], token)) != CKR_OK) {
            error("C_GetTokenInfo for provider %s slot %lu failed: %lu", provider_id, i, rv);
            continue;
        }
        if ((token->flags & CKF_TOKEN_INITIALIZED) == 0) {
            debug2("%s: ignoring uninitialised token in provider %s slot %lu", "pkcs11_add_provider", provider_id, i);
            continue;
        }
        trim_text_field(token->label, sizeof(token->label));
        trim_text_field(token->manufacturerID, sizeof(token->manufacturerID));
        trim_text_field(token->model, sizeof(token->model));
        trim_text_field(token->serialNumber, sizeof(token->serialNumber));
        debug("provider %s slot %lu: label <%s> manufacturerID <%s> model <%s> serial <%s> flags 0x%lx",
              provider_id, i, token->label, token->manufacturerID, token->model, token->serialNumber,
              token->flags);
        if (pkcs11_open_session(p, i, pin) != 0)
            continue;
        pkcs11_fetch_keys(p, i, keyp, &nkeys);
    }
    return nkeys;
}

using module_owner = owner_of<void, dlclose>;
using provider_owner = owner_of<pkcs11_provider, provider_free>;

} // namespace

int pkcs11_add_provider(const char *provider_id, const char *pin, struct sshkey ***keyp)
{
    *keyp = nullptr;
    for (pkcs11_provider *p = pkcs11_providers; p != nullptr; p = p->next) {
        debug("check %p %s", static_cast<void *>(p), p->name);
        if (strcmp(provider_id, p->name) == 0) {
            debug("%s: provider already registered: %s", __func__, provider_id);
            return -1;
        }
    }
    // Until the provider joins the list, a failure frees its record and
    // unloads the module (in that order).
    module_owner module(dlopen(provider_id, RTLD_NOW));
    if (module == nullptr) {
        error("dlopen %s failed: %s", provider_id, dlerror());
        return -1;
    }
    auto getfunctionlist = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module.get(), "C_GetFunctionList"));
    if (getfunctionlist == nullptr) {
        error("dlsym(C_GetFunctionList) failed: %s", dlerror());
        return -1;
    }
    provider_owner p(static_cast<pkcs11_provider *>(xcalloc(1, sizeof(pkcs11_provider))));
    p->name = xstrdup(provider_id);
    p->module = module.get();
    CK_FUNCTION_LIST *f = nullptr;
    CK_RV rv = getfunctionlist(&f);
    if (rv != CKR_OK || f == nullptr) {
        error("C_GetFunctionList for provider %s failed: %lu", provider_id, rv);
        return -1;
    }
    p->functions = f;
    if ((rv = f->C_Initialize(nullptr)) != CKR_OK) {
        error("C_Initialize for provider %s failed: %lu", provider_id, rv);
        return -1;
    }
    int nkeys = load_tokens(p.get(), provider_id, pin, keyp);
    if (nkeys > 0) {
        (void)module.release();
        pkcs11_provider *loaded = p.release();
        provider_list_append(loaded);
        loaded->refcount++; // the list's hold
        return nkeys;
    }
    debug("%s: provider %s returned no keys", __func__, provider_id);
    if ((rv = f->C_Finalize(nullptr)) != CKR_OK)
        error("C_Finalize for provider %s failed: %lu", provider_id, rv);
    return -1;
}

int pkcs11_del_provider(const char *provider_id)
{
    for (pkcs11_provider *p = pkcs11_providers; p != nullptr; p = p->next) {
        debug("check %p %s", static_cast<void *>(p), p->name);
        if (strcmp(provider_id, p->name) == 0) {
            provider_list_remove(p);
            pkcs11_provider_finalize(p);
            pkcs11_provider_unref(p);
            return 0;
        }
    }
    return -1;
}

void pkcs11_provider_finalize(pkcs11_provider *p)
{
    debug("pkcs11_provider_finalize: %p refcount %d valid %d", static_cast<void *>(p), p->refcount, p->valid);
    if (!p->valid)
        return;
    CK_RV rv;
    for (CK_ULONG i = 0; i < p->slot_count; i++) {
        if (p->slots[i].session != 0 && (rv = p->functions->C_CloseSession(p->slots[i].session)) != CKR_OK)
            error("C_CloseSession failed: %lu", rv);
        p->slots[i].session = 0;
    }
    if ((rv = p->functions->C_Finalize(nullptr)) != CKR_OK)
        error("C_Finalize failed: %lu", rv);
    p->valid = 0;
    p->functions = nullptr;
    dlclose(p->module);
    p->module = nullptr;
}

void pkcs11_provider_unref(pkcs11_provider *p)
{
    debug("pkcs11_provider_unref: %p refcount %d", static_cast<void *>(p), p->refcount);
    if (--p->refcount <= 0) {
        if (p->valid)
            error("pkcs11_provider_unref: %p still valid", static_cast<void *>(p));
        provider_free(p);
    }
}
