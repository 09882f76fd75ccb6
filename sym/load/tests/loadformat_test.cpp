#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "host/error.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/messages.h"
#include "hostcmd/help.h"
#include "hostcmd/helpdb.h"
#include "sym/load/detect.h"
#include "sym/load/loaderror.h"
#include "sym/load/loadformat.h"
#include "testing/fixture.h"
#include "testing/helpimage.h"

namespace {

class LoadFrontEndTest : public QvxTest {
protected:
    // Opens a file of the given bytes as the load file, read up to `consumed` bytes.
    void OpenLoadFile(const std::string &bytes, std::size_t consumed) {
        path_ = WriteFile("in.bin", bytes);
        LOAD_State().file = FILE_Open(path_.c_str(), FILE_OPEN_READ);
        ASSERT_NE(LOAD_State().file, nullptr);
        for (std::size_t i = 0; i < consumed; ++i)
            FILE_ReadByte(LOAD_State().file);
    }
    void TearDown() override {
        LOAD_FinishAndClose();
        QvxTest::TearDown();
    }
    std::string path_;
};

std::string Raised(const std::function<void()> &raise) {
    EXPECT_EQ(LOAD_RunWithRecovery(raise), -1);
    return LOAD_LastUnwind().Id();
}

TEST_F(LoadFrontEndTest, RaisersUnwindWithTheirIdentifierAndPositionSlots) {
    OpenLoadFile("0123456789", 5);
    const struct {
        std::function<void()> raise;
        const char *id;
        const char *slot1;
        const char *slot2;
    } cases[] = {
        {LOAD_RaiseEof, "#file_erreof", "4", ""},
        {LOAD_RaiseInconsistent, "#load_incons", "4", ""},
        {LOAD_RaiseHasRelocations, "#load_hasreloc", "4", ""},
        {LOAD_RaiseSeekError, "#load_seekerr", "4", ""},
        {LOAD_RaiseWrongItem, "#load_wrongitem", "4", ""},
        {[] { LOAD_RaiseWrongChar(0x0A); }, "#load_wrongchar", "4", "0A"},
        {[] { LOAD_RaiseInconsistentValue(4000000000u); }, "#load_inconsp", "4000000000", ""},
        {LOAD_RaiseWrongForm, "#load_wrongform", "", ""},
        {[] { LOAD_RaiseError("#load_unknownformat"); }, "#load_unknownformat", "", ""},
        {LOAD_OpNotImplemented, "#notimp", "", ""},
    };
    for (const auto &c : cases) {
        for (int slot = 0; slot < LOAD_PARAM_SLOTS; ++slot)
            LOAD_SetMessageParam(slot, "");
        LOAD_ClearWarnings();
        EXPECT_EQ(Raised(c.raise), c.id);
        EXPECT_EQ(LOAD_MessageParam(1), c.slot1) << c.id;
        EXPECT_EQ(LOAD_MessageParam(2), c.slot2) << c.id;
        EXPECT_TRUE(LOAD_HadWarnings()) << c.id;
    }
    // The position raisers name the file and the offset of the byte just read.
    EXPECT_EQ(Raised(LOAD_RaiseInconsistent), "#load_incons");
    EXPECT_EQ(LOAD_MessageParam(0), FILE_GetName(LOAD_State().file));
    EXPECT_EQ(LOAD_GetErrorPosition().offset, 4);
    EXPECT_EQ(LOAD_LastUnwind().Inserts().at(1), "4");
}

TEST_F(LoadFrontEndTest, WrongItemsFillOnlyTheSlotsGiven) {
    LOAD_SetMessageParam(0, "kept.elf");
    LOAD_SetMessageParam(2, "kept item");
    EXPECT_EQ(Raised([] { LOAD_RaiseWrongItems(nullptr, 0x1234, nullptr, 0x00ABCDEF); }), "#load_wrongitems");
    EXPECT_EQ(LOAD_MessageParam(0), "kept.elf");
    EXPECT_EQ(LOAD_MessageParam(1), "4660");
    EXPECT_EQ(LOAD_MessageParam(2), "kept item");
    EXPECT_EQ(LOAD_MessageParam(3), "0xABCDEF");
    EXPECT_EQ(LOAD_GetErrorPosition().offset, 0x1234);

    LOAD_WarnWrongLocationDescriptions(nullptr, 7, "DW_OP", 0);
    EXPECT_EQ(LOAD_MessageParam(2), "DW_OP");
    EXPECT_EQ(LOAD_MessageParam(3), "0x0");
    // Long texts are cut, never overrun.
    LOAD_SetMessageParam(2, std::string(2000, 'x'));
    EXPECT_EQ(LOAD_MessageParam(2).size(), LOAD_PARAM_MAX);
}

TEST_F(LoadFrontEndTest, WarningsReturnMarkTheLoadAndGoToTheLogFile) {
    OpenLoadFile("abc", 2);
    const std::string logPath = (TempDir() / "diag.qvx").string();
    LOAD_State().logFile =
        FILE_Open(logPath.c_str(), FILE_OPEN_WRITE | FILE_OPEN_CREATE | FILE_OPEN_TRUNCATE);
    ASSERT_NE(LOAD_State().logFile, nullptr);
    LOAD_ClearWarnings();
    LOAD_WarnChecksum(0x12, 0xFFFFFFFF);
    EXPECT_TRUE(LOAD_HadWarnings());
    EXPECT_EQ(LOAD_MessageParam(1), "00000012");
    EXPECT_EQ(LOAD_MessageParam(2), "FFFFFFFF");
    LOAD_WarnCompBugSource();
    LOAD_ReportErrorText("#load_wwrongitem");
    FILE_Close(LOAD_State().logFile);
    LOAD_State().logFile = nullptr;
    std::ifstream log(logPath);
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "#load_checksum\n#load_compbugsrc\n#load_wwrongitem\n");
}

