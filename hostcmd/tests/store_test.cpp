// The settings-script writer and the store commands: line layout, compaction, the appended
// settings block of data files, and what STOre, ClipSTOre and AutoSTOre write and run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "hostcmd/store.h"
#include "hostcmd/storecmd.h"
#include "script/services.h"
#include "testing/fixture.h"
#include "win/marks.h"
#include "win/output/format.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file without its date line and the empty line behind it.
std::string WithoutDate(const std::string &text) {
    if (text.rfind("// ", 0) != 0)
        return text;
    const auto end = text.find("\n\n");
    return end == std::string::npos ? text : text.substr(end + 2);
}

class StoreTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        WIN_SetClipboardMode(1);
    }
    void TearDown() override {
        WIN_SetPlainExportMode(false);
        WIN_SetClipboardMode(0);
        QvxTest::TearDown();
    }
    // What the writer calls put on the clipboard target.
    static std::string Capture(const std::function<void()> &calls) {
        WIN_ClipboardWrite(WIN_CLIP_CLEAR, nullptr, 0);
        calls();
        return Clipboard();
    }
    static std::string Clipboard() {
        std::string text;
        char piece[1024];
        for (std::size_t n; (n = WIN_ClipboardReadAt(text.size(), piece, sizeof piece)) > 0;)
            text.append(piece, n);
        return text;
    }
    std::string Path(const std::string &name) const { return (TempDir() / name).string(); }
};

