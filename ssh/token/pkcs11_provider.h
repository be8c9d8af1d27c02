// Token providers: PKCS#11 modules loaded by path, the sessions on their
// tokens and the RSA keys found there. Keys handed out are library keys
// whose private operation is done by the token (see pkcs11_rsa.h).
#pragma once

#include <p11-kit/pkcs11.h>

struct sshkey;

// One slot with a token present.
struct pkcs11_slot {
    CK_TOKEN_INFO token;         // C_GetTokenInfo, text fields trimmed
    CK_SESSION_HANDLE session;   // open session, 0 if none
    int logged_in;               // 1 after a successful login
};

// One loaded module.
struct pkcs11_provider {
    char *name;                  // module path given by the caller; the identity
    void *module;                // dlopen handle
    CK_FUNCTION_LIST *functions; // the module's function list
    CK_INFO info;                // C_GetInfo, text fields trimmed
    CK_ULONG slot_count;         // slots with a token present
    CK_SLOT_ID *slot_ids;        // slot_count identifiers
    pkcs11_slot *slots;          // one record per identifier
    int valid;                   // 1 while the module is initialised
    int refcount;                // list membership + one per key alive
    pkcs11_provider *next;       // next in pkcs11_providers
};

// Loaded providers in order of loading.
extern pkcs11_provider *pkcs11_providers;
// Whether a signature may prompt for a PIN (never in the token helper).
extern int pkcs11_interactive;

// Stores the mode and starts with no providers; returns 0.
int pkcs11_init(int interactive);
// Loads the module at provider_id, opens a session on each initialised
// token (logging in with pin when the token wants it) and collects its RSA
// keys. Returns the number of keys (at least 1) with a new array of new keys
// in *keyp (both owned by the caller), or -1 with nothing left loaded.
int pkcs11_add_provider(const char *provider_id, const char *pin, struct sshkey ***keyp);
// Unloads the provider of that name: 0, or -1 if none is loaded.
int pkcs11_del_provider(const char *provider_id);
// Closes the sessions, finalises the module and unloads it (if still valid).
void pkcs11_provider_finalize(pkcs11_provider *p);
// Drops one reference; the last one frees the record.
void pkcs11_provider_unref(pkcs11_provider *p);

// Finds the first object matching the template in the slot's session:
// 0 with its handle in *obj, or -1.
int pkcs11_find(pkcs11_provider *p, CK_ULONG slotidx, CK_ATTRIBUTE *attr, CK_ULONG nattr, CK_OBJECT_HANDLE *obj);
