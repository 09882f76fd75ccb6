#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sym/db/addrformat.h"
#include "sym/db/demangle.h"
#include "sym/db/lookup.h"
#include "sym/db/nameresolve.h"
#include "sym/db/sortorder.h"
#include "sym/db/srcfile.h"
#include "sym/db/symformat.h"
#include "sym/db/symoutput.h"
#include "sym/db/sympath.h"
#include "sym/db/symresolve.h"
#include "sym/db/tables.h"
#include "sym/db/tests/symdbtest.h"
#include "testing/paths.h"
#include "win/output/sink.h"

namespace {

constexpr std::uint32_t kProgram = 0x11100000u;

ParAddress At(std::uint32_t offset) {
    return ParAddress{offset, kProgram, 0};
}

class SymFormatTest : public SymDbTest {
protected:
    // A module of the current program.
    SymModuleRecord *Module(const char *name, std::uint32_t start, std::uint32_t end,
                            SymSourceFile *file = nullptr) {
        SymModuleRecord t{};
        t.head.start = start;
        t.head.end = end;
        t.head.access = kProgram;
        t.head.kind = SYM_KIND_MODULE;
        t.head.attributes = 0x41;
        t.head.scope = &SYM_CurrentContext()->head;
        t.primarySource = file;
        return SYM_NewModule(&t, name, std::strlen(name));
    }
    // A symbol in a scope with its attribute word.
    static SymbolRecord *In(SymbolRecord *scope, int kind, std::uint32_t start, std::uint32_t end,
                            const char *name, int attributes) {
        SymbolRecord *s = Sym(kind, start, end, name, kProgram);
        s->scope = scope;
        s->attributes = static_cast<std::uint16_t>(attributes);
        return s;
    }
    // A local of the scope valid in [from, to], chained behind the locals made before.
    static SymbolRecord *Local(SymbolRecord *function, const char *name, int attributes, std::uint32_t from,
                               std::uint32_t to) {
        SymbolRecord t{};
        t.kind = SYM_KIND_DATA;
        t.start = 8;
        t.end = 11;
        t.access = kProgram;
        t.attributes = static_cast<std::uint16_t>(attributes);
        t.scope = function;
        t.validityStart = from;
        t.validityEnd = to;
        SymbolRecord *local = SYM_NewLocalNamed(&t, name, std::strlen(name));
        if ((function->kind & SYM_KIND_FUNCTION) && !function->locals)
            function->locals = local;
        return local;
    }
    // The function's scope record, first of its locals as the debug readers chain them.
    static SymbolRecord *Block(SymbolRecord *function) {
        SymbolRecord t{};
        t.kind = SYM_KIND_SCOPE;
        t.start = function->start;
        t.end = function->end;
        t.access = kProgram;
        t.attributes = 0x41;
        t.scope = function;
        SymbolRecord *block = SYM_NewLocalBlock(&t, nullptr);
        function->locals = block;
        return block;
    }
    static std::string Path(const SymbolRecord *s, int flags = 0, int size = 256,
                            const ParAddress *scope = nullptr) {
        std::vector<char> out(static_cast<std::size_t>(size));
        const int n = SYM_FormatSymbolPath(out.data(), size, s, scope, nullptr, flags);
        return std::string(out.data(), static_cast<std::size_t>(n));
    }
    static std::string Symbolic(std::uint32_t offset, int size = 256) {
        std::vector<char> out(static_cast<std::size_t>(size));
        const ParAddress a = At(offset);
        const int n = SYM_FormatAddressSymbolic(out.data(), size, &a);
        EXPECT_EQ(std::strlen(out.data()), static_cast<std::size_t>(n)) << "terminated behind the text";
        return std::string(out.data(), static_cast<std::size_t>(n));
    }
    // What a writer put into a line of the string sink.
    template <typename F> static std::string Written(F write) {
        static char line[300];
        std::memset(line, 0, sizeof line);
        WIN_SetOutputToString(line, sizeof line - 1);
        WIN_Sink().ops->SetCursor(0, 0);
        write();
        return std::string(line, static_cast<std::size_t>(std::min<int>(WIN_Sink().cursorColumn, 299)));
    }
};

TEST_F(SymFormatTest, PathsNameTheChainOfScopes) {
    SymModuleRecord *mod = Module("main_c", 0x1000, 0x1FFF);
    SymbolRecord *f = In(&mod->head, 0x20, 0x1000, 0x10FF, "func", 0x41);
    SymbolRecord *block = In(f, 0x41, 0x1010, 0x1020, "", 0x41);
    SymbolRecord *x = In(block, 0x80, 0, 3, "x", 0x41);
    SymbolRecord *bare = Sym(0x100, 0x3000, 0x3003, "label", kProgram);
    SymGenerateTables();

    EXPECT_EQ(Path(f), "\\main_c\\func");
    EXPECT_EQ(Path(x), "\\main_c\\func\\x") << "the hidden block scope is left out";
    EXPECT_EQ(Path(bare), "\\label");
    EXPECT_EQ(Path(x, SYM_PATH_NAME_ONLY), "x");
    SYM_FormatSettings().programLevel = true;
    EXPECT_EQ(Path(f), "\\\\prog\\main_c\\func");
    SYM_FormatSettings().programLevel = false;

    int last = -1;
    char out[64];
    SYM_FormatSymbolPath(out, sizeof out, f, nullptr, &last, 0);
    EXPECT_EQ(last, 4) << "the length of the symbol's own element";
}

TEST_F(SymFormatTest, ShortestFormIsThePlainNameWhenItIsUniqueElseTheModulePath) {
    SymModuleRecord *a = Module("a_c", 0x1000, 0x1FFF);
    SymModuleRecord *b = Module("b_c", 0x2000, 0x2FFF);
    SymbolRecord *unique = In(&a->head, 0x20, 0x1000, 0x10FF, "unique", 0x41);
    SymbolRecord *twiceA = In(&a->head, 0x20, 0x1100, 0x11FF, "twice", 0x42);
    In(&b->head, 0x20, 0x2100, 0x21FF, "twice", 0x42);
    SymGenerateTables();
    EXPECT_EQ(Path(unique, SYM_PATH_SHORTEST), "unique");
    EXPECT_EQ(Path(twiceA, SYM_PATH_SHORTEST), "\\a_c\\twice");

    // A second program: the program level opens the path.
    SymLoadContext *second = SYM_NewLoadContext(false);
    SYM_SetProgramName(second, "other", 5);
    Sym(0x20, 0x9000, 0x90FF, "elsewhere", kProgram);
    SymGenerateTables();
    EXPECT_EQ(Path(twiceA, SYM_PATH_SHORTEST), "\\\\prog\\a_c\\twice");
}

TEST_F(SymFormatTest, CutElementsEndInTheMarkerAndSubFunctionsAreMarked) {
    SymModuleRecord *mod = Module("module", 0x1000, 0x1FFF);
    SymbolRecord *f = In(&mod->head, 0x20, 0x1000, 0x10FF, "averyveryverylongname", 0x41);
    SymbolRecord *piece = In(&mod->head, 0x20, 0x1200, 0x12FF, "part", 0x41);
    reinterpret_cast<SymFunctionRecord *>(piece)->function.owner = f;
    SymGenerateTables();

    EXPECT_EQ(Path(f, SYM_PATH_CUT_MARK, 16), std::string("\\module\\averyv") + "\x1D");
    EXPECT_EQ(Path(f, 0, 16), "\\module\\averyve");
    EXPECT_EQ(Path(f, SYM_PATH_NAME_ONLY | SYM_PATH_CUT_MARK, 6), std::string("aver") + "\x1D");
    EXPECT_EQ(Path(piece), "\\module\\part{sub-function}");
    EXPECT_EQ(Path(piece, 0, 27), "\\module\\part{sub-function}") << "14 characters and the NUL fit";
    EXPECT_EQ(Path(piece, 0, 26), "\\module\\part") << "no room for the terminator";
    for (int size = 1; size < 40; ++size) {
        const std::string text = Path(f, SYM_PATH_CUT_MARK | SYM_PATH_QUOTE, size);
        EXPECT_LT(static_cast<int>(text.size()), size) << "size " << size;
    }
}

TEST_F(SymFormatTest, QuotingMakesTextsTypeableAsPaths) {
    struct Case {
        const char *text;
        const char *quoted;
        bool ada;
    } cases[] = {
        {"operator+", "`operator+`", false},
        {"a`b", "`a``b`", false},
        {"a::b", "a::b", false},
        {"x$y", "x$y", false},
        {"a:b", "`a:b`", false},
        {"\\mod\\f", "\\mod\\f", false},
        {"\\mod\\12", "`\\mod\\12`", false},
        {"pkg.sub", "`pkg.sub`", false},
        {"pkg.sub", "pkg.sub", true},
        {"f(int)", "`f(int)`", false},
    };
    for (const Case &c : cases) {
        SYM_DemangleSettings().style = c.ada ? SYM_DEMANGLE_ADA : SYM_DEMANGLE_IA64;
        char buf[64];
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(SYM_CopyQuotedName(buf, sizeof buf, c.text))),
                  c.quoted)
            << c.text;
        EXPECT_EQ(std::string(buf), c.quoted) << "terminated";
    }
    SYM_DemangleSettings().style = SYM_DEMANGLE_IA64;
    char small[10];
    EXPECT_EQ(SYM_CopyQuotedName(small, sizeof small, "operator+"), 9) << "no room: stays unquoted";

    struct ExprCase {
        const char *text;
        const char *result;
    } expressions[] = {
        {"\\mod\\12", "`\\mod\\12`"},
        {"\\mod\\f x", "`\\mod\\f x`"},
        {"a+b", "a+b"},
        {"`x`", "`x`"},
        {"(x)", "(x)"},
        {"a::b", "a::b"},
    };
    for (const ExprCase &c : expressions) {
        char buf[64];
        const int n = SYM_QuotePathForExpression(buf, sizeof buf, c.text);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), c.result) << c.text;
    }
}

