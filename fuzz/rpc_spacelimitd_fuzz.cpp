// Any request body, credential flavour and procedure through spacelimitd's
// dispatch (over the fixture quota layer, with no quota handles open).
#include "rpc/common/memory_transport.h"
#include "rpc/spacelimitd/quota_service.h"
#include "rpc_proto/rquota.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    memory_call c{RQUOTAPROG, 1u + data[0] % 2u, data[1] % 4u,
                  (data[0] & 0x80) ? AUTH_NONE : AUTH_UNIX,
                  std::vector<uint8_t>(data + 2, data + size)};
    memory_dispatch(spacelimitd_dispatch, c);
    return 0;
}
