// The DWARF line-program reader on any .debug_line contents: the first byte picks the byte order
// and the options, the rest is the section (and, so that string offsets land somewhere, also its
// .debug_line_str). Every unit must move the reader forward, and nothing may be read outside.
#include "fuzz/fuzztarget.h"
#include "sym/db/store.h"
#include "sym/load/dwarf/dwline.h"
#include "sym/load/loaderror.h"

QVX_FUZZ_TARGET(dwarf_line) {
    if (size < 1)
        return;
    const std::uint8_t flags = data[0];
    DwarfLineOptions &options = DWARF_LineOptions();
    options = DwarfLineOptions{};
    options.includeLines = flags & 2;
    options.columns = flags & 4;
    options.bugfix8 = flags & 8;
    options.bugfix2 = flags & 16;
    options.forceLines = flags & 32;
    DwarfLineSection section;
    section.data = data + 1;
    section.size = static_cast<std::uint32_t>(size - 1);
    section.bigEndian = flags & 1;
    section.lineStr = section.data;
    section.lineStrSize = section.size;
    SymLoadContext *context = SYM_NewLoadContext(true);
    LOAD_RunWithRecovery([&] {
        SymModuleRecord t{};
        t.head.start = 0x1000;
        SymModuleRecord *module = SYM_NewModule(&t, "main.c", 6);
        for (std::uint32_t offset = 0; offset < section.size;) {
            const DwarfLineResult r = DWARF_ReadLineProgram(
                section, offset, DwarfLineUnit{module, nullptr, offset, "/src", "main.c"});
            if (r.next <= offset || r.next > section.size)
                __builtin_trap();
            offset = r.next;
        }
    });
    SYM_DestroyLoadContext(context);
    DWARF_ResetLineReader();
    options = DwarfLineOptions{};
}
