// The debugger's argument parser: conversions as tables of text, flags and expected value, the
// completion of class and space ID from the current core, the symbol browser's word check,
// bookmarks, texts of the program's own and values laid out as target bytes.
#include "emu/argparse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/execute.h"
#include "cmd/par/parser.h"
#include "emu/addrtext.h"
#include "host/error.h"
#include "sym/browse.h"
#include "testing/fixture.h"
#include "testing/testdevice.h"
#include "trace/list/bookmark.h"

namespace {

std::uint8_t g_spaceSetting = 0;
EmuCoreClassPairs g_core;

class ArgParseTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_spaceSetting = 0;
        g_core = EmuCoreClassPairs{};
        EmuAddressServices services;
        services.spaceIdSetting = [] { return g_spaceSetting; };
        services.currentCore = [] { return g_core; };
        EMU_SetAddressServices(services);
    }
    void TearDown() override {
        EMU_SetAddressServices(EmuAddressServices{});
        QvxTest::TearDown();
    }
};

// The text stays alive while the scan position points into it.
std::string g_text;
std::uint32_t Parse(const std::string &text, std::uint32_t flags) {
    g_text = text;
    CBF_SetScanPosition(g_text.c_str());
    return EMU_ParseArgument(flags, 0);
}

template <typename Fn> std::string ErrorOf(Fn fn) {
    try {
        fn();
    } catch (const HostErrorUnwind &e) {
        return e.Id();
    }
    return "";
}

constexpr std::uint32_t kAddress = PAR_TYPE_ADDRESS, kTime = PAR_TYPE_TIME, kHex = PAR_TYPE_HEX;

TEST_F(ArgParseTest, NumbersBecomeAddressesWithAnOpenClass) {
    struct Case {
        const char *text;
        std::uint32_t flags, type;
        std::uint64_t offset;
    } cases[] = {
        {"0x1000", kAddress, PAR_TYPE_ADDRESS, 0x1000},
        {"0x123456789", kAddress, PAR_TYPE_ADDRESS, 0x23456789}, // the low 32 bits
        {"0x1000", kAddress | kHex, PAR_TYPE_HEX, 0},
        {"0x40", kAddress | kTime, PAR_TYPE_ADDRESS, 0x40}, // Address wins over Time
        {"0x40", EMU_ARG_SYMBOL, PAR_TYPE_ADDRESS, 0x40},   // a symbol argument takes addresses
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Parse(c.text, c.flags), c.type);
        if (c.type == PAR_TYPE_ADDRESS) {
            const ParAddressElement &a = PAR_Result().value.adr;
            EXPECT_EQ(a.address, c.offset);
            EXPECT_EQ(a.access, 0u);
            EXPECT_EQ(a.attribute, 0u);
        }
    }
}

