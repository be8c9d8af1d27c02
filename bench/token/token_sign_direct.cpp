// Baseline: signatures per second made by calling a token's C_SignInit and
// C_Sign directly in a loop, with the key found once.
//
//   token_sign_direct <module> <token label> <pin> <key id hex> <seconds> <max count>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace {

int die(const char *what, CK_RV rv)
{
    fprintf(stderr, "token_sign_direct: %s: %lu\n", what, rv);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: token_sign_direct <module> <label> <pin> <id-hex> <seconds> <max count>\n");
        return 2;
    }
    const char *label = argv[2], *pin = argv[3];
    double seconds = atof(argv[5]);
    long max_count = atol(argv[6]);
    std::vector<unsigned char> id;
    for (size_t i = 0; argv[4][i] && argv[4][i + 1]; i += 2)
        id.push_back(static_cast<unsigned char>(std::stoi(std::string(argv[4] + i, 2), nullptr, 16)));

    void *h = dlopen(argv[1], RTLD_NOW);
    if (h == nullptr)
        return die(dlerror(), 0);
    auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(h, "C_GetFunctionList"));
    CK_FUNCTION_LIST *f = nullptr;
    CK_RV rv;
    if (get == nullptr || get(&f) != CKR_OK)
        return die("C_GetFunctionList", 0);
    if ((rv = f->C_Initialize(nullptr)) != CKR_OK)
        return die("C_Initialize", rv);
    CK_SLOT_ID slots[16];
    CK_ULONG nslots = 16;
    if ((rv = f->C_GetSlotList(CK_TRUE, slots, &nslots)) != CKR_OK)
        return die("C_GetSlotList", rv);
    CK_SESSION_HANDLE s = 0;
    for (CK_ULONG i = 0; i < nslots && s == 0; i++) {
        CK_TOKEN_INFO ti;
        if (f->C_GetTokenInfo(slots[i], &ti) != CKR_OK)
            continue;
        std::string tl(reinterpret_cast<char *>(ti.label), sizeof(ti.label));
        tl.erase(tl.find_last_not_of(' ') + 1);
        if (tl == label && (rv = f->C_OpenSession(slots[i], CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr,
                                                  &s)) != CKR_OK)
            return die("C_OpenSession", rv);
    }
    if (s == 0)
        return die("no token with that label", 0);
    if ((rv = f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(pin)), strlen(pin))) !=
        CKR_OK)
        return die("C_Login", rv);
    CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof(cls)}, {CKA_ID, id.data(), id.size()}};
    CK_OBJECT_HANDLE key;
    CK_ULONG n = 0;
    if ((rv = f->C_FindObjectsInit(s, t, 2)) != CKR_OK || (rv = f->C_FindObjects(s, &key, 1, &n)) != CKR_OK ||
        n != 1)
        return die("private key not found", rv);
    f->C_FindObjectsFinal(s);

    // A SHA-256 DigestInfo, as the agent sends it.
    unsigned char data[51] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                              0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    unsigned char sig[2048];
    CK_MECHANISM mech = {CKM_RSA_PKCS, nullptr, 0};
    auto start = std::chrono::steady_clock::now();
    long count = 0;
    double elapsed = 0;
    while (count < max_count && elapsed < seconds) {
        data[50] = static_cast<unsigned char>(count);
        CK_ULONG slen = sizeof(sig);
        if ((rv = f->C_SignInit(s, &mech, key)) != CKR_OK)
            return die("C_SignInit", rv);
        if ((rv = f->C_Sign(s, data, sizeof(data), sig, &slen)) != CKR_OK)
            return die("C_Sign", rv);
        count++;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    printf("%.1f\n", count / elapsed);
    f->C_CloseSession(s);
    f->C_Finalize(nullptr);
    return 0;
}
