// Any request body, version and procedure through loginlistd's dispatch.
#include "rpc/common/memory_transport.h"
#include "rpc/loginlistd/loginlistd_service.h"
#include "rpc_proto/rusers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    memory_call c{RUSERSPROG, data[0] % 4u, data[1] % 5u, AUTH_NONE,
                  std::vector<uint8_t>(data + 2, data + size)};
    memory_dispatch(loginlistd_dispatch, c);
    return 0;
}
