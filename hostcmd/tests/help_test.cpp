// The help database and the message texts: loading help.qvx images that are sound, damaged or
// hostile, the texts and states a user sees, and how a message is composed from its record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/messages.h"
#include "hostcmd/help.h"
#include "hostcmd/helpdb.h"
#include "testing/fixture.h"
#include "testing/helpimage.h"
#include "win/message.h"
#include "win/output/sink.h"

namespace {

using Lines = std::vector<std::string>;

class HelpTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        HELP_SetProgramBuildMonth(2024, 1);
    }
    // Loads the image; the AREA 0 lines it caused.
    Lines Load(const std::string &image) {
        const std::size_t before = QVX_AreaLines().size();
        HELP_LoadImage(image, TempDir().c_str());
        Lines lines = QVX_AreaLines();
        return Lines(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    }
    static std::vector<HelpImagePart> Without(std::vector<HelpImagePart> parts, const std::string &name) {
        std::erase_if(parts, [&](const HelpImagePart &p) { return p.name == name; });
        return parts;
    }
    static std::vector<HelpImagePart> With(std::vector<HelpImagePart> parts, const std::string &name,
                                           const std::string &data, int records = -1) {
        for (HelpImagePart &p : parts)
            if (p.name == name) {
                p.data = data;
                p.records = records;
            }
        return parts;
    }
};

// The header's count of file-list lines changed in place (the padding keeps the size).
std::string AnnounceLines(std::string image, int from, int to) {
    const std::string old = " " + std::to_string(from) + " 1-1-24";
    const std::string now = " " + std::to_string(to) + " 1-1-24";
    const std::size_t at = image.find(old);
    image.replace(at, old.size(), now);
    const std::size_t end = image.find('\n');
    image.erase(end - (now.size() - old.size()), now.size() - old.size());
    return image;
}

constexpr const char *kFails = "Online manual (help.qvx) fails to load";
constexpr const char *kFileList = "Online manual (help.qvx) corrupted. Missing or invalid file list!";
constexpr const char *kIndexFiles = "Online manual (help.qvx) corrupted. Missing or invalid index files!";

TEST_F(HelpTest, DamagedFilesEndInTheirStateWithTheirText) {
    const auto sound = QVX_HelpParts(QVX_HelpMessageRecord("..CBF_INVVAL", "invalid value"));
    const std::string image = QVX_HelpImage(sound);
    struct Case {
        const char *what;
        std::string image;
        int state;
        Lines lines;
    };
    const Case cases[] = {
        {"sound", image, HELP_STATE_READY, {}},
        {"size one byte more", image + "x", HELP_STATE_NONE, {kFails}},
        {"size one byte less", image.substr(0, image.size() - 1), HELP_STATE_NONE, {kFails}},
        {"header under 100 bytes", "QVXHELP 1 30 1\n_dir. 1 1 1\n", HELP_STATE_NONE, {kFails}},
        {"first line under 100 characters",
         "QVXHELP 1 200 1\n" + std::string(184, 'x'),
         HELP_STATE_NONE,
         {kFails}},
        {"no file-list lines", AnnounceLines(image, 9, 0), HELP_STATE_NONE, {kFails}},
        {"more lines announced than the list holds",
         AnnounceLines(image, 9, 11),
         HELP_STATE_NONE,
         {kFileList}},
        {"seven part lines", QVX_HelpImage(Without(sound, "_build.")), HELP_STATE_NONE, {kFileList}},
        {"a required part missing among eight",
         QVX_HelpImage([&] {
             auto parts = Without(sound, "_links.");
             parts.insert(parts.begin(), {"_extra.", "x\n"});
             return parts;
         }()),
         HELP_STATE_NONE,
         {kIndexFiles}},
        {"a required part renamed",
         QVX_HelpImage([&] {
             auto parts = sound;
             parts[6].name = "_linkz.";
             return parts;
         }()),
         HELP_STATE_NONE,
         {kIndexFiles}},
        {"a required part empty", QVX_HelpImage(With(sound, "_links.", "")), HELP_STATE_NONE, {kIndexFiles}},
        {"manual table shorter than announced",
         QVX_HelpImage(
             With(sound, "_filelist.", "\"api.pdf\",\"API\",\"R\",\"\",\"0\",\"1\",\"2024\",\"1\"\n", 3)),
         HELP_STATE_READY,
         {"Warning: help.qvx corrupt (fl)"}},
        {"manual record without its closing quote",
         QVX_HelpImage(With(sound, "_filelist.", "\"api.pdf\",\"API\n")),
         HELP_STATE_OPEN,
         {"file help.qvx could not be read", "No helpfile loaded - please install online help!"}},
        {"manual record with a field over 349 characters",
         QVX_HelpImage(With(sound, "_filelist.",
                            "\"" + std::string(350, 'a') + "\",\"\",\"\",\"\",\"0\",\"0\",\"0\",\"0\"\n")),
         HELP_STATE_OPEN,
         {"file help.qvx could not be read", "No helpfile loaded - please install online help!"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.image), c.lines);
        EXPECT_EQ(HELP_GetState(), c.state);
        // Whatever the state, a message still shows a text.
        HELP_SetMessageId("##cbf_invval");
        HELP_ReportMessage(HELP_KIND_ERROR);
        EXPECT_STREQ(HELP_ComposedText(),
                     c.state == HELP_STATE_NONE ? "error occurred, id='..CBF_INVVAL'" : "invalid value");
    }
}