TEST_F(SymFormatTest, DisplayNamesDropThePrefixOrSuffixCharacter) {
    struct Case {
        int prefix, second, suffix;
        const char *name;
        const char *shown;
    } cases[] = {
        {'_', -1, -1, "_main", "main"}, {'_', -1, -1, "__main", "__main"}, {'_', '.', -1, ".x", "x"},
        {'_', -1, -1, "main", "main"},  {-1, -1, '_', "main_", "main"},    {'_', -1, '_', "_main_", "main_"},
        {-1, -1, -1, "_main", "_main"},
    };
    for (const Case &c : cases) {
        SYM_NameChars() = SymNameChars{c.prefix, c.second, c.suffix};
        char buf[32];
        const int n = SYM_CopyDisplayName(buf, sizeof buf, c.name, static_cast<int>(std::strlen(c.name)));
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), c.shown) << c.name;
    }
    SYM_NameChars() = SymNameChars{};
    char tiny[4];
    EXPECT_EQ(SYM_CopyDisplayName(tiny, sizeof tiny, "abcdef", 6), 3);
    EXPECT_STREQ(tiny, "abc");
}

// The path texts the stand-in resolver of the next test accepts for the function.
std::string g_accepted;

TEST_F(SymFormatTest, DemangledNamesAndTheFallBackToFormsThatResolve) {
    SymModuleRecord *mod = Module("m", 0x1000, 0x1FFF);
    SymbolRecord *f = In(&mod->head, 0x20, 0x1000, 0x10FF, "_Z1fi", 0x41);
    SymGenerateTables();
    SYM_FormatSeam().demangle = [](const char *name, std::size_t length, int detail) -> const char * {
        if (std::string(name, length) != "_Z1fi")
            return nullptr;
        return detail < 0 ? "f" : "f(int)";
    };
    static SymbolRecord *function;
    function = f;
    SYM_FormatSeam().resolvePath = [](const char *path, const ParAddress *, bool *) -> SymbolRecord * {
        return path == g_accepted ? function : nullptr;
    };
    SYM_DemangleSettings().on = true;
    struct Case {
        int detail;
        const char *accepted;
        const char *unique;
    } cases[] = {
        {1, "`f(int)`", "`f(int)`"},
        {-1, "`f(int)`", "`f(int)`"}, // the argument list makes it resolve
        {-1, "f", "f"},
        {1, "_Z1fi", "_Z1fi"}, // only the raw name resolves
    };
    for (const Case &c : cases) {
        SYM_DemangleSettings().detail = c.detail;
        g_accepted = c.accepted;
        char out[128];
        const int n = SYM_FormatUniqueSymbolPath(out, sizeof out, f);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.unique) << c.accepted;
        EXPECT_TRUE(SYM_DemangleSettings().on) << "the switch is restored";
        EXPECT_EQ(SYM_DemangleSettings().detail, c.detail) << "the detail is restored";
    }
    SYM_DemangleSettings().detail = 1;
    EXPECT_EQ(Path(f), "\\m\\f(int)");
    char out[128];
    SYM_CopyDisplayName(out, sizeof out, "_Z1fi", 5);
    EXPECT_STREQ(out, "f(int)");
}