std::uint8_t g_flagA = 1, g_flagB = 0;
int FlagHandler(std::intptr_t) {
    return 1;
}
CBF_entry flagTable[] = {
    {CBF_TYPECOMMAND, "FA", "FLAGALPHA", " FlagAlpha ", reinterpret_cast<std::intptr_t>(&g_flagA),
     FlagHandler, nullptr, nullptr},
    {CBF_TYPECOMMAND | CBF_FLAGDISABLED, "FD", "FLAGDISABLED", "FlagDisabled",
     reinterpret_cast<std::intptr_t>(&g_flagA), FlagHandler, nullptr, nullptr},
    {CBF_TYPECOMMAND, "FN", "FLAGNOLABEL", "", reinterpret_cast<std::intptr_t>(&g_flagA), FlagHandler,
     nullptr, nullptr},
    {CBF_TYPECOMMAND, "", "FLAGBETA", "FlagBeta", reinterpret_cast<std::intptr_t>(&g_flagB), FlagHandler,
     nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

TEST_F(StoreTest, LineFunctionsLayOutTheirLines) {
    struct Case {
        const char *what;
        StoreSettings settings;
        std::function<void()> calls;
        const char *expected;
    };
    const StoreSettings blanks4{}, tab{1, true, false, true}, compact{4, false, true, true};
    const Case cases[] = {
        {"IF block", blanks4,
         [] {
             COM_StoreBeginIf("X");
             COM_StoreLine("A");
             COM_StoreEndBlock();
         },
         "IF X\n(\n    A\n)\n"},
        {"IF block with tabs", tab,
         [] {
             COM_StoreBeginIf("X");
             COM_StoreLine("A");
             COM_StoreEndBlock();
         },
         "IF X\n(\n\tA\n)\n"},
        {"pending IF indents one line", blanks4,
         [] {
             COM_StoreIfLine("Y");
             COM_StoreLine("B");
             COM_StoreLine("C");
         },
         "IF Y\n    B\nC\n"},
        {"line feeds split, blanks trimmed", blanks4, [] { COM_StoreLine("  one \t\ntwo\n\nthree  "); },
         "one\ntwo\n\nthree\n"},
        {"compact page line", compact,
         [] {
             COM_StoreBeginIf("X");
             COM_StoreLine("WinPAGE.Create mypage  ;the page");
             COM_StoreEndBlock();
         },
         "IF X\n(\n    WPAGE.C mypage\n)\n"},
        {"compact VAR line keeps its semicolon", compact, [] { COM_StoreLine("VAR.Set x=1;y"); },
         "VAR.S x=1;y\n"},
        {"compact keeps empty lines, drops blank ones", compact,
         [] {
             COM_StoreLine("");
             COM_StoreLine("   ");
             COM_StoreEmptyLine();
         },
         "\n\n"},
        {"a removed comment does not swallow the lines after it", compact,
         [] { COM_StoreLine("// comment\nSETUP.STOre.INDENTation TAB"); }, "SETUP.STO.INDENT TAB\n"},
        {"value lines", blanks4,
         [] {
             COM_StoreDecimal("SETUP.STOre.INDENTation", 4);
             COM_StoreDecimal64("X.Y", -5000000000LL);
             COM_StoreHex64("Data.Set", 0xABCDEF, " %Long");
             COM_StoreHex64("Z", 0, nullptr);
             COM_StoreOnOff("TOOLBAR", true);
             COM_StorePrintf("%s=%d", "&a", 7);
         },
         "SETUP.STOre.INDENTation 4.\nX.Y -5000000000.\nData.Set 0xABCDEF %Long\nZ 0x0\nTOOLBAR ON\n&a=7\n"},
        {"plain export drops the decimal point", blanks4,
         [] {
             WIN_SetPlainExportMode(true);
             COM_StoreDecimal("SETUP.STOre.INDENTation", 4);
             COM_StoreDecimal64("X", 12);
             WIN_SetPlainExportMode(false);
         },
         "SETUP.STOre.INDENTation 4\nX 12\n"},
        {"keywords and flag lists by label", blanks4,
         [] {
             COM_StoreKeyword("MODE ", flagTable, FlagHandler, reinterpret_cast<std::intptr_t>(&g_flagB));
             COM_StoreKeyword("MODE ", flagTable, FlagHandler, 12345);
             COM_StoreFlagList("OPT", flagTable);
         },
         "MODE FlagBeta\nOPT FlagAlpha ON\nOPT FlagBeta OFF\n"},
        {"keywords and flag lists by short name when compact", compact,
         [] {
             COM_StoreKeyword("MODE ", flagTable, FlagHandler, reinterpret_cast<std::intptr_t>(&g_flagA));
             COM_StoreFlagList("OPT", flagTable);
         },
         "MODE FA\nOPT FA ON\nOPT FlagBeta OFF\n"},
    };
    for (const Case &c : cases) {
        COM_StoreSettingsRecord() = c.settings;
        EXPECT_EQ(Capture(c.calls), c.expected) << c.what;
    }
}

TEST_F(StoreTest, LongLinesAreCutToTheLineBuffer) {
    COM_StoreSettingsRecord().indentWidth = 32;
    const std::string text(5000, 'x');
    const std::string out = Capture([&] {
        COM_StoreBeginIf("X");
        COM_StoreLine(text.c_str());
    });
    const std::string line = out.substr(out.find("(\n") + 2);
    EXPECT_EQ(line, std::string(32, ' ') + std::string(COM_STORE_LINE_SIZE - 32 - 1, 'x') + "\n");
}

TEST_F(StoreTest, CompactionKeepsQuotesAndIsIdempotent) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"SETUP.STOre.INDENTation TAB", "SETUP.STO.INDENT TAB"},
        {"  WinPAGE.Create name  ; comment", "  WPAGE.C name"},
        {"// STOre/ClipSTOre initial settings", ""},
        {"   \t ", ""},
        {"PRINT \"a;b  //c\"  ; gone", "PRINT \"a;b  //c\""},
        {"&name=\"Value; kept\"", "&name=\"Value; kept\""},
        {"Data.Set 'a' ';' x", "D.S 'a' ';' x"},
        {"AREA.Create A  10.   5.", "AREA.C A 10. 5."},
        {"PATH.Set dir/sub//x", "PATH.S dir/sub"},
        {"Wx'y''z'w;", "W'y''z'w"},
        {"abc def", ""},
        {"v.set a;b", "v. a;b"},
        {"a/b/", ""},
    };
    for (const auto &c : cases) {
        std::string buffer = c.in;
        const int n = COM_StoreCompactLine(buffer.data());
        EXPECT_EQ(std::string(buffer.c_str()), c.out) << c.in;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.out))) << c.in;
        std::string again = buffer.c_str();
        COM_StoreCompactLine(again.data());
        EXPECT_EQ(std::string(again.c_str()), std::string(buffer.c_str())) << "twice: " << c.in;
    }
}

