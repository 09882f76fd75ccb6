// Demangling against the machine's own tools: the names g++ writes for a C++ unit agree with
// c++filt and nm -C, Rust names written by the mangling rules agree with c++filt's Rust decoder,
// and the keys prepared from the demangled text find the mangled symbols again.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/demangle.h"
#include "sym/db/sortorder.h"
#include "sym/db/tables.h"
#include "sym/db/tests/symdbtest.h"
#include "sym/db/typecomplete.h"
#include "testing/corpus.h"

namespace {

class SymDemangleTest : public SymDbTest {
protected:
    void SetUp() override {
        SymDbTest::SetUp();
        Style(SYM_DEMANGLE_IA64);
    }
    static void Style(std::uint32_t style) {
        SYM_DemangleSettings().style = style;
        SYM_InitDemangler();
    }
    static std::string Demangle(const std::string &name, int detail = 1) {
        int length = -1;
        const char *text = SYM_DemangleName(name.data(), name.size(), detail, &length);
        if (!text) {
            EXPECT_EQ(length, 0);
            return "<null>";
        }
        EXPECT_EQ(std::strlen(text), static_cast<std::size_t>(length));
        return std::string(text, static_cast<std::size_t>(length));
    }
    static std::vector<std::string> Keys(const std::string &typed, int *first = nullptr) {
        const int start = SYM_PrepareLookupKeys(typed.c_str());
        if (first)
            *first = start;
        std::vector<std::string> out;
        const SymLookupKey *keys = SYM_LookupKeys();
        for (int i = start; i < SYM_LOOKUP_KEYS && keys[i].text != SYM_LOOKUP_KEY_END; ++i)
            if (keys[i].text)
                out.emplace_back(keys[i].text, static_cast<std::size_t>(keys[i].length));
        return out;
    }
    static bool SomeKeyIsPrefix(const std::vector<std::string> &keys, const std::string &mangled) {
        for (const std::string &k : keys)
            if (!k.empty() && mangled.compare(0, k.size(), k) == 0)
                return true;
        return false;
    }
    static std::vector<std::string> Lines(const std::string &text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // Runs a tool over names, one a line; its output lines.
    std::vector<std::string> Filter(const std::string &tool, const std::vector<std::string> &names) {
        const auto file = TempDir() / "names.txt";
        std::ofstream(file) << [&names] {
            std::string all;
            for (const auto &n : names)
                all += n + "\n";
            return all;
        }();
        int status = -1;
        const std::string out = TST_RunTool(tool + " < " + file.string(), &status);
        EXPECT_EQ(status, 0) << tool;
        return Lines(out);
    }
};

// What c++filt's verbose output adds to Rust names: the legacy hash and the crate disambiguator.
std::string WithoutRustHashes(const std::string &text) {
    static const std::regex legacyHash("::h[0-9a-f]{16}$");
    static const std::regex crateHash("\\[[0-9a-f]+\\]");
    return std::regex_replace(std::regex_replace(text, legacyHash, ""), crateHash, "");
}

constexpr const char *kCppUnit = R"(
#include <cstddef>
namespace geo {
struct Shape {
    virtual ~Shape();
    virtual double area() const;
    static int count;
    Shape &operator+=(const Shape &);
    bool operator==(const Shape &) const;
    int operator()(int, const char *) volatile;
};
Shape::~Shape() {}
double Shape::area() const { return 0; }
int Shape::count = 3;
Shape &Shape::operator+=(const Shape &) { return *this; }
bool Shape::operator==(const Shape &) const { return true; }
int Shape::operator()(int a, const char *) volatile { return a; }
template <typename T> struct Box {
    T value;
    Box(T v) : value(v) {}
    T get() const { return value; }
};
template struct Box<int>;
template struct Box<Shape *>;
namespace inner {
void visit(Shape &, long long, unsigned char *) {}
}
} // namespace geo
namespace {
int hidden(int x) { return x + 1; }
}
int plain(int (*f)(int), double) { return f(2); }
void *operator new(std::size_t, int tag) { static char b[16]; return b + tag; }
int use() { return hidden(1) + plain(hidden, 1.0); }
)";

} // namespace