TEST_F(HelpTest, HelpOlderThanEighteenMonthsIsOutdatedAndTwoDigitYearsPivotAt70) {
    struct Case {
        const char *date;
        bool outdated;
        const char *versionDate;
    };
    const Case cases[] = {
        {"1-7-22 10:00:00", false, "Jul 01 2022"}, // (2024 - 2022) * 12 - 7 + 1 = 18
        {"30-6-22 23:59:59", true, "Jun 30 2022"},
        {"5-3-69 1:2:3", false, "Mar 05 2069"},
        {"5-3-70 1:2:3", true, "Mar 05 1970"},
    };
    const std::string outdated = "Online help outdated, please upgrade via the QUORVEX release page";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        const Lines lines = Load(QVX_HelpImage(QVX_HelpParts(QVX_HelpMessageRecord(".A", "a")), c.date));
        EXPECT_EQ(HELP_GetState(), HELP_STATE_READY);
        // Noted when the header is read, warned once loading is done.
        EXPECT_EQ(lines, c.outdated ? (Lines{outdated, "Warning: " + outdated}) : Lines{});
        const auto version = HELP_VersionLines();
        ASSERT_EQ(version.size(), 2u);
        EXPECT_NE(version[1].find(c.versionDate), std::string::npos) << version[1];
        EXPECT_NE(version[1].find("Help Index"), std::string::npos) << version[1];
    }
    // Without a valid date there is no help line in the version report.
    Load(QVX_HelpImage(QVX_HelpParts(QVX_HelpMessageRecord(".A", "a")), "0-0-24 1:2:3"));
    EXPECT_EQ(HELP_GetState(), HELP_STATE_READY);
    EXPECT_TRUE(HELP_VersionLines().empty());
}

TEST_F(HelpTest, ManualsAndSearchEntriesAreBoundByName) {
    auto parts = QVX_HelpParts(QVX_HelpMessageRecord(".A", "a"));
    parts.push_back({"guide.txt", "GUIDE\n"});
    parts.push_back({"a.tx", "short\n"});
    parts.push_back({"other.txt", "none\n"});
    WriteFile("guide.pdf", "%PDF-1.4\n");
    Load(QVX_HelpImage(parts));
    ASSERT_EQ(HELP_GetState(), HELP_STATE_READY);
    ASSERT_EQ(HELP_Manuals().size(), 2u);
    EXPECT_EQ(HELP_Manuals()[0].title, "API");
    EXPECT_EQ(HELP_Manuals()[1].pages, 5);
    EXPECT_EQ(HELP_Manuals()[1].creationDate, 20240101);
    EXPECT_FALSE(HELP_Manuals()[0].present);
    EXPECT_TRUE(HELP_Manuals()[1].present);
    std::vector<std::pair<std::string, int>> bound;
    for (const HelpPartEntry &e : HELP_PartEntries())
        if (e.name[0] != '_')
            bound.emplace_back(e.name, e.manual);
    EXPECT_EQ(bound, (std::vector<std::pair<std::string, int>>{
                         {"api.txt", 0}, {"guide.txt", 1}, {"a.tx", -1}, {"other.txt", -1}}));
    EXPECT_EQ(HELP_PartCount(), 8);
}

