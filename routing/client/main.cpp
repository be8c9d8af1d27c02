// tarnctl: command-line client of the routing daemon's control socket.
#include <new>

#include "routing/client/failure.h"
#include "routing/client/session.h"

int main(int argc, char **argv)
{
    try {
        tarnctl::run_client(argc, argv);
    } catch (const std::bad_alloc &) {
        tarnctl::fail("Out of memory");
    }
}
