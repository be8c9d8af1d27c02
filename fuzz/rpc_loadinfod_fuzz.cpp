// Any request body, version and procedure through loadinfod's dispatch.
#include "rpc/common/memory_transport.h"
#include "rpc/loadinfod/loadinfod_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    memory_call c{RSTATPROG, data[0] % 5u, data[1] % 4u, AUTH_NONE,
                  std::vector<uint8_t>(data + 2, data + size)};
    memory_dispatch(loadinfod_dispatch, c);
    return 0;
}