TEST_F(ArgParseTest, SecondsBecomeTimeTicks) {
    CBF_SetRadixSetting(0x0A);
    struct Case {
        const char *text;
        std::int64_t ticks;
        const char *error;
    } cases[] = {
        {"1", 12800000000, ""},           {"1.5", 19200000000, ""},
        {"-1.5", -19200000000, ""},       {"0.000000000078125", 1, ""},
        {"20000.0", 256000000000000, ""}, {"22000.0", 0, "##conv_ovf"}, // 2.816e14 units: past 2^48
        {"1.0e30", 0, "##conv_ovf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::uint32_t type = 0;
        EXPECT_EQ(ErrorOf([&] { type = Parse(c.text, kTime); }), c.error);
        if (*c.error == '\0') {
            ASSERT_EQ(type, PAR_TYPE_TIME);
            EXPECT_EQ(PAR_Result().value.t.time, c.ticks);
        }
    }
}

TEST_F(ArgParseTest, SlashAndFormatEndTheArgumentWhereTheyStand) {
    ASSERT_EQ(Parse("/Long", kAddress | EMU_ARG_SLASH), PAR_TYPE_EMPTY);
    EXPECT_STREQ(CBF_GetScanPosition(), "/Long");
    ASSERT_EQ(Parse("%Byte 1", kAddress | EMU_ARG_FORMAT), PAR_TYPE_EMPTY);
    EXPECT_STREQ(CBF_GetScanPosition(), "%Byte 1");
    EXPECT_EQ(Parse("", kAddress | PAR_TYPE_EMPTY), PAR_TYPE_EMPTY);
}

TEST_F(ArgParseTest, RangesBecomeOneAddressRange) {
    const std::uint32_t one = PAR_TYPE_ADDRESSRANGE | EMU_ARG_ONE_RANGE;
    ASSERT_EQ(Parse("0x100--0x1FF", one), PAR_TYPE_ADDRESSRANGE);
    const ParAddressRangeValue &r = PAR_Result().value.adrr;
    ASSERT_EQ(r.elnumber, 2u);
    EXPECT_EQ(r.elemente[0].address, 0x100u);
    EXPECT_EQ(r.elemente[1].address, 0x1FFu);
    EXPECT_EQ(r.elemente[0].access, 0u);
    // A range wrapping the top is two ranges: four bounds only when the caller takes them.
    EXPECT_EQ(ErrorOf([&] { Parse("0x5--0x1", one); }), "##cbf_simplerange");
    ASSERT_EQ(Parse("0x5--0x1", one | EMU_ARG_FOUR_BOUNDS), PAR_TYPE_ADDRESSRANGE);
    EXPECT_EQ(PAR_Result().value.adrr.elnumber, 4u);
}

TEST_F(ArgParseTest, BookmarkNamesStandForAddresses) {
    BOOKMARK_Seam().marks["entry"] = ParAddress{0x2000, 0x11000000, 0};
    ASSERT_EQ(Parse("\"entry\"", kAddress), PAR_TYPE_ADDRESS);
    EXPECT_EQ(PAR_Result().value.adr.address, 0x2000u);
    EXPECT_EQ(PAR_Result().value.adr.access, 0x11000000u);
    EXPECT_EQ(ErrorOf([] { Parse("\"nowhere\"", kAddress); }), "##emu_bmnotfound");
    // Where a string is accepted it stays a string.
    EXPECT_EQ(Parse("\"entry\"", kAddress | PAR_TYPE_STRING), PAR_TYPE_STRING);
}

TEST_F(ArgParseTest, ClassAndSpaceIdComeFromTheCurrentCoreWhenAsked) {
    g_core = EmuCoreClassPairs{0x11010000 | 7, 0, 0x21010000, 0, true};
    struct Case {
        std::uint8_t spaceSetting;
        std::uint32_t flags;
        std::uint32_t access;
        bool completed;
    } cases[] = {
        {0x00, kAddress | EMU_ARG_DATA_CLASS, 0, false}, // no space IDs in use: left open
        {0x01, kAddress, 0, false},                      // no class asked for
        {0x01, kAddress | EMU_ARG_DATA_CLASS, 0x21010000 | 7, true},
        {0x01, kAddress | EMU_ARG_PROGRAM_CLASS, 0x11010000 | 7, true},
        {0x80, kAddress | EMU_ARG_PROGRAM_CLASS, 0x11010000 | 7, true}, // bit 7 counts too
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        g_spaceSetting = c.spaceSetting;
        ASSERT_EQ(Parse("0x1000", c.flags), PAR_TYPE_ADDRESS);
        EXPECT_EQ(PAR_Result().value.adr.access, c.access);
        EXPECT_EQ(EMU_ArgumentSpaceIdCompleted(), c.completed);
    }
}

TEST_F(ArgParseTest, TheSymbolBrowserTakesWildcardWords) {
    static std::string seen;
    SYM_BrowseSeam().browseWildcard = [](const char *text, std::size_t length, const char *, int) {
        seen.assign(text, length);
        return seen.back() == '*' ? 2 : seen == "taken" ? 1 : 0;
    };
    ASSERT_EQ(Parse("taken rest", kAddress), PAR_TYPE_EMPTY);
    EXPECT_STREQ(CBF_GetScanPosition(), " rest");
    // A word ending in "*" opens the browser and the command does not go on.
    EXPECT_NE(ErrorOf([] {
                  try {
                      Parse("main*", kAddress);
                  } catch (...) {
                      throw HostErrorUnwind("stopped");
                  }
              }),
              "");
    EXPECT_EQ(seen, "main*");
    // Quoted words are no symbol names.
    seen.clear();
    Parse("\"a*\"", kAddress | PAR_TYPE_STRING);
    EXPECT_EQ(seen, "");
    // Without Address the browser is not asked.
    Parse("0x10", kHex);
    EXPECT_EQ(seen, "");
}

TEST_F(ArgParseTest, TextsOfTheProgramKeepTheCommandLine) {
    const char *line = "Data.dump 0x10";
    CBF_SetScanPosition(line);
    EXPECT_TRUE(EMU_ParseArgumentFromText("0x40", kAddress, 0));
    EXPECT_EQ(PAR_Result().value.adr.address, 0x40u);
    EXPECT_EQ(CBF_GetScanPosition(), line);
    EXPECT_FALSE(EMU_ParseArgumentFromText("0x40+", kAddress, 0));
    EXPECT_EQ(CBF_GetScanPosition(), line);
    // Over-long texts end in an error or a value, never past a buffer.
    const std::string words[] = {std::string(20000, 'a'), "\"" + std::string(20000, 'b') + "\"",
                                 std::string(20000, '7'), std::string(5000, '(')};
    for (const std::string &w : words) {
        EMU_ParseArgumentFromText(w.c_str(), kAddress | PAR_TYPE_STRING, 0);
        EXPECT_EQ(CBF_GetScanPosition(), line);
    }
}

TEST_F(ArgParseTest, ValuesAreLaidOutAsLittleEndianBytes) {
    CBF_SetRadixSetting(0x0A);
    const std::uint32_t flags = PAR_TYPE_EMPTY | PAR_TYPE_HEX | PAR_TYPE_INTEGER | PAR_TYPE_FLOAT;
    struct Case {
        const char *text;
        std::size_t size;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        const char *error;
    } cases[] = {
        {"0x12345678", 4, PAR_TYPE_HEX, {0x78, 0x56, 0x34, 0x12}, ""},
        {"-2", 3, PAR_TYPE_INTEGER, {0xFE, 0xFF, 0xFF}, ""},
        {"1 2 3 4", 16, PAR_TYPE_INTEGER, {4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}, ""},
        {"1 2 3", 16, PAR_TYPE_INTEGER, {3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"1 2", 3, PAR_TYPE_INTEGER, {2, 1, 0}, ""},
        {"1.0", 4, PAR_TYPE_FLOAT, {0, 0, 0x80, 0x3F}, ""},
        {"1.0", 8, PAR_TYPE_FLOAT, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, ""},
        {"1.0", 12, PAR_TYPE_FLOAT, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F, 0, 0}, ""},
        {"1.0 2.0", 8, PAR_TYPE_INTEGER, {0, 0, 0, 0x40, 0, 0, 0x80, 0x3F}, ""},
        {"1.0", 6, 0, {}, "##cbf_serror"},
        {"1.0 2.0", 4, 0, {}, "##cbf_serror"},
        {"", 4, PAR_TYPE_EMPTY, {0, 0, 0, 0}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> out(c.size, 0xAA);
        g_text = c.text;
        CBF_SetScanPosition(g_text.c_str());
        std::uint32_t type = 0;
        EXPECT_EQ(ErrorOf([&] { type = EMU_ParseValueBytes(out.data(), out.size(), flags); }), c.error);
        if (*c.error == '\0') {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(out, c.bytes);
        }
    }
}

} // namespace

namespace {

// A command whose argument is read as the case in g_prompts asks; its softkeys are what the
// typing pass leaves.
struct PromptCase {
    int form; // 0 no prompt, 1 one prompt, 2 two, 3 three, 4 the framework's value-and-range form
    std::uint32_t flags;
    const char *p1, *p2, *p3;
};
PromptCase g_prompts;

int PromptCommand(std::intptr_t) {
    const PromptCase &c = g_prompts;
    switch (c.form) {
    case 1:
        EMU_ParseArgumentPrompt(c.flags, c.p1, 0);
        break;
    case 2:
        EMU_ParseArgumentPrompts(c.flags, c.p1, c.p2, 0);
        break;
    case 3:
        EMU_ParseArgumentPrompts3(c.flags, c.p1, c.p2, c.p3, 0);
        break;
    case 4:
        CBF_ScanExpressionArgumentRange(c.flags, c.p1, c.p2);
        break;
    default:
        EMU_ParseArgumentDefault(c.flags);
    }
    CBF_EndOfArguments();
    return 1;
}

CBF_entry g_promptRoot[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(QVX_TestQualifiers()), nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "ARG", "ARG", "ARG", 0, PromptCommand, nullptr, nullptr},
    CBF_TEST_END,
};

std::vector<std::string> SoftkeysAfterTyping(const PromptCase &c) {
    g_prompts = c;
    CBF_EditText() = "ARG ";
    CBF_EditCursor() = 3 + 4;
    CBF_RunEditLine();
    CBF_entry *slots[CBF_MAX_SOFTKEYS];
    CBF_SetSoftkeyCount(CBF_MAX_SOFTKEYS);
    const int n = CBF_BuildCurrentSoftkeys(slots);
    std::vector<std::string> labels;
    for (int i = 0; i < n; ++i)
        if (*slots[i]->softkey && std::string(slots[i]->softkey).find("other") == std::string::npos &&
            std::string(slots[i]->softkey).find("previous") == std::string::npos)
            labels.emplace_back(slots[i]->softkey);
    return labels;
}

} // namespace