TEST_F(SymFormatTest, AddressTexts) {
    SymModuleRecord *mod = Module("m", 0x1000, 0x1FFFF);
    In(&mod->head, 0x20, 0x1000, 0x10FF, "small", 0x41);
    In(&mod->head, 0x20, 0x2000, 0x7FFFF, "large", 0x41);
    Sym(0x100, 0x90000, 0x8FFFF, "mark", kProgram); // no extent
    SymGenerateTables();
    EXPECT_EQ(Symbolic(0x1000), "\\m\\small");
    EXPECT_EQ(Symbolic(0x1010), "\\m\\small+0x10");
    EXPECT_EQ(Symbolic(0x1AB0), "\\m\\small+0xAB0") << "behind the end, below the limit";
    EXPECT_EQ(Symbolic(0x42000), "\\m\\large+0x40000") << "inside its range any offset";
    EXPECT_EQ(Symbolic(0x90000 + 0x3FFFF), "\\mark+0x3FFFF");
    EXPECT_EQ(Symbolic(0x90000 + 0x40000), "") << "the limit is reached";
    EXPECT_EQ(Symbolic(0x0FFF), "") << "nothing precedes";
    EXPECT_EQ(Symbolic(0x1010, 20), "\\m\\small") << "no room for the offset";

    char out[64];
    SymbolRecord *found = nullptr;
    int nameLength = 0;
    const ParAddress a = At(0x2010);
    const int n = SYM_FormatAddressSymbolicEx(out, sizeof out, &a, &found, &nameLength);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), "\\m\\large+0x10");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->name, found->nameLength), "large");
    EXPECT_EQ(nameLength, 10);

    struct Range {
        std::uint32_t address, count;
        const char *near;
    } ranges[] = {
        {0x1010, 1, "small+0x10"}, {0x0FFE, 4, "small-0x2"}, {0x10FE, 4, "small+0xFE"},
        {0x1FFE, 4, "large-0x2"},  {0x1001, 4, "small+0x1"}, {0x1FFF, 4, "large-0x1"},
    };
    for (const Range &r : ranges) {
        const ParAddress ra = At(r.address);
        const int m = SYM_FormatAddressNearRange(out, sizeof out, &ra, r.count);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(m)), r.near) << std::hex << r.address;
    }
    const ParAddress ra = At(0x1000);
    EXPECT_EQ(SYM_FormatAddressInRange(nullptr, 0, &ra, 4, true, false), 1);
    const int m = SYM_FormatAddressInRange(out, sizeof out, &ra, 0x1004, true, false);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(m)), "\\m\\small")
        << "the symbol starting at the address";
}

