// spacelimitd: disk quotas over the rquota protocol.
#include "rpc/spacelimitd/quota_service.h"

int main()
{
    rpc_service_start(spacelimitd_daemon);
    open_quota_files();
    rpc_service_run(spacelimitd_daemon);
}
