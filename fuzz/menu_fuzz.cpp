// A menu file: menus, pop-ups, tool bars, button bars, directives and embedded blocks. Compiling
// runs none of the commands it holds.
#include "cmd/execute.h"
#include "fuzz/fuzztarget.h"
#include "host/error.h"
#include "testing/fixture.h"
#include "win/menu/compile.h"

QVX_FUZZ_TARGET(menu) {
    const std::string text = QVX_FuzzText(data, size);
    // Conditions (ENABLE, CHECK) are expressions.
    if (!QVX_FuzzExpressionIsHarmless(text))
        return;
    QVX_TestResetAll();
    CBF_SetScanPosition(text.c_str());
    try {
        MENU_Compile("fuzz.men", false, nullptr);
    } catch (const HostErrorUnwind &) {
    }
    QVX_TestResetAll();
}