// Dispatch by style: the Itanium and Rust decoders, the argument-detail levels, Rust tried first.
TEST_F(SymDemangleTest, StylesAndDetailLevels) {
    struct Case {
        std::uint32_t style;
        int detail;
        const char *name;
        const char *expected;
    } const cases[] = {
        {SYM_DEMANGLE_IA64, -1, "_ZN2ns3Cls6methodEPKci", "ns::Cls::method"},
        {SYM_DEMANGLE_IA64, 0, "_ZN2ns3Cls6methodEPKci", "ns::Cls::method(char const*, int)"},
        {SYM_DEMANGLE_IA64, 1, "_ZNK2ns3Cls3getEv", "ns::Cls::get() const"},
        {SYM_DEMANGLE_IA64, 1, "main", "<null>"},
        {SYM_DEMANGLE_IA64, 1, "_Z", "<null>"},
        {SYM_DEMANGLE_RUST, 1, "_ZN7mycrate3foo17h0123456789abcdefE", "mycrate::foo"},
        {SYM_DEMANGLE_RUST, 1, "_ZN2ns3Cls6methodEPKci", "<null>"},
        {SYM_DEMANGLE_RUST | SYM_DEMANGLE_IA64, 0, "_ZN2ns3Cls6methodEPKci",
         "ns::Cls::method(char const*, int)"},
        {SYM_DEMANGLE_RUST | SYM_DEMANGLE_IA64, 1, "_ZN7mycrate3foo17h0123456789abcdefE", "mycrate::foo"},
        {SYM_DEMANGLE_ARM, 1, "_Z3fooi", "<null>"}, // no decoder of that scheme installed
    };
    for (const Case &c : cases) {
        Style(c.style);
        EXPECT_EQ(Demangle(c.name, c.detail), c.expected) << c.name << " style " << c.style;
    }
}

TEST_F(SymDemangleTest, StyleNamesAndSeparator) {
    EXPECT_STREQ(SYM_DemangleStyleName(SYM_DEMANGLE_IA64), "IA64");
    EXPECT_STREQ(SYM_DemangleStyleName(SYM_DEMANGLE_RUST), "RUST");
    EXPECT_STREQ(SYM_DemangleStyleName(SYM_DEMANGLE_RUST | SYM_DEMANGLE_IA64), "RUST+IA64");
    EXPECT_STREQ(SYM_DemangleStyleName(SYM_DEMANGLE_GCC | SYM_DEMANGLE_GCC_DOT), "GCC2.");
    EXPECT_STREQ(SYM_DemangleStyleName(SYM_DEMANGLE_METAWARE_TEMPLATE), "METAWARE");
    EXPECT_STREQ(SYM_DemangleStyleName(0), "OTHER");
    SYM_DemangleSettings().style = SYM_DEMANGLE_ARM | SYM_DEMANGLE_SEPARATOR_B;
    EXPECT_EQ(SYM_InitDemangler(), 'B');
    SYM_DemangleSettings().style = SYM_DEMANGLE_ARM | SYM_DEMANGLE_SEPARATOR_NONE;
    EXPECT_EQ(SYM_InitDemangler(), 0);
    EXPECT_TRUE(SYM_DemangleSettings().on);
}

