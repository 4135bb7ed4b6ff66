#include "app/bootstrap.h"

int main()
{
    return runBootstrap();
}
