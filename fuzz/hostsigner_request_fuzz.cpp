// Fuzzes the checks of the data the signer is asked to sign.
#include <cstdint>

#include "ssh/common/log.h"
#include "ssh/common/owners.h"
#include "ssh/sign/sign_request_check.h"

namespace {

void quiet(int, const char *, void *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static struct passwd pw;
    static bool initialised;
    if (!initialised) {
        log_set_handler(quiet, nullptr);
        pw.pw_name = const_cast<char *>("alice");
        initialised = true;
    }
    struct sshkey *key = nullptr;
    int buferr = 0;
    check_request(&pw, "localhost", &key, data, size, &buferr);
    sshkey_owner owned(key);  // set only when the request passed
    return 0;
}