// The address texts of this test program's own symbols as nm lists them against the plain model:
// the nearest symbol at or below the address by nm's order, and the offset from its start.
TEST_F(SymFormatTest, AddressTextsAgreeWithTheNmModel) {
    const std::string list = TempDir() / "nm.txt";
    const std::string command = "nm -n -S --defined-only '" +
                                (TST_TestBinaryDir() / "qvx_sym_db_tests").string() + "' > '" + list +
                                "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "nm cannot list this program's symbols";
    std::ifstream in(list);
    std::string line;
    struct Entry {
        std::uint32_t start, size;
        std::string name;
    };
    std::map<std::uint32_t, Entry> model; // the first symbol at each start, sized ones only
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, size, type, name;
        if (!(fields >> address >> size >> type >> name) || type.size() != 1 || size.size() < 2)
            continue;
        const unsigned long long start = std::strtoull(address.c_str(), nullptr, 16);
        const unsigned long long length = std::strtoull(size.c_str(), nullptr, 16);
        if (start == 0 || start + length > 0xFFFFFF00u || length == 0 || name.size() > 200 ||
            model.count(static_cast<std::uint32_t>(start)))
            continue;
        model[static_cast<std::uint32_t>(start)] =
            Entry{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length), name};
        Sym(0x20, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start + length - 1),
            name.c_str(), kProgram);
    }
    if (model.size() < 100)
        GTEST_SKIP() << "nm listed only " << model.size() << " sized symbols";
    SymGenerateTables();
    int checked = 0;
    for (auto it = model.begin(); it != model.end(); ++it) {
        const Entry &e = it->second;
        for (std::uint32_t delta : {0u, e.size / 2, e.size - 1}) {
            const std::uint32_t address = e.start + delta;
            // Where symbols overlap, the model's answer is the last one starting at or below.
            const Entry &expect = std::prev(model.upper_bound(address))->second;
            std::string want = "\\" + expect.name;
            if (address > expect.start) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "+0x%X", address - expect.start);
                want += hex;
            }
            if (address - expect.start < SYM_OFFSET_LIMIT || address < expect.start + expect.size)
                ASSERT_EQ(Symbolic(address, 512), want) << std::hex << address;
            ++checked;
        }
    }
    EXPECT_GT(checked, 300);
}

