// tokenagent: performs RSA key operations on PKCS#11 tokens for the SSH agent.
#include <unistd.h>

#include "ssh/common/log.h"
#include "ssh/token/tokenagent_main.h"

// Every exit, fatal errors included, ends the process at once: token
// sessions are not closed and providers are not finalised.
void cleanup_exit(int status)
{
    _exit(status);
}

int main(int argc, char **argv)
{
    return tokenagent_main(argc, argv);
}
