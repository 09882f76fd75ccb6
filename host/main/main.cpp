#include "host/startup.h"

int main(int argc, char **argv) {
    return HOST_Main(argc, argv);
}
