// Symbol and section paths, which users type: the input is split and resolved over a small loaded
// program (two modules, a function with locals and a block, lines, sections). Whatever the text,
// the answers stay consistent: a failure always names its message and an offset inside the path,
// a success leaves no message, the range list keeps its bound.
#include <cstring>
#include <string>

#include "fuzz/fuzztarget.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/gentables.h"
#include "sym/db/store.h"
#include "sym/db/sympath.h"
#include "sym/db/symresolve.h"

namespace {

SymbolRecord *Function(SymModuleRecord *module, const char *name, std::uint32_t start, SymSourceFile *file) {
    SymbolRecord t{};
    t.kind = SYM_KIND_FUNCTION;
    t.start = start;
    t.end = start + 0xFF;
    t.attributes = 0x01;
    t.scope = &module->head;
    t.sourceFile = file;
    t.firstLine = 3;
    return &SYM_NewFunctionNamed(&t, name, std::strlen(name))->head;
}

SymbolRecord *Local(SymbolRecord *scope, std::uint16_t kind, const char *name, std::uint16_t attributes) {
    SymbolRecord t{};
    t.kind = kind;
    t.scope = scope;
    t.attributes = attributes;
    t.access = 27;
    t.start = 8;
    t.validityStart = 0x1000;
    t.validityEnd = 0x1080;
    return SYM_NewLocalNamed(&t, name, std::strlen(name));
}

void LoadProgram() {
    QVX_ResetAll();
    SymLoadContext *context = SYM_NewLoadContext(false);
    SYM_SetProgramName(context, "prog", 4);
    SymSourceFile *file = SYM_NewSourceFile("/src/main.c", 11);
    SymModuleRecord templ{};
    templ.head.kind = SYM_KIND_MODULE;
    templ.head.scope = &context->head;
    templ.head.start = 0x1000;
    templ.head.end = 0x1FFF;
    templ.primarySource = file;
    SymModuleRecord *main = SYM_NewModule(&templ, "main", 4);
    templ.head.start = 0x2000;
    templ.head.end = 0x2FFF;
    SymModuleRecord *util = SYM_NewModule(&templ, "util", 4);
    SymbolRecord *f = Function(main, "main", 0x1000, file);
    Function(util, "main", 0x2000, nullptr);
    Function(util, "helper", 0x2100, nullptr);
    SymbolRecord *scope = Local(f, SYM_KIND_SCOPE, "", 0);
    f->locals = scope;
    Local(scope, SYM_KIND_DATA, "i", 0x24);
    Local(scope, SYM_KIND_DATA, "i", 0x24);
    SymbolRecord *block = Local(scope, 0x41, "", 0);
    Local(block, SYM_KIND_DATA, "j", 0x44);
    for (int line = 1; line < 8; ++line) {
        SymLineRecord l{};
        l.start = 0x1000 + 0x10u * static_cast<std::uint32_t>(line);
        l.end = l.start - 1;
        l.line = line;
        l.sourceFile = file;
        l.module = main;
        SYM_AddLineRecord(&l);
    }
    for (std::uint32_t i = 0; i < 40; ++i) {
        SymSectionRecord s{};
        s.head.start = 0x10000 + i * 0x1000;
        s.head.end = s.head.start + (i % 3 == 0 ? 0xFFF : 0x7FF);
        s.head.kind = 0x23;
        SYM_AddSection(&s, i < 20 ? ".data" : ".text", 5, 0);
    }
    SYM_SortLoadedSymbols(context, 0);
    SymGenerateTables();
}

void CheckError(std::size_t length) {
    const SymPathError &e = SYM_LastPathError();
    if (!e.id || std::strncmp(e.id, "##", 2) != 0 || e.offset < 0 ||
        static_cast<std::size_t>(e.offset) > length)
        __builtin_trap();
}

} // namespace

QVX_FUZZ_TARGET(sym_path) {
    // Loaded again when another target reset the database.
    if (!SYM_FindProgramByName("prog", 255))
        LoadProgram();
    const std::string text = QVX_FuzzText(data, size);
    static SymPathComponents components;
    const int count = SYM_ParseSymbolPath(text.c_str(), &components);
    if (count < -1 || count == 0 || count > SYM_PATH_COMPONENTS)
        __builtin_trap();
    if (count < 0)
        CheckError(text.size());
    for (const auto &component : components.text)
        if (std::strlen(component) >= SYM_PATH_COMPONENT_SIZE)
            __builtin_trap();
    const ParAddress scope{0x1040, 0, 0};
    for (const ParAddress *at : {static_cast<const ParAddress *>(nullptr), &scope}) {
        int choose = -1;
        SymbolRecord *found = SYM_ResolveSymbolPath(text.c_str(), at, 1, 0, 0, 0, nullptr, &choose);
        if (found ? *SYM_LastPathError().id != 0 : false)
            __builtin_trap();
        if (!found)
            CheckError(text.size());
        if (choose != 0 && choose != 1)
            __builtin_trap();
    }
    SymRangeList ranges{};
    if (!SYM_ResolveSectionPath(text.c_str(), &ranges, 1))
        CheckError(text.size());
    if (ranges.count < 0 || ranges.count > 66 || ranges.count % 2)
        __builtin_trap();
    ParAddressElement out{};
    const int answer = SYM_EvalSymbolOperand(text.c_str(), &out);
    if (answer != 1 && answer != -1 && answer != 2)
        __builtin_trap();
}
