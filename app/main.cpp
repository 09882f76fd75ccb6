#include "app/subsystem.h"
#include "host/startup.h"

int main(int argc, char **argv) {
    APP_RegisterSubsystems();
    return HOST_Main(argc, argv);
}
