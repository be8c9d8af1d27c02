#include "wrapper/connection_wrapper.h"

int main(int argc, char **argv)
{
    return run_connection_wrapper(argc, argv);
}
