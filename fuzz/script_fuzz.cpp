// A script file as DO loads it: encoding, lines, labels, blocks and subroutines. Loading runs
// nothing; the frame is dropped with the reset.
#include "fuzz/fuzztarget.h"
#include "host/error.h"
#include "script/loader.h"
#include "testing/fixture.h"

QVX_FUZZ_TARGET(script) {
    QVX_TestResetAll();
    const std::string path =
        QVX_FuzzWriteFile("fuzz.kph", std::string_view(reinterpret_cast<const char *>(data), size));
    try {
        KEL_LoadScriptFile("DO", path.c_str(), "", false, nullptr, false, 0);
    } catch (const HostErrorUnwind &) {
    }
    QVX_TestResetAll();
}