TEST_F(SymFormatTest, ColumnWritersPadOrCutWithTheMarker) {
    SymModuleRecord *mod = Module("module_with_name", 0x1000, 0x1FFF);
    In(&mod->head, 0x20, 0x1000, 0x10FF, "function_name", 0x41);
    Sym(0x100, 0x1800, 0x17FF, "a_rather_long_label", kProgram);
    SymGenerateTables();
    const ParAddress inside = At(0x1010);
    const std::string full = "\\module_with_name\\function_name+0x10";
    ASSERT_EQ(Symbolic(0x1010), full);

    EXPECT_EQ(Written([&] { EXPECT_EQ(SYM_OutputAddressSymbolicPadded(&inside, 10), 10); }),
              "\x1D" + full.substr(full.size() - 9));
    EXPECT_EQ(Written([&] { SYM_OutputAddressSymbolicPadded(&inside, 40); }),
              full + std::string(40 - full.size(), ' '));
    EXPECT_EQ(
        Written([&] { EXPECT_EQ(SYM_OutputAddressSymbolic(&inside, 40), static_cast<int>(full.size())); }),
        full);
    EXPECT_EQ(Written([&] { SYM_OutputAddressSymbolicPadded(&inside, 0); }), "");

    const ParAddress label = At(0x1800);
    EXPECT_EQ(Written([&] { SYM_OutputLabelColumn(&label, 10); }), std::string("a_rather") + "\x1D:");
    EXPECT_EQ(Written([&] { SYM_OutputLabelColumn(&label, 25); }), "a_rather_long_label:     ");
    EXPECT_EQ(Written([&] { SYM_OutputLabelColumn(&inside, 6); }), "      ") << "no label: blanks";

    EXPECT_EQ(Written([] { SYM_OutputDisplayName("name", 0); }), "");
    EXPECT_EQ(Written([] { SYM_OutputCountedText("abc", 0x8000); }), "abc")
        << "the marked length stops at the end";

    SymTypeRecord *type = Type(1, 4, "a_type_name");
    SymbolRecord *v = Sym(0x80, 0x1900, 0x1903, "v", kProgram);
    v->type = type;
    EXPECT_EQ(Written([&] { SYM_OutputSymbolTypeCastPadded(v, 8); }), std::string("(a_type") + "\x1D");
    EXPECT_EQ(Written([&] { SYM_OutputSymbolTypeCastPadded(v, 15); }), "(a_type_name)  ");
}

TEST_F(SymFormatTest, LongTypeNamesAreWrittenCut) {
    const std::string name(40000, 't');
    SymTypeRecord *type = Type(1, 4, nullptr);
    type->name = name.c_str();
    type->nameLength = 40000 & 0xFFFF;
    static std::vector<char> big(50000);
    WIN_SetOutputToString(big.data(), static_cast<int>(big.size()));
    WIN_Sink().ops->SetCursor(0, 0);
    SYM_OutputTypeName(type);
    EXPECT_EQ(WIN_Sink().cursorColumn, 32767);
}

// ---- Scoped name resolution ----

TEST_F(SymFormatTest, LocalsShadowGlobalsInsideTheirValidityRange) {
    SymModuleRecord *mod = Module("m", 0x1000, 0x2FFF);
    SymbolRecord *global = In(&mod->head, 0x80, 0x8000, 0x8003, "count", 0x41);
    SymbolRecord *f = In(&mod->head, 0x20, 0x1000, 0x10FF, "f", 0x41);
    SymbolRecord *fBlock = Block(f);
    Local(fBlock, "before", 0x24, 0x1000, 0x10FF);
    SymbolRecord *local = Local(fBlock, "count", 0x24, 0x1010, 0x1040);
    Local(fBlock, "after", 0x24, 0x1000, 0x10FF);
    SymbolRecord *g = In(&mod->head, 0x20, 0x2000, 0x20FF, "g", 0x41);
    Local(Block(g), "only_here", 0x24, 0x2000, 0x20FF);
    SymGenerateTables();

    struct Case {
        const char *name;
        std::uint32_t address;
        int code;
        SymbolRecord *symbol;
    } cases[] = {
        {"count", 0x1020, 1, local},        {"count", 0x1050, 0, global},   {"count", 0x2010, 0, global},
        {"only_here", 0x1020, -2, nullptr}, {"never", 0x1020, -1, nullptr},
    };
    for (const Case &c : cases) {
        const ParAddress a = At(c.address);
        SymbolRecord *out = nullptr;
        const int code = SYM_ResolveNameAtAddress(c.name, &a, false, false, false, false, false, false, &out);
        EXPECT_EQ(code, c.code) << c.name << " at " << std::hex << c.address;
        EXPECT_EQ(out, c.symbol) << c.name << " at " << std::hex << c.address;
    }
    // The shortest path of the local is its plain name only where it is valid.
    const ParAddress inside = At(0x1020), outside = At(0x1050);
    EXPECT_EQ(Path(local, SYM_PATH_SHORTEST, 64, &inside), "count");
    EXPECT_EQ(Path(local, SYM_PATH_SHORTEST, 64, &outside), "\\m\\f\\count");

    // At the selected frame's PC the unique path is resolved there; elsewhere it is the full path.
    static ParAddress pc;
    pc = inside;
    SYM_FormatSeam().selectedPc = [](ParAddress *out) {
        *out = pc;
        return true;
    };
    char out[64];
    EXPECT_EQ(
        std::string(out, static_cast<std::size_t>(SYM_FormatUniquePathAt(out, sizeof out, local, &inside))),
        "count");
    pc = outside;
    EXPECT_EQ(
        std::string(out, static_cast<std::size_t>(SYM_FormatUniquePathAt(out, sizeof out, local, &inside))),
        "\\m\\f\\count");
}

