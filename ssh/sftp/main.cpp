// filegate: the SFTP file-transfer server, run by the SSH server as the
// subsystem of an authenticated session.
#include "ssh/sftp/filegate_main.h"

int main(int argc, char **argv)
{
    return filegate_main(argc, argv);
}
