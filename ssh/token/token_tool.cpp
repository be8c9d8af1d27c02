// Token set-up steps for the end-to-end tests that the command-line tools
// do not offer.
//
//   token_tool nosign <module> <label> <pin> <id-hex>
//       clears CKA_SIGN on the private key with that CKA_ID on the token
//       with that label
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace {

int fail(const char *what, CK_RV rv)
{
    fprintf(stderr, "token_tool: %s: %lu\n", what, rv);
    return 1;
}

std::vector<unsigned char> from_hex(const char *hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

int nosign(const char *module, const char *label, const char *pin, const char *id_hex)
{
    void *h = dlopen(module, RTLD_NOW);
    if (h == nullptr) {
        fprintf(stderr, "token_tool: dlopen: %s\n", dlerror());
        return 1;
    }
    auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(h, "C_GetFunctionList"));
    CK_FUNCTION_LIST *f = nullptr;
    CK_RV rv;
    if (get == nullptr || (rv = get(&f)) != CKR_OK)
        return fail("C_GetFunctionList", 0);
    if ((rv = f->C_Initialize(nullptr)) != CKR_OK)
        return fail("C_Initialize", rv);
    CK_SLOT_ID slots[16];
    CK_ULONG nslots = 16;
    if ((rv = f->C_GetSlotList(CK_TRUE, slots, &nslots)) != CKR_OK)
        return fail("C_GetSlotList", rv);
    for (CK_ULONG i = 0; i < nslots; i++) {
        CK_TOKEN_INFO ti;
        if (f->C_GetTokenInfo(slots[i], &ti) != CKR_OK)
            continue;
        std::string tl(reinterpret_cast<char *>(ti.label), sizeof(ti.label));
        tl.erase(tl.find_last_not_of(' ') + 1);
        if (tl != label)
            continue;
        CK_SESSION_HANDLE s;
        if ((rv = f->C_OpenSession(slots[i], CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr, &s)) != CKR_OK)
            return fail("C_OpenSession", rv);
        if ((rv = f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char *>(pin)),
                             strlen(pin))) != CKR_OK)
            return fail("C_Login", rv);
        std::vector<unsigned char> id = from_hex(id_hex);
        CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
        CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof(cls)}, {CKA_ID, id.data(), id.size()}};
        CK_OBJECT_HANDLE obj;
        CK_ULONG n = 0;
        if ((rv = f->C_FindObjectsInit(s, t, 2)) != CKR_OK || (rv = f->C_FindObjects(s, &obj, 1, &n)) != CKR_OK)
            return fail("C_FindObjects", rv);
        f->C_FindObjectsFinal(s);
        if (n != 1)
            return fail("no such private key", 0);
        CK_BBOOL no = CK_FALSE;
        CK_ATTRIBUTE set[] = {{CKA_SIGN, &no, sizeof(no)}};
        if ((rv = f->C_SetAttributeValue(s, obj, set, 1)) != CKR_OK)
            return fail("C_SetAttributeValue", rv);
        f->C_CloseSession(s);
        f->C_Finalize(nullptr);
        return 0;
    }
    return fail("no token with that label", 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && strcmp(argv[1], "nosign") == 0)
        return nosign(argv[2], argv[3], argv[4], argv[5]);
    fprintf(stderr, "usage: token_tool nosign <module> <label> <pin> <id-hex>\n");
    return 2;
}
