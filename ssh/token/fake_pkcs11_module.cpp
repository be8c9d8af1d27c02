// A small PKCS#11 module for the unit tests and the fuzz target (not
// installed). One slot holds an initialised token that needs a login, one
// slot an uninitialised token. The token holds:
//   key A (id 01): public-key object, private key with CKA_SIGN, and a
//                  certificate of the same key;
//   key B (no id): public-key object, private key without CKA_SIGN;
//   a certificate with an EC key (id 02).
// PIN "1234" logs in; "already" answers CKR_USER_ALREADY_LOGGED_IN; any
// other PIN is incorrect. Signatures are real PKCS#1 v1.5 ones.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include "ssh/common/owners.h"
#include "ssh/token/fake_pkcs11_keys.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr CK_SLOT_ID token_slot = 7;
constexpr CK_SLOT_ID empty_slot = 9;
constexpr CK_SESSION_HANDLE the_session = 1;

struct fake_object {
    CK_OBJECT_CLASS cls;
    bytes id;
    bytes modulus, exponent; // keys
    bytes subject, value;    // certificates
    bool sign = false;       // private keys
    EVP_PKEY *pkey = nullptr;
};

struct fake_state {
    bool loaded = false;
    std::vector<fake_object> objects;
    bool initialized = false;
    bool session_open = false;
    bool logged_in = false;
    std::vector<size_t> found; // result of the current search
    size_t next_found = 0;
    bool finding = false;
    EVP_PKEY *signer = nullptr;
};

// Made once and never freed: the keys stay reachable until the process ends.
fake_state &state = *new fake_state;

EVP_PKEY *read_key(const char *pem)
{
    bio_owner bio(BIO_new_mem_buf(pem, -1));
    return PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
}

bytes bn_param(EVP_PKEY *k, const char *name)
{
    BIGNUM *raw = nullptr;
    bytes out;
    int got = EVP_PKEY_get_bn_param(k, name, &raw);
    bignum_owner bn(raw);
    if (got) {
        out.resize(static_cast<size_t>(BN_num_bytes(bn.get())));
        BN_bn2bin(bn.get(), out.data());
    }
    return out;
}