TEST_F(StoreTest, ValuesAreQuotedSoThatTheyReadBack) {
    const struct {
        const char *value;
        bool expression;
        bool ok;
        const char *out;
    } cases[] = {
        {"plain", false, true, "\"plain\""},
        {"say \"hi\"", false, true, "\"say \"\"hi\"\"\""},
        {"a\nb", true, true, "\"a\"+CONVert.CHAR(0x0A)+\"b\""},
        {"a\r\n", true, true, "\"a\"+CONVert.CHAR(0x0D)+\"\"+CONVert.CHAR(0x0A)+\"\""},
        {"a\nb", false, false, ""},
        {"a&w", true, true, "\"a\"+CONVert.CHAR(0x26)+\"w\""},
        {"a&w", false, true, "\"a&w\""},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(COM_StoreQuote(out, c.value, c.expression), c.ok) << c.value;
        EXPECT_EQ(out, c.out) << c.value;
    }
}

// A data file that ends with a settings block written through the block target.
class StoreBlockTest : public StoreTest {
protected:
    static void Append(void *handle, void *, const void *bytes, std::size_t length) {
        static_cast<std::string *>(handle)->append(static_cast<const char *>(bytes), length);
    }
    std::string BlockFile(const std::string &name, const std::string &data,
                          const std::vector<std::string> &lines) {
        std::string content = data;
        COM_StoreSettingsRecord().compact = true; // never applies to blocks
        COM_StoreBlockBegin(&content, nullptr, Append);
        for (const std::string &line : lines)
            COM_StoreLine(line.c_str());
        COM_StoreBlockEnd();
        return WriteFile(name, content);
    }
    // The scripts the blocks started, with their errors reported as the main loop reports them.
    static void RunScripts() {
        CBF_CallWithErrorTrap([](void *) { KEL_Step(); }, nullptr);
    }
    static bool Run(const std::string &path, std::int64_t *size, bool run) {
        FileObject *file = FILE_Open(path.c_str(), FILE_OPEN_READ);
        EXPECT_NE(file, nullptr);
        if (!size)
            return false;
        *size = FILE_GetSize64(file);
        const bool ran = COM_StoreBlockRun(file, size, run);
        FILE_Close(file);
        return ran;
    }
};