TEST_F(SymFormatTest, StaticsAndGlobalsOfSeveralProgramsAreWeighed) {
    SymbolRecord *plain = Sym(0x80, 0x5000, 0x5003, "twin", kProgram);
    plain->attributes = 0x41;
    SymbolRecord *label = Sym(0x180, 0x5000, 0x5003, "twin", kProgram);
    label->attributes = 0x41;
    SymLoadContext *second = SYM_NewLoadContext(false);
    SYM_SetProgramName(second, "other", 5);
    SymbolRecord *a = Sym(0x80, 0x6000, 0x6003, "dup", kProgram);
    a->attributes = 0x01;
    SymbolRecord *b = Sym(0x80, 0x7000, 0x7003, "dup", kProgram);
    b->attributes = 0x01;
    SymGenerateTables();
    const ParAddress pc = At(0x100);
    SymbolRecord *out = nullptr;
    EXPECT_GE(SYM_ResolveNameAtAddress("twin", &pc, false, false, false, false, false, false, &out), 0);
    EXPECT_EQ(out, plain) << "the one without the label flag";
    EXPECT_EQ(SYM_ResolveNameAtAddress("dup", &pc, false, false, false, false, false, false, &out), -3);
    EXPECT_EQ(SYM_ResolveNameAtAddress("dup", nullptr, false, false, false, false, false, false, &out), -3);
}

TEST_F(SymFormatTest, PathElementsAndLineNumbers) {
    struct Case {
        const char *source;
        int size;
        const char *element;
        const char *rest;
    } cases[] = {
        {"abc\\def", 64, "abc", "\\def"},
        {"a``b`rest", 64, "a`b", "`rest"},
        {"toolong\\x", 4, "", "\\x"},
        {"", 8, "", ""},
    };
    for (const Case &c : cases) {
        std::vector<char> dst(static_cast<std::size_t>(c.size));
        const char *stop = SYM_CopyPathElement(dst.data(), c.size, c.source);
        EXPECT_STREQ(dst.data(), c.element) << c.source;
        EXPECT_STREQ(stop, c.rest) << c.source;
    }
    SYM_PathElementSettings().ignoreDollar = true;
    SYM_SetSignificantNameLength(3);
    char dst[16];
    SYM_CopyPathElement(dst, sizeof dst, "a$bcdef");
    EXPECT_STREQ(dst, "abc");
    SYM_PathElementSettings() = SymPathElementSettings{};
    SYM_SetSignificantNameLength(0);

    EXPECT_EQ(SYM_ParseLineNumber("123"), 123);
    EXPECT_EQ(SYM_ParseLineNumber("12\\4"), 12);
    EXPECT_EQ(SYM_ParseLineNumber("12a"), -1);
    EXPECT_EQ(SYM_ParseLineNumber("99999999999"), -1);
}

} // namespace

namespace {

// Line references: f starts at line 10 of f.c; line 12 is one code block from column 5, line 13
// two blocks.
TEST_F(SymFormatTest, LineReferencesCountFromTheFunctionsFirstLine) {
    SymSourceFile *file = SYM_NewSourceFile("/src/f.c", 8);
    SymModuleRecord *mod = Module("f_c", 0x1000, 0x1FFF, file);
    SymbolRecord *f = In(&mod->head, 0x20, 0x1000, 0x10FF, "f", 0x41);
    f->sourceFile = file;
    f->firstLine = 10;
    struct Row {
        std::uint32_t start, end;
        int line, column;
    } rows[] = {{0x1000, 0x100F, 10, -1}, {0x1010, 0x101F, 12, 5},  {0x1020, 0x1027, 13, -1},
                {0x1028, 0x102F, 14, -1}, {0x1030, 0x1037, 13, -1}, {0x1038, 0x10FF, 15, -1}};
    for (const Row &r : rows) {
        SymLineRecord t{};
        t.start = r.start;
        t.end = r.end;
        t.access = kProgram;
        t.line = r.line;
        t.column = r.column;
        t.firstColumn = static_cast<std::int16_t>(r.column);
        t.lastColumn = -1;
        t.sourceFile = file;
        t.module = mod;
        SYM_AddLineRecord(&t);
    }
    SYM_SortLoadedSymbols(SYM_CurrentContext(), 0);
    SymGenerateTables();

    struct Case {
        std::uint32_t address;
        int flags;
        const char *text;
    } cases[] = {
        {0x1014, SYM_LINE_VERIFY, "f\\2\\5+0x4"},
        {0x1010, 0, "f\\2\\5"},
        {0x1000, SYM_LINE_VERIFY, "f"},
        {0x1004, 0, "f+0x4"},
        {0x1022, 0, "f\\3\\\\1+0x2"},
        {0x1030, 0, "f\\3\\\\2"},
    };
    for (const Case &c : cases) {
        char out[128];
        const ParAddress a = At(c.address);
        const int n = SYM_FormatAddressAsLine(out, sizeof out, &a, c.flags);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.text) << std::hex << c.address;
    }
    // The references resolve back to the line's address.
    EXPECT_EQ(SYM_ResolveSymbolPath("f\\2\\5", nullptr, 0, 0, 0, 0, nullptr, nullptr), nullptr);
    ASSERT_NE(SYM_LastPathLine(), nullptr);
    EXPECT_EQ(SYM_LastPathLine()->start, 0x1010u);

