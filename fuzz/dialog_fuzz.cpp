// A script dialog description read from its file by DIALOG.ReProgram, which builds the dialog
// without showing it or running any of its commands.
#include "cmd/execute.h"
#include "fuzz/fuzztarget.h"
#include "testing/fixture.h"

QVX_FUZZ_TARGET(dialog) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // Positions, sizes and conditions are expressions.
    if (!QVX_FuzzExpressionIsHarmless(text))
        return;
    QVX_TestResetAll();
    const std::string path = QVX_FuzzWriteFile("fuzz.dlg", text);
    CBF_ExecuteCommandLine(("DIALOG.ReProgram \"" + path + "\"").c_str());
    QVX_TestResetAll();
}