TEST_F(StoreBlockTest, BlockIsWrittenFoundAndRunUnderTheFilter) {
    const std::string data = "DATA\x01\x02";
    const std::string path = BlockFile(
        "trace.bin", data,
        {"PRINT \"from block\"", "// STOre comment stays in a block", "OS.Command touch pwned",
         "os.c touch pwned2", "B::DO other.kph", "&c OS.Command", "&value=\"ok\"", "AREA.OPEN A000 \"x.log\"",
         "&cmd=\"AREA.OPEN A000 y.log\"", "RePeaT 1. PRINT \"repeated\"", "&cmd"});
    const std::string content = ReadAll(path);
    ASSERT_EQ(content.substr(data.size(), 4), "((((");
    EXPECT_EQ(content.substr(content.size() - 4), "))))");

    std::int64_t size = 0;
    EXPECT_FALSE(Run(path, &size, false)) << "without the run flag nothing runs";
    EXPECT_EQ(size, static_cast<std::int64_t>(data.size()));

    EXPECT_TRUE(Run(path, &size, true));
    EXPECT_EQ(size, static_cast<std::int64_t>(data.size()));
    RunScripts();
    EXPECT_TRUE(QVX_AreaHas("from block"));
    for (const char *refused :
         {"OS.Command touch pwned", "os.c touch pwned2", "B::DO other.kph", "&c OS.Command", "AREA.OPEN"})
        EXPECT_TRUE(QVX_AreaHas(std::string("settings block line refused: ") + refused)) << refused;
    EXPECT_FALSE(fs::exists(TempDir() / "x.log"));
    EXPECT_FALSE(QVX_AreaHas("refused: &value")) << "a macro assignment is a setting";
    EXPECT_TRUE(QVX_AreaHas("repeated"));

    // What a line starts only when it runs is refused when it runs, and the block goes on; the
    // user's own lines are not filtered.
    const std::string hidden =
        BlockFile("hidden.bin", "", {"RePeaT 1. AREA.OPEN A000 \"z.log\"", "PRINT \"after the refusal\""});
    EXPECT_TRUE(Run(hidden, &size, true));
    RunScripts();
    EXPECT_TRUE(QVX_AreaHas("command refused in a settings block: AREA.OPEN A000 \"z.log\""));
    EXPECT_TRUE(QVX_AreaHas("after the refusal"));
    EXPECT_FALSE(fs::exists(TempDir() / "z.log"));
    EXPECT_EQ(QVX_RunCommand("AREA.OPEN A000 \"" + Path("user.log") + "\"").error, "");
    EXPECT_TRUE(fs::exists(TempDir() / "user.log"));
    QVX_RunCommand("AREA.CLOSE A000");
}

TEST_F(StoreBlockTest, DamagedBlocksLeaveTheSizeOrRunNothing) {
    auto count = [](std::int32_t n) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(n) >> (8 * i));
        return bytes;
    };
    const struct {
        const char *what;
        std::string content;
        std::int64_t size; // after the call
        bool ran;
    } cases[] = {
        {"empty block", std::string("xy") + "((((" + count(0) + "))))", 2, true},
        {"count larger than the file", "xy((((" + count(1000) + "))))", 14, false},
        {"negative count", "xy((((" + count(-20) + "))))", 14, false},
        {"count reaching past the start", "((((" + count(1) + "))))", 12, false},
        {"leading marker missing", "xy[[[[A\n" + count(2) + "))))", 2, false},
        {"no trailing marker", "xy((((" + count(0) + ")))X", 14, false},
        {"shorter than a block", "))))", 4, false},
    };
    for (const auto &c : cases) {
        const std::string path = WriteFile("damaged.bin", c.content);
        std::int64_t size = 0;
        EXPECT_EQ(Run(path, &size, true), c.ran) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        RunScripts();
    }
}

TEST_F(StoreBlockTest, CopyAppendsTheBlockUnchanged) {
    const std::string source = BlockFile("source.bin", "SRC", {"PRINT 1", "IF TRUE()", "PRINT 2"});
    const std::string plain = WriteFile("plain.bin", "no block here");
    const std::string block = ReadAll(source).substr(3);
    for (const auto &[from, expected] :
         {std::pair{source, std::string("DEST") + block}, std::pair{plain, std::string("DEST")}}) {
        const std::string destination = WriteFile("dest.bin", "DEST");
        FileObject *in = FILE_Open(from.c_str(), FILE_OPEN_READ);
        FileObject *out = FILE_Open(destination.c_str(), FILE_OPEN_READ_WRITE);
        COM_StoreBlockCopy(out, in);
        FILE_Close(in);
        FILE_Close(out);
        EXPECT_EQ(ReadAll(destination), expected) << from;
    }
}