    char out[128];
    const ParAddress a = At(0x1014);
    const int n = SYM_FormatAddressAsLineOffset(out, sizeof out, &a);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), "\\f_c\\f\\2\\5+0x4");
    const SymLineRecord *record = nullptr;
    const int m = SYM_FormatLineRange(out, sizeof out, &a, &record);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(m)), "\\/src/f.c\\12\\5--12+0x4");
    EXPECT_EQ(SYM_FormatLineRange(out, 12, &a, &record), 11) << "cut at the buffer's end";
    const int k = SYM_FormatLineRangeKey(out, sizeof out, &a, &record);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(k)),
              "\\/src/f.c\\0000000012\\0000000005--0000000012\\0000000001+0x4");

    // Stickers of line 12: columns 5-9 and 7-8 under key 1, 5-20 under key 2.
    std::vector<SymLineRecord *> fileRows;
    for (auto *l = static_cast<SymLineRecord *>(file->lineChainHead); l && fileRows.size() < 64;
         l = l->fileLink)
        fileRows.push_back(l);
    std::stable_sort(fileRows.begin(), fileRows.end(),
                     [](const SymLineRecord *x, const SymLineRecord *y) { return x->line < y->line; });
    ASSERT_EQ(fileRows.size(), 6u);
    fileRows.push_back(nullptr);
    SYM_BuildFileLineArray(file, fileRows.data(), 6, 15);
    int cells = 0;
    SymLineRecord **lines = SYM_FileLineArray(file, &cells);
    SymLineRecord **cell = nullptr;
    for (int i = 0; i < cells && !cell; ++i)
        if (lines[i] && lines[i]->line == 12)
            cell = &lines[i];
    ASSERT_NE(cell, nullptr);
    std::uint32_t start = 0, end = 0;
    SymSticker *sticker = nullptr;
    EXPECT_EQ(SYM_FindLineColumnRange(cell, 1, 6, &start, &end, &sticker), 0) << "no stickers yet";
    const std::uint32_t words[5] = {};
    SymSticker *wide = SYM_AddSticker(cell, 1, 5, "a", 1, words);
    SymSticker *narrow = SYM_AddSticker(cell, 1, 7, "b", 1, words);
    SymSticker *other = SYM_AddSticker(cell, 2, 5, "c", 1, words);
    ASSERT_TRUE(wide && narrow && other);
    wide->columns = 5;
    narrow->columns = 2;
    other->columns = 16;
    SYM_RebuildStickerIndex();
    struct StickerCase {
        std::uint32_t key, column;
        int found;
        std::uint32_t start, end;
    } stickers[] = {{1, 5, 1, 5, 9}, {1, 8, 1, 7, 8}, {1, 9, 1, 5, 9}, {1, 10, 0, 0, 0}, {2, 15, 1, 5, 20}};
    for (const StickerCase &c : stickers) {
        start = end = 0;
        EXPECT_EQ(SYM_FindLineColumnRange(cell, c.key, c.column, &start, &end, &sticker), c.found)
            << c.key << "/" << c.column;
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.key << "/" << c.column;
            EXPECT_EQ(end, c.end) << c.key << "/" << c.column;
        }
    }
}

} // namespace

namespace {

TEST_F(SymFormatTest, TopLevelFunctionsByNameAndProgram) {
    SymLoadContext *first = SYM_CurrentContext();
    SymbolRecord *once = Sym(0x20, 0x1000, 0x10FF, "once", kProgram);
    SymbolRecord *label = Sym(0x120, 0x1100, 0x11FF, "mixed", kProgram);
    SymbolRecord *plain = Sym(0x20, 0x1200, 0x12FF, "mixed", kProgram);
    Sym(0x20, 0x1300, 0x13FF, "twice", kProgram);
    Sym(0x20, 0x1400, 0x14FF, "twice", kProgram);
    SymbolRecord *stack = Sym(0x80, 8, 11, "onstack", kProgram);
    SymLoadContext *second = SYM_NewLoadContext(false);
    SYM_SetProgramName(second, "other", 5);
    SymbolRecord *there = Sym(0x20, 0x9000, 0x90FF, "once", kProgram);
    for (SymbolRecord *s : {once, label, plain, stack, there})
        s->attributes = s == stack ? 0x60 : 0x41;
    for (SymbolRecord *s : {once, label, plain})
        s->scope = &first->head;
    there->scope = &second->head;
    // The rest are loader symbols without scope, static storage.
    for (SymbolRecord *s = static_cast<SymbolRecord *>(first->lists[SYM_LIST_SYMBOLS].head); s; s = s->link)
        if (!s->attributes)
            s->attributes = 0x42;
    SymGenerateTables();
    EXPECT_EQ(SYM_FindTopLevelFunction("once", first), once);
    EXPECT_EQ(SYM_FindTopLevelFunction("once", second), there);
    EXPECT_EQ(SYM_FindTopLevelFunction("once", nullptr), nullptr) << "one in each program";
    EXPECT_EQ(SYM_FindTopLevelFunction("mixed", first), plain) << "the one without the label bit";
    EXPECT_EQ(SYM_FindTopLevelFunction("twice", nullptr), nullptr);
    EXPECT_EQ(SYM_FindTopLevelFunction("onstack", nullptr), nullptr) << "no static storage";
    EXPECT_EQ(SYM_FindTopLevelFunction("missing", nullptr), nullptr);
}

} // namespace

