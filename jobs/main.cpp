// spoolexec: runs the due deferred jobs of the spool, one pass per start.
#include "jobs/spoolexec_main.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak checker cannot inspect a process that has switched its effective
// ids (it is no longer dumpable), so a sanitizer build checks everything else.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char **argv)
{
    return spoolexec_main(argc, argv);
}