// What a user reads: the texts of the help with the raiser's slots (or the file layer's name) in
// their placeholders, also for errors that wait in the deferred queue.
TEST_F(LoadFrontEndTest, MessagesShowTheSlotsTheRaiserLeft) {
    HELP_SetProgramBuildMonth(2024, 1);
    HELP_LoadImage(QVX_HelpImage(QVX_HelpParts(
                       QVX_HelpMessageRecord(".LOAD_INCONS", "file <file> inconsistent at offset <offset>") +
                       QVX_HelpMessageRecord(
                           ".LOAD_WWRONGITEMS",
                           "ignored wrong <item> in <file> at offset <offset>, value <value>", "2,0,1,3") +
                       QVX_HelpMessageRecord("..FILE_ERRSYNTAX", "file name wrong: <name>"))),
                   TempDir().c_str());
    OpenLoadFile("0123456789", 5);
    const std::string name = FILE_GetName(LOAD_State().file);

    EXPECT_EQ(Raised(LOAD_RaiseInconsistent), "#load_incons");
    EXPECT_TRUE(QVX_AreaHas("file " + name + " inconsistent at offset 4")) << HELP_ComposedText();

    LOAD_WarnWrongItems(nullptr, 16, "section size", 0x1F);
    EXPECT_TRUE(QVX_AreaHas("Warning: ignored wrong section size in " + name + " at offset 16, value 0x1F"))
        << HELP_ComposedText();

    // The file layer's errors name what the file layer was given, not the slots of the last load.
    FILE_RecordError(FILE_ERR_SYNTAX, FILE_MASK_NONE, "bad|name");
    EXPECT_EQ(Raised(LOAD_RaiseFileError), "##FILE_ERRSYNTAX");
    EXPECT_TRUE(QVX_AreaHas("file name wrong: bad|name")) << HELP_ComposedText();
    // A file layer's text without a place for the name gets it behind, raised or warned; the
    // identifier that unwinds and goes to the log stays the file layer's.
    const std::string missing = (TempDir() / "missing.elf").string();
    EXPECT_EQ(FILE_Open(missing.c_str(), FILE_OPEN_READ), nullptr);
    EXPECT_EQ(Raised(LOAD_RaiseFileError), "#FILE_ERRNFD");
    EXPECT_TRUE(QVX_AreaHas("file not found, file " + missing)) << HELP_ComposedText();
    const std::string logPath = (TempDir() / "diag.qvx").string();
    LOAD_State().logFile =
        FILE_Open(logPath.c_str(), FILE_OPEN_WRITE | FILE_OPEN_CREATE | FILE_OPEN_TRUNCATE);
    ASSERT_NE(LOAD_State().logFile, nullptr);
    FILE_RecordError(FILE_ERR_ACCESS, FILE_MASK_NONE, "/locked/app.elf");
    LOAD_WarnFileError();
    FILE_Close(LOAD_State().logFile);
    LOAD_State().logFile = nullptr;
    EXPECT_TRUE(QVX_AreaHas("Warning: no access, file /locked/app.elf")) << HELP_ComposedText();
    std::ifstream log(logPath);
    std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, "#FILE_ERRACCESS\n");

    // Two queued reports of one identifier keep their own slots.
    HOST_QueueMessage("!!queued first");
    FILE_ReadByte(LOAD_State().file);
    EXPECT_EQ(Raised(LOAD_RaiseInconsistent), "#load_incons");
    FILE_ReadByte(LOAD_State().file);
    EXPECT_EQ(Raised(LOAD_RaiseInconsistent), "#load_incons");
    HOST_FlushMessageQueue(0);
    EXPECT_TRUE(QVX_AreaHas("file " + name + " inconsistent at offset 5"));
    EXPECT_TRUE(QVX_AreaHas("file " + name + " inconsistent at offset 6"));
}