// ---- message texts ----

class MessageTest : public HelpTest {
protected:
    void SetUp() override {
        HelpTest::SetUp();
        const std::string records =
            QVX_HelpMessageRecord("..CBF_INVVAL", "invalid value") +
            QVX_HelpMessageRecord(".X_Y", "x and y") +
            QVX_HelpMessageRecord("..RANGE", "Value <a> not in range <b>", "1,0") +
            QVX_HelpMessageRecord("..ANGLES", "a<>b") + QVX_HelpMessageRecord("..OPEN", "a <b") +
            QVX_HelpMessageRecord("..TWELVE", "<1><2><3><4><5><6><7><8><9><10><11><12>!") +
            QVX_HelpMessageRecord("..DUP", "first") + QVX_HelpMessageRecord("..DUP", "later") +
            QVX_HelpMessageRecord("..BADMAP", "<a>,<b>,<c>", "12,99,x") +
            "\"..FAR\",\"7\",\"nowhere\",\"manual beyond the table\"\n" + "\"..SHORT\",\"0\"\n" +
            QVX_HelpMessageRecord(".W", "careful");
        Load(QVX_HelpImage(QVX_HelpParts(records)));
        ASSERT_EQ(HELP_GetState(), HELP_STATE_READY);
        HELP_SetMessageLineWidth(60);
    }
    // Reports the id with inserts "i0" ... "i9" at the error column.
    static std::string Report(const char *id, int kind = HELP_KIND_ERROR, int column = -1) {
        HELP_SetMessageId(id);
        for (int i = 0; i < HELP_INSERT_COUNT; ++i)
            HELP_SetMessageInsert(i, ("i" + std::to_string(i)).c_str());
        HELP_SetErrorColumn(column);
        HELP_ReportMessage(kind);
        return HELP_ComposedText();
    }
    // The message line with the mark drawn as '^', trailing blanks cut.
    static std::string Line() {
        int n = 0;
        const WinCell *cells = HELP_MessageLineCells(&n);
        std::string line;
        for (int i = 0; i < n; ++i)
            line += cells[i].code == HELP_POSITION_MARK ? '^' : static_cast<char>(cells[i].code);
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }
};

TEST_F(MessageTest, IdentifiersBecomeKeysAndRecordsFillTheirPlaceholders) {
    struct Case {
        const char *id;
        int kind;
        const char *text;
    };
    const Case cases[] = {
        {"##cbf_invval", HELP_KIND_ERROR, "invalid value"},
        {"@(=)#x_y", HELP_KIND_ERROR, "x and y"},
        {"#X_Y", HELP_KIND_CHECK, "Error: x and y"},
        {"#w", HELP_KIND_WARNING, "Warning: careful"},
        {"##range", HELP_KIND_ERROR, "Value i1 not in range i0"},
        {"##angles", HELP_KIND_ERROR, "a<>b"},
        {"##open", HELP_KIND_ERROR, "a <b"},
        {"##twelve", HELP_KIND_ERROR, "i0i1i2i3i4i5i6i7i8i9"},
        {"##dup", HELP_KIND_ERROR, "later"},
        {"##badmap", HELP_KIND_ERROR, "i0,i1,i2"},
        {"##far", HELP_KIND_ERROR, "manual beyond the table"},
        {"##short", HELP_KIND_ERROR, ""},
        {"##nope", HELP_KIND_ERROR, "error occurred, id='..NOPE'"},
        {"#nope", HELP_KIND_WARNING, "warning occurred, id='.NOPE'"},
        {"", HELP_KIND_ERROR, "error occurred, id='_NOINFO'"},
        {"#", HELP_KIND_ERROR, "Invalid Warning/Error: ."},
        {"!!as it stands", HELP_KIND_ERROR, "as it stands"},
        {"!#marked <not> a placeholder", HELP_KIND_WARNING, "Warning: marked <not> a placeholder"},
        {"!!file \f3\x03 and \fx", HELP_KIND_ERROR, "file i3 and (invalid index)"},
        {"!!\x01hidden\x03 controls", HELP_KIND_ERROR, "hidden controls"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Report(c.id, c.kind), c.text);
    }
    // A literal text leaves no identifier behind for the help key of the message line.
    Report("!#literal");
    EXPECT_STREQ(HELP_MessageId(), "@(=)_noinfo");
}

