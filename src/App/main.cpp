#include <cstdio>

int main()
{
    std::puts("Zorvan: the application is still being assembled.");
    return 0;
}