TEST_F(ArgParseTest, SoftkeysShowTheAcceptedTypesAndThePrompts) {
    QVX_UseTestRootTable(g_promptRoot);
    using L = std::vector<std::string>;
    const std::uint32_t i = PAR_TYPE_INTEGER, t = PAR_TYPE_TIME, s = PAR_TYPE_STRING, r = PAR_TYPE_RANGE,
                        f = PAR_TYPE_FLOAT;
    struct Case {
        PromptCase prompt;
        L labels;
    } cases[] = {
        {{0, kAddress | EMU_ARG_SLASH, nullptr, nullptr, nullptr}, L{"<address>", "/"}},
        {{0, EMU_ARG_SYMBOL, nullptr, nullptr, nullptr}, L{"<symbol name>"}},
        {{1, i | t, "<cycles>", nullptr, nullptr}, L{"<cycles>", " <time>  "}},
        {{1, kAddress | r, "<where>", nullptr, nullptr}, L{"<where>", "<where>"}},
        {{2, i | r, "<from>", "<span>", nullptr}, L{"<from>", "<span>"}},
        {{2, i | s, "<name>", "<count>", nullptr}, L{"<name>", "<count>"}},
        {{3, s | f | i, "<a>", "<b>", "<c>"}, L{"<a>", "<b>", "<c>"}},
        {{0, s | f | i, nullptr, nullptr, nullptr}, L{"<string> ", " <value> ", " <float> "}}, // restored
        {{4, i | r, "<from>", "<span>", nullptr}, L{"<from>", "<span>"}},
        {{4, kAddress | t, "<a>", "<b>", nullptr}, L{"<address>", " <time>  "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prompt.flags);
        EXPECT_EQ(SoftkeysAfterTyping(c.prompt), c.labels);
    }
}