TEST_F(MessageTest, TheErrorPositionMarkStandsAtTheErrorColumn) {
    struct Case {
        const char *id;
        int column;
        std::string line;
    };
    // The line is 60 cells wide; "invalid value" has 13.
    const Case cases[] = {
        {"##cbf_invval", 10, "          ^ invalid value"},               // under and right of the error
        {"##cbf_invval", 50, std::string(35, ' ') + "invalid value  ^"}, // ends left of it
        {"##cbf_invval", 0, "invalid value"},                            // no column: from cell 0, no mark
        {"##cbf_invval", -1, "invalid value"},
        {"#x_y", 10, "x and y"}, // one hash sign: no mark
        {"!#literal", 5, "     ^ literal"},
        {"!!literal", 5, "literal"},
        {"##nope", 3, "   ^ error occurred, id='..NOPE'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(c.column));
        Report(c.id, HELP_KIND_ERROR, c.column);
        EXPECT_EQ(Line(), c.line);
    }
    // A message too long for either side is split around the mark.
    HELP_SetMessageLineWidth(16);
    Report("##cbf_invval", HELP_KIND_ERROR, 5);
    EXPECT_EQ(Line(), "inva ^ lid value");
}

TEST_F(MessageTest, HostileMessagePartsStillShowTheIdentifier) {
    struct Case {
        const char *what;
        std::string records;
        int announced;
    };
    const Case cases[] = {
        {"more records announced than the part holds", QVX_HelpMessageRecord("..A", "a"), 1000000},
        {"a negative record count", QVX_HelpMessageRecord("..A", "a"), -5},
        {"a line without its identifier's closing quote", "\"..A\n", -1},
        {"a line of 10 MB", "\"" + std::string(10 << 20, 'a') + "\n", -1},
        {"a NUL byte in the identifier", std::string("\"..A") + '\0' + "B\",\"0\",\"d\",\"t\",\"\"\n", -1},
        {"an identifier of 350 characters", QVX_HelpMessageRecord(".." + std::string(348, 'A'), "a"), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load(QVX_HelpImage(With(QVX_HelpParts(""), "_error.", c.records, c.announced)));
        ASSERT_EQ(HELP_GetState(), HELP_STATE_READY);
        EXPECT_EQ(Report("##cbf_invval"), "error occurred, id='..CBF_INVVAL'");
        // The failed index is not read again for every message.
        EXPECT_EQ(Report("##cbf_invval"), "error occurred, id='..CBF_INVVAL'");
    }
}

TEST_F(MessageTest, MessagesRaisedByTheProgramShowTheirTextInTheAreaAndKeepTheirInserts) {
    HELP_SetMessageLineWidth(0);
    const QvxCommandResult r = QVX_RunCommand("NOSUCHCOMMAND");
    EXPECT_EQ(r.error, "##cbf_invcomm");
    EXPECT_EQ(r.lines, (Lines{"error occurred, id='..CBF_INVCOMM'"}));
    HOST_ShowWarningMessage("#w");
    EXPECT_EQ(QVX_AreaLines().back(), "Warning: careful");
    // The message line draws the composed cells, not the identifier.
    EXPECT_EQ(WIN_MessageState().callback, &WIN_DrawMessageCells);
    EXPECT_EQ(Line().substr(0, 16), "Warning: careful");
}

TEST_F(HelpTest, HelpStringsConvertToLookupKeys) {
    struct Case {
        std::string source;
        const char *key;
        int result;
    };
    const Case cases[] = {
        {"@(=)emu:sys.cpu;bdm*", "EMU.SYS.CPU", 0},
        {"##cbf_invval", "..cbf_invval", 2},
        {"#edit_nmf", ".edit_nmf", 1},
        {"@(+)sys_a;bdm*", "__EM__SYS_A", 0},
        {"+win-top", "__EM__WIN.TOP", 0},
        {"@(x)abc;d", "@(X)ABC", 0},
        {std::string(64, 'a'), "", 0}, // as long as the destination
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        char key[64];
        EXPECT_EQ(HELP_ConvertHelpString(key, sizeof key, c.source.c_str()), c.result);
        EXPECT_STREQ(key, c.key);
    }
    EXPECT_EQ(QVX_AreaLines().back(), "Conversion of help search string failed!");
}

} // namespace
