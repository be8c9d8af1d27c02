// Message processing of tokenagent over any bytes from standard input,
// with the fake provider module loaded (provider name
// FAKE_PKCS11_MODULE_NAME, PIN "1234"), so that removes and signatures
// reach a real provider. The helper's exits (a message over the length
// limit) end the input instead of the process. Requests whose fields do
// not parse are fatal, and the support library allows one fatal error per
// process: the input is cut before such a request (the unit tests cover
// those exits).
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "ssh/common/log.h"
#include "ssh/common/owners.h"
#include "ssh/common/sshbuf.h"
#include "ssh/token/pkcs11_provider.h"
#include "ssh/token/request_handlers.h"

namespace {

struct helper_exit {
    int status;
};

token_agent st;

void quiet(int, const char *, void *) {}

// Loads the fake provider through an add request, as the agent would.
void add_fake_provider()
{
    sshbuf_owner body(sshbuf_new());
    sshbuf_put_u8(body.get(), SSH_AGENTC_ADD_SMARTCARD_KEY);
    sshbuf_put_cstring(body.get(), FAKE_PKCS11_MODULE_NAME);
    sshbuf_put_cstring(body.get(), "1234");
    sshbuf_put_stringb(st.iqueue, body.get());
    body.reset();
    process(&st);
    sshbuf_reset(st.iqueue);
    sshbuf_reset(st.oqueue);
}

// True if the handler of this message (type byte and body) can read its
// fields.
bool fields_parse(const uint8_t *msg, size_t len)
{
    if (len < 1)
        return false;
    sshbuf_owner owned(sshbuf_from(msg + 1, len - 1));
    struct sshbuf *b = owned.get();
    int r = 0;
    switch (msg[0]) {
    case SSH_AGENTC_ADD_SMARTCARD_KEY:
    case SSH_AGENTC_REMOVE_SMARTCARD_KEY:
        for (int i = 0; i < 2 && r == 0; i++)
            r = sshbuf_get_cstring(b, nullptr, nullptr);
        break;
    case SSH_AGENTC_SIGN_REQUEST:
        if ((r = sshbuf_get_string_direct(b, nullptr, nullptr)) == 0 &&
            (r = sshbuf_get_string_direct(b, nullptr, nullptr)) == 0)
            r = sshbuf_get_u32(b, nullptr);
        break;
    default:
        break;
    }
    return r == 0;
}

// Length of the input up to the first request that would be fatal.
size_t servable_prefix(const uint8_t *data, size_t size)
{
    size_t off = 0;
    while (size - off >= 5) {
        uint32_t len = get_u32(data + off);
        if (len > MAX_MSG_LENGTH || size - off - 4 < len)
            break; // the helper stops or waits here
        if (!fields_parse(data + off + 4, len))
            return off;
        off += 4 + static_cast<size_t>(len);
    }
    return size;
}

void reset()
{
    key_list_clear(&st);
    while (pkcs11_providers != nullptr)
        pkcs11_del_provider(pkcs11_providers->name);
    sshbuf_reset(st.iqueue);
    sshbuf_reset(st.oqueue);
}

} // namespace

// The helper's own exit, made catchable.
void cleanup_exit(int status)
{
    throw helper_exit{status};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        ready = true;
        // Kept open so the module's objects are made once.
        if (dlopen(FAKE_PKCS11_MODULE_NAME, RTLD_NOW) == nullptr)
            abort();
        log_init("tokenagent_fuzz", SYSLOG_LEVEL_DEBUG3, SYSLOG_FACILITY_USER, 0);
        log_set_handler(quiet, nullptr);
        pkcs11_init(0);
        st.iqueue = sshbuf_new();
        st.oqueue = sshbuf_new();
    }
    // A path names a module to load: only the fake one may be loaded here.
    if (size > 0 && memchr(data, '/', size) != nullptr)
        return 0;
    size = servable_prefix(data, size);
    add_fake_provider();
    try {
        size_t off = 0;
        // Input arrives in pieces, as from a pipe.
        while (off < size) {
            size_t chunk = std::min<size_t>(size - off, 1 + data[off] % 64 * 97);
            sshbuf_put(st.iqueue, data + off, chunk);
            off += chunk;
            while (process(&st))
                sshbuf_reset(st.oqueue);
        }
    } catch (const helper_exit &) {
    }
    reset();
    return 0;
}
