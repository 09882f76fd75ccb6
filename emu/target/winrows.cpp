#include "emu/target/winrows.h"

#include "win/output/cells.h"
#include "win/output/format.h"
#include "win/output/sink.h"

void EMU_PutWindowLine(int line, const std::string &text, std::uint32_t attribute) {
    WinSinkState &sink = WIN_Sink();
    sink.ops->SetCursor(0, line);
    sink.attribute = WIN_MakeAttribute(attribute);
    sink.ops->PutString(text.c_str());
    WIN_BlankToLineEnd(' ', attribute);
}
