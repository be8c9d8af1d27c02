// loginlistd: logged-in users over the rusers protocol.
#include "rpc/loginlistd/loginlistd_service.h"

int main()
{
    rpc_service_start(loginlistd_daemon);
    rpc_service_run(loginlistd_daemon);
}