int g_finishCalls = 0;
const LoadFormatDescriptor kCounting = {LOAD_OpNothing,
                                        LOAD_OpNothing,
                                        LOAD_OpOne,
                                        LOAD_OpMinusOne,
                                        [] { ++g_finishCalls; },
                                        LOAD_OpNotImplemented,
                                        LOAD_OpNotImplemented,
                                        LOAD_OpMinusOne,
                                        LOAD_OpMinusOne,
                                        LOAD_OpNotImplemented,
                                        0,
                                        "Counting"};

// The error paths may pass through the finish twice; the format's own finish runs once.
TEST_F(LoadFrontEndTest, FinishAndCloseIsSafeToRepeat) {
    OpenLoadFile("x", 0);
    LOAD_SetCurrentFormat(&kCounting);
    g_finishCalls = 0;
    LOAD_FinishAndClose();
    EXPECT_EQ(LOAD_State().file, nullptr);
    LOAD_FinishAndClose();
    EXPECT_EQ(g_finishCalls, 1);
}

TEST_F(LoadFrontEndTest, ResultMessageTable) {
    LOAD_State().fileName = "app.elf";
    LoadFormatDescriptor elf = kCounting;
    std::snprintf(elf.tag, sizeof elf.tag, "ELF");
    const struct {
        bool warnings;
        std::uint64_t dropped;
        const char *extra;
        int saved;
        const char *line;
    } cases[] = {
        {false, 0, "", 0, "file 'app.elf' (ELF) loaded."},
        {true, 12, "", 0, "file 'app.elf' (ELF) loaded with warnings. 12 bytes dropped."},
        {false, 3, "", 0, "file 'app.elf' (ELF) loaded. 3 bytes dropped."},
        {false, 0, "no code", 0, "file 'app.elf' (ELF, no code) loaded."},
        {true, 0, "", 1, "file 'app.elf' (ELF) saved with warnings."},
    };
    for (const auto &c : cases) {
        LOAD_SetCurrentFormat(&elf);
        LOAD_State().hadWarnings = c.warnings;
        LOAD_State().bytesDropped = c.dropped;
        LOAD_State().messageExtra = c.extra;
        EXPECT_EQ(LOAD_ResultMessageText(c.saved), c.line);
    }
    LOAD_PrintResultMessage(0);
    EXPECT_TRUE(QVX_AreaHas("file 'app.elf' (ELF) loaded with warnings."));
    // Making a format current starts its result afresh.
    LOAD_SetCurrentFormat(&elf);
    EXPECT_EQ(LOAD_ResultMessageText(0), "file 'app.elf' (ELF) loaded.");
    EXPECT_EQ(LOAD_State().lastFileName, "app.elf");
}

