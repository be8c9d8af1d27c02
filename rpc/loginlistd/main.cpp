// loginlistd: logged-in users over the rusers protocol.
#include "rpc/loginlistd/loginlistd_main.h"

int main(int argc, char **argv)
{
    return loginlistd_main(argc, argv);
}
