// Screen-driver libraries that only the end-to-end tests load, each broken in one way the host must
// report: QVX_TEST_DRIVER_MODE 1 stores a table of another interface version and reports the
// mismatch, 2 reports the mismatch without storing a table, 3 exports no entry point.
#include "host/hostif.h"

#if QVX_TEST_DRIVER_MODE != 3
namespace {
HostScreenDriverTable g_table{};
}

extern "C" __attribute__((visibility("default"))) int hostscreen_main(HostScreenInterface *host, void *,
                                                                      void *, int, HostArgumentRecord *) {
#if QVX_TEST_DRIVER_MODE == 1
    g_table.slot[SCR_Version] = 10072;
    *reinterpret_cast<HostScreenDriverTable **>(host->slot[HIF_DriverTableAddress]) = &g_table;
#else
    (void)host;
    (void)g_table;
#endif
    return HOST_SCREEN_VERSION_MISMATCH;
}
#else
extern "C" __attribute__((visibility("default"))) int hostscreen_start() {
    return 0;
}
#endif
