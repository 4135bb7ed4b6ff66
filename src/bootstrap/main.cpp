/*
 * Leaves the whole run, and its exit status, to runBootstrap.
 */
#include "bootstrap/bootstrap.h"

int main()
{
    return runBootstrap();
}
