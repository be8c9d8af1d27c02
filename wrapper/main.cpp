#include "wrapper/connfilterd_main.h"

int main(int argc, char **argv)
{
    return connfilterd_main(argc, argv);
}