namespace {

TEST_F(SymFormatTest, SameFunctionTest) {
    SymbolRecord *f = Sym(0x20, 0x1000, 0x10FF, "f", kProgram);
    SymbolRecord *piece = Sym(0x20, 0x3000, 0x30FF, "f_piece", kProgram);
    reinterpret_cast<SymFunctionRecord *>(piece)->function.owner = f;
    reinterpret_cast<SymFunctionRecord *>(f)->function.nextPiece = piece;
    Sym(0x100, 0x2000, 0x207F, "label", kProgram);
    Sym(0x20, 0x1100, 0x11FF, "g", kProgram);
    SymGenerateTables();
    struct Case {
        std::uint32_t address, function;
        bool same;
    } cases[] = {{0x1010, 0x1000, true},  {0x10FF, 0x1080, true},  {0x1100, 0x1000, false},
                 {0x3010, 0x1000, true},  {0x1010, 0x3010, true},  {0x2010, 0x2000, true},
                 {0x2080, 0x2000, false}, {0x2010, 0x2090, false}, {0x0500, 0x0400, false}};
    for (const Case &c : cases) {
        const ParAddress a = At(c.address), fa = At(c.function);
        EXPECT_EQ(SYM_InSameFunction(&a, &fa), c.same) << std::hex << c.address << " / " << c.function;
    }
}

} // namespace

namespace {

TEST_F(SymFormatTest, SymbolsThatValuesDenote) {
    context_->framePointer = 27;
    SymbolRecord *f = Sym(0x20, 0x1000, 0x10FF, "f", kProgram);
    SymbolRecord *block = Block(f);
    Local(block, "r", 0x14, 0x1000, 0x10FF)->start = 5;
    SymbolRecord *fv = Local(block, "fv", 0x24, 0x1010, 0x10FF);
    fv->start = 8;
    fv->access = (kProgram & 0xFFFF0000u) | 27;
    SymbolRecord *table = Sym(0x80, 0x8000, 0x80FF, "table", kProgram);
    table->type = Type(1, 4, "int");
    SymGenerateTables();
    ASSERT_EQ(SYM_LoadSettings().framePointer, 27);
    const ParAddress scope = At(0x1020), early = At(0x1004);
    struct Case {
        const ParAddress *scope;
        std::uint32_t value;
        int reg;
        bool exact;
        const char *name;
    } cases[] = {
        {&scope, 5, -2, false, "r"},          {&scope, 6, -2, false, nullptr},
        {&scope, 8, 27, false, "fv"},         {&early, 8, 27, false, nullptr},
        {&scope, 0x8010, -1, false, "table"}, {&scope, 0x8010, -1, true, nullptr},
        {&scope, 0x8000, -1, true, "table"},  {&scope, 1, -1, false, nullptr},
    };
    for (const Case &c : cases) {
        const SymbolRecord *s = SYM_SymbolForValue(c.scope, c.value, c.reg, c.exact);
        EXPECT_EQ(s ? std::string(s->name, s->nameLength) : std::string("(none)"), c.name ? c.name : "(none)")
            << std::hex << c.value << " reg " << std::dec << c.reg;
    }
    char out[16];
    EXPECT_EQ(SYM_FormatSymbolAt(out, &scope, 0x8010, -1, 3), 3);
    EXPECT_EQ(std::string(out), std::string("ta") + "\x1D");
    EXPECT_EQ(SYM_FormatSymbolAt(out, &scope, 0x8010, -1, 0), 0);
    EXPECT_EQ(Written([&] { EXPECT_EQ(SYM_OutputVariableForValue(&scope, 0x8010, -1), 1); }), "(int) table");
    EXPECT_EQ(Written([&] { EXPECT_EQ(SYM_OutputVariableForValue(&scope, 0x1004, -1), 0); }), "")
        << "a function is no variable";
    EXPECT_EQ(Written([&] { SYM_OutputSymbolForValue(&scope, 8, 27, 10); }), "fv");
}

} // namespace