void add_cert(const char *pem, bytes id)
{
    bio_owner bio(BIO_new_mem_buf(pem, -1));
    x509_owner x(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (x == nullptr)
        return;
    fake_object o{CKO_CERTIFICATE, std::move(id), {}, {}, {}, {}};
    int len = i2d_X509(x.get(), nullptr);
    o.value.resize(static_cast<size_t>(len));
    unsigned char *p = o.value.data();
    i2d_X509(x.get(), &p);
    const X509_NAME *subject = X509_get_subject_name(x.get());
    len = i2d_X509_NAME(subject, nullptr);
    o.subject.resize(static_cast<size_t>(len));
    p = o.subject.data();
    i2d_X509_NAME(subject, &p);
    state.objects.push_back(std::move(o));
}

void add_key_pair(const char *pem, bytes id, bool sign)
{
    EVP_PKEY *k = read_key(pem);
    if (k == nullptr)
        return;
    fake_object pub{CKO_PUBLIC_KEY, id, bn_param(k, "n"), bn_param(k, "e"), {}, {}};
    fake_object priv{CKO_PRIVATE_KEY, std::move(id), pub.modulus, pub.exponent, {}, {}};
    priv.sign = sign;
    priv.pkey = k;
    state.objects.push_back(std::move(pub));
    state.objects.push_back(std::move(priv));
}

// The objects are made once and kept while the module stays loaded.
void load_objects()
{
    if (state.loaded)
        return;
    state.loaded = true;
    add_key_pair(fake_key_a_pem, {0x01}, true);
    add_cert(fake_cert_a_pem, {0x01});
    add_key_pair(fake_key_b_pem, {}, false);
    add_cert(fake_cert_ec_pem, {0x02});
}

void pad(CK_UTF8CHAR *field, size_t len, const char *text)
{
    memset(field, ' ', len);
    memcpy(field, text, std::min(len, strlen(text)));
}

// The value of an attribute of o, or nullptr if o has no such attribute.
const bytes *attribute_of(const fake_object &o, CK_ATTRIBUTE_TYPE type, bytes &scratch)
{
    switch (type) {
    case CKA_CLASS:
        scratch.assign(reinterpret_cast<const unsigned char *>(&o.cls),
                       reinterpret_cast<const unsigned char *>(&o.cls) + sizeof(o.cls));
        return &scratch;
    case CKA_ID:
        return &o.id;
    case CKA_MODULUS:
    case CKA_PUBLIC_EXPONENT:
        if (o.cls == CKO_CERTIFICATE)
            return nullptr;
        return type == CKA_MODULUS ? &o.modulus : &o.exponent;
    case CKA_SUBJECT:
    case CKA_VALUE:
        if (o.cls != CKO_CERTIFICATE)
            return nullptr;
        return type == CKA_SUBJECT ? &o.subject : &o.value;
    case CKA_SIGN:
        if (o.cls != CKO_PRIVATE_KEY)
            return nullptr;
        scratch.assign(1, o.sign ? CK_TRUE : CK_FALSE);
        return &scratch;
    default:
        return nullptr;
    }
}

bool visible(const fake_object &o)
{
    return o.cls != CKO_PRIVATE_KEY || state.logged_in;
}

bool matches(const fake_object &o, const CK_ATTRIBUTE *t, CK_ULONG n)
{
    for (CK_ULONG i = 0; i < n; i++) {
        bytes scratch;
        const bytes *v = attribute_of(o, t[i].type, scratch);
        if (v == nullptr || v->size() != t[i].ulValueLen ||
            (t[i].ulValueLen > 0 && memcmp(v->data(), t[i].pValue, t[i].ulValueLen) != 0))
            return false;
    }
    return true;
}

CK_RV check_session(CK_SESSION_HANDLE s)
{
    if (!state.initialized)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (s != the_session || !state.session_open)
        return CKR_SESSION_HANDLE_INVALID;
    return CKR_OK;
}

CK_RV fake_initialize(CK_VOID_PTR)
{
    if (state.initialized)
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    load_objects();
    state.initialized = true;
    return CKR_OK;
}

CK_RV fake_finalize(CK_VOID_PTR)
{
    if (!state.initialized)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    state.initialized = state.session_open = state.logged_in = state.finding = false;
    state.signer = nullptr;
    return CKR_OK;
}

CK_RV fake_get_info(CK_INFO_PTR info)
{
    memset(info, 0, sizeof(*info));
    info->cryptokiVersion = {2, 20};
    pad(info->manufacturerID, sizeof(info->manufacturerID), "kit tests");
    pad(info->libraryDescription, sizeof(info->libraryDescription), "fake token module");
    info->libraryVersion = {1, 0};
    return CKR_OK;
}

CK_RV fake_get_slot_list(CK_BBOOL, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count)
{
    if (!state.initialized)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (slots != nullptr) {
        if (*count < 2) {
            *count = 2;
            return CKR_BUFFER_TOO_SMALL;
        }
        slots[0] = empty_slot;
        slots[1] = token_slot;
    }
    *count = 2;
    return CKR_OK;
}

CK_RV fake_get_token_info(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info)
{
    if (slot != token_slot && slot != empty_slot)
        return CKR_SLOT_ID_INVALID;
    memset(info, 0, sizeof(*info));
    pad(info->label, sizeof(info->label), slot == token_slot ? "fake token" : "");
    pad(info->manufacturerID, sizeof(info->manufacturerID), "kit tests");
    pad(info->model, sizeof(info->model), "fake");
    pad(info->serialNumber, sizeof(info->serialNumber), "0007");
    info->flags = slot == token_slot ? (CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED) : 0;
    return CKR_OK;
}

CK_RV fake_open_session(CK_SLOT_ID slot, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session)
{
    if (!state.initialized)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (slot != token_slot)
        return CKR_TOKEN_NOT_PRESENT;
    state.session_open = true;
    *session = the_session;
    return CKR_OK;
}

CK_RV fake_close_session(CK_SESSION_HANDLE s)
{
    CK_RV rv = check_session(s);
    if (rv == CKR_OK)
        state.session_open = state.logged_in = state.finding = false;
    return rv;
}

CK_RV fake_login(CK_SESSION_HANDLE s, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG len)
{
    CK_RV rv = check_session(s);
    if (rv != CKR_OK)
        return rv;
    if (user != CKU_USER)
        return CKR_ARGUMENTS_BAD;
    std::string given(reinterpret_cast<const char *>(pin), len);
    if (given == "already") {
        state.logged_in = true;
        return CKR_USER_ALREADY_LOGGED_IN;
    }
    if (given != "1234")
        return CKR_PIN_INCORRECT;
    state.logged_in = true;
    return CKR_OK;
}

CK_RV fake_get_attribute_value(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_PTR t, CK_ULONG n)
{
    CK_RV rv = check_session(s);
    if (rv != CKR_OK)
        return rv;
    if (obj == 0 || obj > state.objects.size() || !visible(state.objects[obj - 1]))
        return CKR_OBJECT_HANDLE_INVALID;
    const fake_object &o = state.objects[obj - 1];
    for (CK_ULONG i = 0; i < n; i++) {
        bytes scratch;
        const bytes *v = attribute_of(o, t[i].type, scratch);
        if (v == nullptr) {
            t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (t[i].pValue == nullptr) {
            t[i].ulValueLen = v->size();
        } else if (t[i].ulValueLen < v->size()) {
            t[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            memcpy(t[i].pValue, v->data(), v->size());
            t[i].ulValueLen = v->size();
        }
    }
    return rv;
}

CK_RV fake_find_objects_init(CK_SESSION_HANDLE s, CK_ATTRIBUTE_PTR t, CK_ULONG n)
{
    CK_RV rv = check_session(s);
    if (rv != CKR_OK)
        return rv;
    if (state.finding)
        return CKR_OPERATION_ACTIVE;
    state.found.clear();
    state.next_found = 0;
    for (size_t i = 0; i < state.objects.size(); i++)
        if (visible(state.objects[i]) && matches(state.objects[i], t, n))
            state.found.push_back(i + 1);
    state.finding = true;
    return CKR_OK;
}

CK_RV fake_find_objects(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE_PTR objs, CK_ULONG max, CK_ULONG_PTR count)
{
    CK_RV rv = check_session(s);
    if (rv != CKR_OK)
        return rv;
    if (!state.finding)
        return CKR_OPERATION_NOT_INITIALIZED;
    *count = 0;
    while (*count < max && state.next_found < state.found.size())
        objs[(*count)++] = state.found[state.next_found++];
    return CKR_OK;
}

CK_RV fake_find_objects_final(CK_SESSION_HANDLE s)
{
    CK_RV rv = check_session(s);
    if (rv != CKR_OK)
        return rv;
    if (!state.finding)
        return CKR_OPERATION_NOT_INITIALIZED;
    state.finding = false;
    return CKR_OK;
}

CK_RV fake_sign_init(CK_SESSION_HANDLE s, CK_MECHANISM_PTR mech, CK_OBJECT_HANDLE key)
{
    CK_RV rv = check_session(s);
    if (rv != CKR_OK)
        return rv;
    if (mech == nullptr || mech->mechanism != CKM_RSA_PKCS)
        return CKR_MECHANISM_INVALID;
    if (key == 0 || key > state.objects.size() || state.objects[key - 1].cls != CKO_PRIVATE_KEY ||
        !visible(state.objects[key - 1]))
        return CKR_KEY_HANDLE_INVALID;
    state.signer = state.objects[key - 1].pkey;
    return CKR_OK;
}

CK_RV fake_sign(CK_SESSION_HANDLE s, CK_BYTE_PTR data, CK_ULONG len, CK_BYTE_PTR sig, CK_ULONG_PTR sig_len)
{
    CK_RV rv = check_session(s);
    if (rv != CKR_OK)
        return rv;
    if (state.signer == nullptr)
        return CKR_OPERATION_NOT_INITIALIZED;
    evp_pkey_ctx_owner ctx(EVP_PKEY_CTX_new(state.signer, nullptr));
    size_t out = *sig_len;
    rv = CKR_FUNCTION_FAILED;
    if (ctx != nullptr && EVP_PKEY_sign_init(ctx.get()) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
        EVP_PKEY_sign(ctx.get(), sig, &out, data, len) > 0) {
        *sig_len = out;
        rv = CKR_OK;
    }
    state.signer = nullptr;
    return rv;
}

CK_RV fake_get_function_list(CK_FUNCTION_LIST_PTR_PTR list);

CK_FUNCTION_LIST make_function_list()
{
    CK_FUNCTION_LIST f{};
    f.version = {2, 20};
    f.C_Initialize = fake_initialize;
    f.C_Finalize = fake_finalize;
    f.C_GetInfo = fake_get_info;
    f.C_GetFunctionList = fake_get_function_list;
    f.C_GetSlotList = fake_get_slot_list;
    f.C_GetTokenInfo = fake_get_token_info;
    f.C_OpenSession = fake_open_session;
    f.C_CloseSession = fake_close_session;
    f.C_Login = fake_login;
    f.C_GetAttributeValue = fake_get_attribute_value;
    f.C_FindObjectsInit = fake_find_objects_init;
    f.C_FindObjects = fake_find_objects;
    f.C_FindObjectsFinal = fake_find_objects_final;
    f.C_SignInit = fake_sign_init;
    f.C_Sign = fake_sign;
    return f;
}

CK_FUNCTION_LIST function_list = make_function_list();

CK_RV fake_get_function_list(CK_FUNCTION_LIST_PTR_PTR list)
{
    *list = &function_list;
    return CKR_OK;
}

} // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    return fake_get_function_list(list);
}