// Every result lies in the one work area: the next call overwrites it, and no expansion, however
// long, runs past the buffer or leaves it unterminated.
TEST_F(SymDemangleTest, WorkAreaIsSharedAndAlwaysTerminated) {
    int n1 = 0, n2 = 0;
    const char *first = SYM_DemangleName("_Z3fooi", 7, 1, &n1);
    const std::string copy(first, static_cast<std::size_t>(n1));
    const char *second = SYM_DemangleName("_Z3bard", 7, 1, &n2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(copy, "foo(int)");
    EXPECT_STREQ(first, "bar(double)");

    // A 110-character class repeated through substitutions expands past the buffer.
    const std::string cls(110, 'a');
    std::string huge = "_Z1fN4xxxx110" + cls + "E";
    for (int i = 0; i < 300; ++i)
        huge += "S0_";
    int length = 0;
    const char *text = SYM_DemangleName(huge.data(), huge.size(), 1, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(length), SYM_DEMANGLE_TEXT - 1);
    EXPECT_EQ(std::strlen(text), static_cast<std::size_t>(length));

    // Names no tool chain writes: too long, empty, with a zero inside.
    const std::string longName = "_Z" + std::to_string(40000) + std::string(40000, 'q') + "v";
    EXPECT_EQ(Demangle(longName), "<null>");
    EXPECT_EQ(SYM_DemangleName("", 0, 1, &length), nullptr);
    EXPECT_EQ(SYM_DemangleName("_Z3f\0oi", 7, 1, &length), nullptr);
    EXPECT_EQ(SYM_DemangleName(nullptr, 5, 1, &length), nullptr);
}

// A C++ unit built by the machine's compiler: every defined mangled symbol demangles as c++filt and
// nm -C show it, and the keys prepared from that text are prefixes of the mangled name.
TEST_F(SymDemangleTest, CompilerNamesAgreeWithCxxfiltAndNmAndKeysFindThem) {
    int status = -1;
    TST_RunTool("command -v g++ c++filt nm >/dev/null", &status);
    if (status != 0)
        GTEST_SKIP() << "g++, c++filt or nm is not installed";
    const auto source = TempDir() / "unit.cpp";
    const auto object = TempDir() / "unit.o";
    std::ofstream(source) << kCppUnit;
    TST_RunTool("g++ -c -O0 -o " + object.string() + " " + source.string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << "g++ could not build the unit";
    std::vector<std::string> mangled;
    for (const std::string &name :
         Lines(TST_RunTool("nm --defined-only --format=just-symbols " + object.string())))
        if (name.rfind("_Z", 0) == 0)
            mangled.push_back(name);
    ASSERT_GE(mangled.size(), 15u);
    const std::vector<std::string> filtered = Filter("c++filt", mangled);
    ASSERT_EQ(filtered.size(), mangled.size());
    std::map<std::string, std::string> nmNames; // address-free: nm -C in the same order as nm
    const std::vector<std::string> demangledByNm =
        Lines(TST_RunTool("nm --defined-only -C --format=just-symbols " + object.string()));
    const std::vector<std::string> plainByNm =
        Lines(TST_RunTool("nm --defined-only --format=just-symbols " + object.string()));
    ASSERT_EQ(demangledByNm.size(), plainByNm.size());
    for (std::size_t i = 0; i < plainByNm.size(); ++i)
        nmNames[plainByNm[i]] = demangledByNm[i];

    int keyed = 0;
    for (std::size_t i = 0; i < mangled.size(); ++i) {
        const std::string ours = Demangle(mangled[i], 1);
        EXPECT_EQ(ours, filtered[i]) << mangled[i];
        EXPECT_EQ(ours, nmNames[mangled[i]]) << mangled[i];
        // The name as a user types it: what precedes the parameter list has no blank, unless it is
        // a special name, an operator or the anonymous namespace.
        const std::string head = ours.substr(0, ours.find('('));
        std::string probe = head;
        for (const char *allowed : {"(anonymous namespace)", "vtable for ", "typeinfo for ",
                                    "typeinfo name for ", "operator new", "operator delete"})
            if (const auto at = probe.find(allowed); at != std::string::npos)
                probe.erase(at, std::strlen(allowed));
        // Local entities (a function's statics) are not typed by their enclosing function's name.
        if (probe.find(' ') != std::string::npos || probe.find('(') != std::string::npos ||
            ours.find(")::") != std::string::npos)
            continue;
        EXPECT_TRUE(SomeKeyIsPrefix(Keys(ours), mangled[i])) << ours << " -> " << mangled[i];
        ++keyed;
    }
    EXPECT_GE(keyed, 12);
}

// The keys find the symbols through the named table: the typed source form names the mangled
// symbol, confirmed by demangling.
TEST_F(SymDemangleTest, TypedSourceNamesFindMangledSymbols) {
    const char *names[] = {"_ZN3geo5ShapeD2Ev",
                           "_ZNK3geo5Shape4areaEv",
                           "_ZN3geo5Shape5countE",
                           "_ZTVN3geo5ShapeE",
                           "_ZN3geo5inner5visitERNS_5ShapeExPh",
                           "_ZN3geo5ShapepLERKS0_",
                           "_ZN12_GLOBAL__N_16hiddenEi",
                           "_Z5plainPFiiEd"};
    std::uint32_t address = 0x1000;
    for (const char *n : names) {
        Sym(SYM_KIND_FUNCTION, address, address + 0xF, n);
        address += 0x10;
    }
    SYM_FinishLoadContext(context_);
    SymGenerateTables();
    const struct {
        const char *typed;
        const char *mangled;
    } cases[] = {
        {"geo::Shape::~Shape()", "_ZN3geo5ShapeD2Ev"},
        {"geo::Shape::area() const", "_ZNK3geo5Shape4areaEv"},
        {"geo::Shape::count", "_ZN3geo5Shape5countE"},
        {"vtable for geo::Shape", "_ZTVN3geo5ShapeE"},
        {"geo::inner::visit(geo::Shape&, long long, unsigned char*)", "_ZN3geo5inner5visitERNS_5ShapeExPh"},
        {"geo::Shape::operator+=(geo::Shape const&)", "_ZN3geo5ShapepLERKS0_"},
        {"(anonymous namespace)::hidden(int)", "_ZN12_GLOBAL__N_16hiddenEi"},
        {"plain(int (*)(int), double)", "_Z5plainPFiiEd"},
    };
    for (const auto &c : cases) {
        SymbolRecord *found = SYM_FindFirstSymbolNamed(c.typed, std::strlen(c.typed));
        ASSERT_NE(found, nullptr) << c.typed;
        EXPECT_EQ(std::string(found->name, found->nameLength), c.mangled) << c.typed;
    }
    EXPECT_EQ(SYM_FindFirstSymbolNamed("geo::Shape::nothing()", 21), nullptr);
}

// Rust symbols of both schemes, written here by the published rules, agree with c++filt's Rust
// decoder (whose verbose output adds the hashes).
TEST_F(SymDemangleTest, RustNamesAgreeWithCxxfilt) {
    int status = -1;
    TST_RunTool("echo _ZN3foo3bar17h0123456789abcdefE | c++filt --format=rust >/dev/null 2>&1", &status);
    if (status != 0)
        GTEST_SKIP() << "c++filt has no Rust decoder here";
    auto legacyPart = [](const std::string &part) { return std::to_string(part.size()) + part; };
    auto legacy = [&legacyPart](std::vector<std::string> parts) {
        std::string name = "_ZN";
        for (const auto &p : parts)
            name += legacyPart(p);
        return name + "17h0123456789abcdefE";
    };
    auto ident = [](const std::string &part) { return std::to_string(part.size()) + part; };
    const std::vector<std::string> names = {
        legacy({"mycrate", "module", "function"}),
        legacy({"std", "io", "_print"}),
        legacy({"_$LT$alloc..vec..Vec$LT$T$GT$$u20$as$u20$core..ops..drop..Drop$GT$", "drop"}),
        legacy({"core", "ptr", "drop_in_place$LT$u8$GT$"}),
        // v0: crate root with disambiguator, nested value and type namespaces, generic arguments.
        "_RNvCs1234_7mycrate3foo",
        "_RNvNtCs1234_7mycrate6module8function",
        "_RINvCs1234_7mycrate4swaplmE",
        "_RNvMCs1234_7mycrateNtB2_5Point3new",
        "_RNvXCs1234_7mycrateNtB2_5PointNtNtCs5678_4core3fmt7Display3fmt",
        "_RNvCs1234_7mycrate" + ident("caf_"),
    };
    const std::vector<std::string> reference = Filter("c++filt --format=rust", names);
    ASSERT_EQ(reference.size(), names.size());
    for (std::uint32_t style : {SYM_DEMANGLE_RUST, SYM_DEMANGLE_RUST | SYM_DEMANGLE_IA64}) {
        Style(style);
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_NE(reference[i], names[i]) << "c++filt did not decode " << names[i];
            EXPECT_EQ(Demangle(names[i], 1), WithoutRustHashes(reference[i])) << names[i];
        }
    }
}

// The keys prepared per style from typed names.
TEST_F(SymDemangleTest, LookupKeysPerStyle) {
    struct Case {
        std::uint32_t style;
        const char *typed;
        int first;
        std::vector<std::string> keys;
    } const cases[] = {
        {SYM_DEMANGLE_IA64, "vtable for Shape", 2, {"_ZTV5Shape"}},
        {SYM_DEMANGLE_IA64, "vtable for geo::Shape", 2, {"_ZTVN3geo5ShapeE"}},
        {SYM_DEMANGLE_IA64, "typeinfo for std::exception", 2, {"_ZTISt9exception"}},
        {SYM_DEMANGLE_IA64,
         "geo::Shape::Shape(int)",
         4,
         {"_ZN3geo5ShapeC", "_ZNK3geo5ShapeC", "_ZNV3geo5ShapeC"}},
        {SYM_DEMANGLE_IA64,
         "geo::Shape::~Shape()",
         4,
         {"_ZN3geo5ShapeD", "_ZNK3geo5ShapeD", "_ZNV3geo5ShapeD"}},
        {SYM_DEMANGLE_IA64,
         "geo::Shape::operator==(geo::Shape const&) const",
         4,
         {"_ZN3geo5Shapeeq", "_ZNK3geo5Shapeeq", "_ZNV3geo5Shapeeq"}},
        {SYM_DEMANGLE_IA64,
         "geo::Box<int>::get() const",
         4,
         {"_ZN3geo3BoxI", "_ZNK3geo3BoxI", "_ZNV3geo3BoxI"}},
        {SYM_DEMANGLE_IA64,
         "std::swap(int&, int&)",
         4,
         {"_ZNSt4swap", "_ZNKSt4swap", "_ZNVSt4swap", "_ZSt4swap"}},
        {SYM_DEMANGLE_IA64, "plain(int)", 2, {"_Z5plain"}},
        {SYM_DEMANGLE_IA64, "main", 0, {"main", "_main"}},
        {SYM_DEMANGLE_RUST,
         "<Foo as Bar>::baz",
         2,
         {"_ZN27_$LT$Foo$u20$as$u20$Bar$GT$", "__ZN27_$LT$Foo$u20$as$u20$Bar$GT$"}},
        {SYM_DEMANGLE_GCC,
         "Shape::area()",
         4,
         {"area__5Shape", "_area__5Shape", "_5Shape$area", "area__C5Shape", "_area__C5Shape"}},
        {SYM_DEMANGLE_GCC | SYM_DEMANGLE_GCC_DOT, "Shape::~Shape()", 4, {"_._5Shape", "__._5Shape"}},
        {SYM_DEMANGLE_ARM, "a::Shape::Shape()", 4, {"__ct__Q2_1a5Shape", "___ct__Q2_1a5Shape"}},
        {SYM_DEMANGLE_ARM, "Shape::operator+=(int)", 4, {"__apl__5Shape", "___apl__5Shape"}},
        {SYM_DEMANGLE_ARM,
         "Shape::operator<=>(int)",
         0,
         {"Shape::operator<=>(int)", "_Shape::operator<=>(int)"}},
        {SYM_DEMANGLE_BORLAND, "a::Shape::area()", 4, {"@a@Shape@", "_@a@Shape@"}},
    };
    for (const Case &c : cases) {
        Style(c.style);
        int first = -1;
        const std::vector<std::string> keys = Keys(c.typed, &first);
        EXPECT_EQ(first, c.first) << c.typed;
        EXPECT_EQ(keys, c.keys) << c.typed;
    }
}

// Typed names that cannot become keys: too long, too many components, unbalanced brackets.
TEST_F(SymDemangleTest, BadTypedNamesGivePlainFormsOnly) {
    const std::string longName(40000, 'x');
    EXPECT_TRUE(Keys(longName + "::y()").empty());
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "n" + std::to_string(i) + "::";
    deep += "f()";
    int first = -1;
    EXPECT_EQ(Keys(deep, &first).size(), 2u);
    EXPECT_EQ(first, 0);
    for (const char *odd :
         {"a<<b::c(", "::", "operator", "a::operator", "<<<", "a::~", "(anonymous namespace)"}) {
        const std::vector<std::string> keys = Keys(odd);
        EXPECT_FALSE(keys.empty()) << odd;
    }
}

TEST_F(SymDemangleTest, EncodersOfTypeAndMemberNames) {
    Style(SYM_DEMANGLE_ARM);
    int n = 0;
    EXPECT_STREQ(SYM_EncodeQualifiedTypeName("a::bc::d", &n), "__Q3_1a2bc1d");
    EXPECT_STREQ(SYM_EncodeQualifiedTypeName("Box<int>", &n), "Box__pt__");
    EXPECT_STREQ(SYM_EncodeQualifiedTypeName("Box<int>::in", &n), "__Q");
    EXPECT_EQ(SYM_EncodeQualifiedTypeName("plain", &n), nullptr);
    char out[64];
    const struct {
        std::uint32_t style;
        const char *expected;
    } members[] = {
        {SYM_DEMANGLE_GCC | SYM_DEMANGLE_GCC_DOT, "5Shape.count"},
        {SYM_DEMANGLE_GCC | SYM_DEMANGLE_GCC_DOLLAR, "__5Shape$count"},
        {SYM_DEMANGLE_GCC, "Shape$count"},
        {SYM_DEMANGLE_ARM, "count__5Shape"},
        {SYM_DEMANGLE_IA64, "Shape::count"},
    };
    for (const auto &m : members) {
        SYM_DemangleSettings().style = m.style;
        ASSERT_GT(SYM_EncodeMemberName(out, sizeof out, "Shape", "count"), 0);
        EXPECT_STREQ(out, m.expected);
    }
    EXPECT_EQ(SYM_EncodeMemberName(out, 8, "Shape", "count"), -1);
    SYM_DemangleSettings().style = SYM_DEMANGLE_IA64;
    EXPECT_STREQ(SYM_FindOperatorCode("+", 1), "pl");
    EXPECT_STREQ(SYM_FindOperatorCode(" new", 4), "nw");
    EXPECT_EQ(SYM_FindOperatorCode("+++", 3), nullptr);
    SYM_DemangleSettings().style = SYM_DEMANGLE_GCC;
    EXPECT_STREQ(SYM_FindOperatorCode("->()", 4), "method_call");
}

// A load that asks for demangling gets its style and the demangler set up with the tables.
TEST_F(SymDemangleTest, LoadsBringTheirStyleToTheDemangler) {
    QVX_ResetAll();
    EXPECT_FALSE(SYM_DemangleSettings().on);
    EXPECT_EQ(SYM_DemangleSettings().style, SYM_DEMANGLE_ARM);
    SymLoadContext *c = SYM_NewLoadContext(false);
    c->demangleStyle = static_cast<std::int32_t>(SYM_DEMANGLE_IA64);
    c->demangleRequest = 1;
    SYM_FinishLoadContext(c);
    SymGenerateTables();
    EXPECT_TRUE(SYM_DemangleSettings().on);
    EXPECT_EQ(SYM_DemangleSettings().style, SYM_DEMANGLE_IA64);
    EXPECT_EQ(Demangle("_Z3fooi", 1), "foo(int)");
}