TEST_F(StoreTest, StoreWritesTheNamedSectionsInOrder) {
    const std::string file = Path("s.kph");
    EXPECT_EQ(QVX_RunCommand("STOre " + file).error, "");
    EXPECT_FALSE(fs::exists(file)) << "no section: no file";

    ASSERT_EQ(QVX_RunCommand("SETUP.STOre.INDENTation TAB").error, "");
    ASSERT_EQ(QVX_RunCommand("GLOBAL &one").error, "");
    ASSERT_EQ(QVX_RunCommand("&one=\"a \"\"q\"\"; b  c \xC3\xA4\"").error, "");
    ASSERT_EQ(QVX_RunCommand("STOre " + file + " GLOBAL STOre").error, "");
    const std::string text = ReadAll(file);
    EXPECT_EQ(text.rfind("// qvx ", 0), 0u) << text;
    const std::string body = WithoutDate(text);
    const std::string sections = "GLOBAL &one\n"
                                 "&one=\"a \"\"q\"\"; b  c \xC3\xA4\"\n"
                                 "\n"
                                 "// STOre/ClipSTOre initial settings\n"
                                 "SETUP.STOre.RESet\n"
                                 "SETUP.STOre.SYMBOLIC ON\n"
                                 "SETUP.STOre.INDENTation TAB\n"
                                 "\n"
                                 "ENDDO\n";
    EXPECT_EQ(body.substr(body.size() - std::min(body.size(), sections.size())), sections) << body;

    ASSERT_EQ(QVX_RunCommand("STOre " + file + " GLOBAL /NoDate").error, "");
    EXPECT_NE(ReadAll(file).rfind("// qvx", 0), 0u) << "/NoDate writes no date line";
}

