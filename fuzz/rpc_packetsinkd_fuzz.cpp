// Any request body, version and procedure through packetsinkd's dispatch.
#include "rpc/common/memory_transport.h"
#include "rpc/packetsinkd/spray_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    memory_call c{SPRAYPROG, data[0] % 3u, data[1] % 5u, AUTH_NONE,
                  std::vector<uint8_t>(data + 2, data + size)};
    memory_dispatch(packetsinkd_dispatch, c);
    return 0;
}