TEST_F(LoadFrontEndTest, ContentDetectionNamesTheFormat) {
    const std::string stx(1, '\x02'), dc2(1, '\x12');
    const struct {
        std::string bytes;
        const char *type;
    } cases[] = {
        {"", "BINARY"},
        {"\x01\xDF", "XCOFF"},
        {std::string("\x01\x00", 2), "COFF"},
        {"\x7F", "ELF"},
        {"S0030000FC\nS30500000000FA\n", "S3RECORD"},
        {"$$ header\nS1130000\n", "S1RECORD"},
        {":10000000", "INTELHEX"},
        {"ASAP2 x", "ASAP2"},
        {"EST", "ESTFB"},
        {"MZ", "EXE"},
        {"Mx", "UBROF"},
        {"\xE0", "IEEE"},
        {"\xB2", "OMF"},
        {"J", "ROF"},
        {stx + "$A1000,\n12 34", "ASCIIHEX"},
        {stx + "$A1000,\n012 34", "ASCIIOCT"},
        {stx + "$A1000\n12 34", "ASCIIOCT"},
        {dc2 + "$A1000,\n12'", "ASCIIHEXS"},
        {dc2 + "$A1000,\n123'", "ASCIIOCTS"},
        {stx + "$A1000,\n123'", "ASCIIOCTA"},
        {stx + "$A12%", "ASCIIHEXP"},
        {stx + "$A1.", "ASCIIHEXC"},
        {stx + "$A1f ", "BINARY"},
        {"AS" + stx + "$A1F ", "ASCIIHEX"},
        {std::string(100000, 'x') + "S1", "BINARY"},
        {"\n\n  <?XML version", "XML"},
        {"<?xml", "BINARY"},
    };
    for (const auto &c : cases) {
        const std::string path = WriteFile("t.bin", c.bytes);
        std::string type;
        ASSERT_TRUE(LOAD_FileType(path.c_str(), &type));
        EXPECT_EQ(type, c.type) << c.bytes.substr(0, 20);
    }
    std::string type;
    EXPECT_FALSE(LOAD_FileType((TempDir() / "missing.bin").string().c_str(), &type));
}

TEST_F(LoadFrontEndTest, DetectionUnderARegistryRefusesFormatsWithoutLoader) {
    LoadFormatRegistry registry{};
    registry[LOAD_FORMAT_COFF] = &kCounting;
    LOAD_State().registry = &registry;
    const std::string coff = WriteFile("c.bin", std::string("\x01\x02", 2));
    const std::string xcoff = WriteFile("x.bin", "\x01\xDF");
    FileObject *f = FILE_Open(coff.c_str(), FILE_OPEN_READ);
    LoadFormatDescriptor found{};
    EXPECT_EQ(LoadFormatDetect(f, &found), 1);
    EXPECT_STREQ(found.tag, "Counting");
    EXPECT_EQ(LOAD_State().formatKeyword, "COFF");
    FILE_Close(f);
    f = FILE_Open(xcoff.c_str(), FILE_OPEN_READ);
    EXPECT_EQ(Raised([&] { LoadFormatDetect(f, &found); }), "#load_wrongform");
    FILE_Close(f);
}

} // namespace