TEST_F(StoreTest, CommandLineErrors) {
    const std::string file = Path("e.kph");
    const struct {
        std::string line;
        const char *error;
    } cases[] = {
        {"STOre", "##cbf_morearg"},
        {"STOre " + file + " STOre /NoDate STOre", "##cbf_serror"},
        {"STOre " + file + " STOre STOre", "##cbf_lockkeyw"},
        {"STOre " + file + " NoSuchSection", "##cbf_invkeyw"},
        {"STOre " + file + " %NoSuchFormat STOre", "##cbf_invkeyw"},
        {"SETUP.STOre.INDENTation 33.", "##cbf_valtoolarge"},
        {"SETUP.STOre.INDENTation -1.", "##cbf_valtoosmall"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error) << c.line;
    EXPECT_EQ(COM_StoreSettingsRecord().indentWidth, 4);
}

TEST_F(StoreTest, ClipStoreHasNoDateAndDeprecatedKeywordsNoteOnce) {
    ASSERT_EQ(QVX_RunCommand("ClipSTOre Win").error, "");
    EXPECT_EQ(Clipboard().find("// qvx"), std::string::npos);
    ASSERT_EQ(QVX_RunCommand("ClipSTOre STOre").error, "");
    EXPECT_NE(Clipboard().find("SETUP.STOre.INDENTation 4.\n"), std::string::npos) << Clipboard();

    const std::string note =
        "INFO: Keywords 'HEX' and 'Symbolic' are deprecated with STOre/ClipSTOre/AutoSTOre";
    auto notes = [&] {
        int n = 0;
        for (const std::string &line : QVX_AreaLines())
            n += line.rfind(note, 0) == 0;
        return n;
    };
    ASSERT_EQ(QVX_RunCommand("ClipSTOre HEX STOre").error, "");
    ASSERT_EQ(QVX_RunCommand("ClipSTOre STOre HEX").error, "");
    EXPECT_EQ(notes(), 1);
}

// A section table of the test's own: the probe section writes the symbolic flag it sees.
int ProbeSection(std::intptr_t value) {
    COM_StorePrintf("PROBE%d %s", static_cast<int>(value), COM_StoreSymbolic() ? "symbol" : "number");
    return 1;
}
CBF_entry probeGroup[] = {
    {CBF_TYPECOMMAND, "THREE", "THREE", "THREE", 3, ProbeSection, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry probeSections[] = {
    {CBF_TYPEPRECOMMAND, "GROUP", "GROUP", "GROUP", CBF_TableRef(probeGroup), nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "ONE", "ONE", "ONE", 1, ProbeSection, nullptr, nullptr},
    {CBF_TYPECOMMAND, "TWO", "TWO", "TWO", 2, ProbeSection, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
int CmdProbeStore(std::intptr_t) {
    return COM_StoreCommand(probeSections, COM_STORE_KIND_CLIP);
}
CBF_entry probeRoot[] = {
    {CBF_TYPECOMMAND, "PROBESTORE", "PROBESTORE", "PROBESTORE", 0, CmdProbeStore, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

TEST_F(StoreTest, FormatsAndGroupsOfASectionTable) {
    ASSERT_TRUE(CBF_RegisterRootTable(probeRoot));
    const struct {
        const char *arguments;
        const char *expected;
    } cases[] = {
        {"TWO ONE", "PROBE2 symbol\nPROBE1 symbol\n"},
        {"%NosYmbol ONE TWO", "PROBE1 number\nPROBE2 number\n"},
        {"%NY ONE %sYmbol TWO", "PROBE1 number\nPROBE2 symbol\n"},
        {"GROUP THREE ONE", "PROBE3 symbol\nPROBE1 symbol\n"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(QVX_RunCommand(std::string("PROBESTORE ") + c.arguments).error, "") << c.arguments;
        EXPECT_EQ(Clipboard(), c.expected) << c.arguments;
    }
    EXPECT_EQ(QVX_RunCommand("PROBESTORE ONE GROUP").error, "##cbf_needkeyword");
    EXPECT_EQ(QVX_RunCommand("PROBESTORE GROUP ONE").error, "##cbf_invkeyw");
    ASSERT_EQ(QVX_RunCommand("SETUP.STOre.SYMBOLIC OFF").error, "");
    ASSERT_EQ(QVX_RunCommand("PROBESTORE ONE").error, "");
    EXPECT_EQ(Clipboard(), "PROBE1 number\n");
}

TEST_F(StoreTest, AutoStoreUsesAPrivateDirectoryAndRunsOnlyPrivateFiles) {
    // Without QVXTMP the file goes into a directory of the user's own.
    if (!std::getenv("QVXTMP")) {
        const std::string name = COM_StoreAutoDefaultName();
        ASSERT_FALSE(name.empty());
        struct stat st {};
        ASSERT_EQ(::stat(fs::path(name).parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << name;
        EXPECT_EQ(st.st_uid, ::geteuid());
    }

    const std::string own =
        WriteFile("auto.kph", "PRINT \"auto ran\"\nGLOBAL &autoran\n&autoran=\"yes\"\nENDDO\n");
    fs::permissions(own, fs::perms::others_write, fs::perm_options::add);
    ASSERT_EQ(QVX_RunCommand("AutoSTOre " + own + " GLOBAL").error, "");
    KEL_Step();
    EXPECT_TRUE(QVX_AreaHas("AutoSTOre file may be changed by other users, not run"));
    EXPECT_FALSE(QVX_AreaHas("auto ran"));

    fs::permissions(own, fs::perms::others_write | fs::perms::group_write, fs::perm_options::remove);
    ASSERT_EQ(QVX_RunCommand("AutoSTOre " + own + " GLOBAL").error, "");
    KEL_Step();
    EXPECT_TRUE(QVX_AreaHas("auto ran"));

    // At the end of the program the request writes the file.
    EXPECT_TRUE(COM_StoreAutoWrite());
    EXPECT_NE(ReadAll(own).find("&autoran=\"yes\"\n"), std::string::npos);
    EXPECT_FALSE(COM_StoreAutoWrite()) << "the request is used once";
}

} // namespace
