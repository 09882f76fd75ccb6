// The command and file histories: what typed lines leave in them, the room the size setting gives,
// cursor-key recall, the recently-used-files texts and the HISTory commands.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "host/error.h"
#include "host/file/path.h"
#include "hostcmd/arghistory.h"
#include "hostcmd/history.h"
#include "script/services.h"
#include "script/stack.h"
#include "testing/fixture.h"
#include "win/message.h"

namespace {

std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (int n = 0; const char *entry = COM_HistoryEntry(n); ++n)
        out.emplace_back(entry);
    return out;
}

std::vector<std::string> MenuTexts() {
    std::vector<char> buffer(HIST_RecordSize());
    const std::size_t n = COM_FileHistoryMenuList(buffer.data(), buffer.size());
    std::vector<std::string> out;
    for (std::size_t at = 0; at < n && buffer[at]; at += out.back().size() + 1)
        out.emplace_back(buffer.data() + at);
    return out;
}

std::vector<std::string> ListEntries(int list) {
    std::vector<std::string> out;
    for (int n = 0; n < HIST_ARGUMENT_ENTRIES; ++n)
        if (*HIST_ArgumentEntry(list, n))
            out.emplace_back(HIST_ArgumentEntry(list, n));
    return out;
}

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using HistoryTest = QvxTest;

TEST_F(HistoryTest, TypedLinesAreRecordedWithTheirPromptOnce) {
    HIST_RecordTypedLine("B::", "PATH.RESet", "");
    HIST_RecordTypedLine("B::", "PATH.RESet  ", ""); // the same line: not repeated
    HIST_RecordTypedLine("B::", "   ", "");
    HIST_RecordTypedLine("B::", "PATH.List", "");
    HIST_RecordTypedLine("B::", "PATH.RESet", "");
    EXPECT_EQ(Commands(), (std::vector<std::string>{"B::PATH.RESet", "B::PATH.List", "B::PATH.RESet"}))
        << "A, A, B, A leaves three entries; blank lines leave nothing";

    EXPECT_EQ(CBF_ExecuteTypedLine("PATH.RESet"), 1);
    EXPECT_EQ(CBF_ExecuteCommandLine("PATH.DOWN /tmp"), 1);
    std::vector<std::string> after = Commands();
    ASSERT_EQ(after.size(), 4u) << "a typed line is recorded, a command string is not";
    EXPECT_NE(after.back().find("PATH.RESet"), std::string::npos);
    EXPECT_NE(after.back(), "PATH.RESet") << "the entry carries the device prompt";
    EXPECT_EQ(CBF_ExecuteTypedLine((after.back() + " extra").c_str()), 0);
    after = Commands();
    ASSERT_EQ(after.size(), 5u) << "a line that fails can be recalled to be mended";
    EXPECT_EQ(after.back(), after[3] + " extra") << "typed with its prompt: recorded once with it";
}

// Lines of many lengths through buffers of several sizes: the entries are always the most recent
// lines in order, the newest never lost, and the room well used once it is full. Lines near the
// size of the whole room make the ring start over behind its end placeholder.
TEST_F(HistoryTest, TheRingKeepsTheNewestLinesWithinItsRoom) {
    const auto run = [](int size, const std::vector<std::size_t> &lengths, bool checkUse) {
        COM_HistoryInit(size);
        const std::size_t room = static_cast<std::size_t>(size) * 272 + 4232;
        std::vector<std::string> added;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            std::string line =
                std::to_string(i) + ":" + std::string(lengths[i], static_cast<char>('a' + i % 26));
            COM_HistoryAddCommand(line.c_str());
            added.push_back(line);
            const std::vector<std::string> kept = Commands();
            ASSERT_FALSE(kept.empty());
            ASSERT_LE(kept.size(), added.size());
            ASSERT_TRUE(std::equal(kept.begin(), kept.end(), added.end() - static_cast<long>(kept.size())))
                << "size " << size << " after line " << i;
            ASSERT_EQ(COM_HistoryCount(), static_cast<int>(kept.size()));
            std::size_t bytes = 0;
            for (const std::string &k : kept)
                bytes += (k.size() + 20) & ~std::size_t{7};
            ASSERT_LE(bytes, room);
            if (checkUse && i > 100) {
                ASSERT_GE(bytes + 2 * 328, room) << "size " << size << " after line " << i;
            }
        }
    };
    std::vector<std::size_t> varied;
    for (int i = 0; i < 600; ++i)
        varied.push_back(static_cast<std::size_t>((i * 37) % 300 + 1));
    for (const int size : {1, 2, 7})
        run(size, varied, true);
    run(1, {4400, 4400, 5, 5, 5, 5, 5, 4000, 5, 5, 2000, 2000, 2000, 5}, false);

    COM_HistoryInit(1);
    COM_HistoryAddCommand("kept");
    COM_HistoryAddCommand(std::string(4504, 'x').c_str());
    EXPECT_EQ(Commands(), std::vector<std::string>{"kept"})
        << "a line larger than the whole room is left out";
}

TEST_F(HistoryTest, RecallStepsThroughMatchingEntries) {
    for (const char *line : {"B::Data.dump 0x100", "B::SAY hello", "B::data.LIST", "B::SAY bye"})
        COM_HistoryAddCommand(line);
    struct Step {
        char op; // o older (with the current line), n newer, r reset
        const char *line;
        const char *expected; // null: no result
    } const steps[] = {
        {'o', "", "B::SAY bye"},
        {'o', "B::SAY bye", "B::data.LIST"},
        {'o', "x", "B::SAY hello"},
        {'o', "", "B::Data.dump 0x100"},
        {'o', "", ""},
        {'o', "", ""},
        {'n', nullptr, "B::SAY hello"},
        {'n', nullptr, "B::data.LIST"},
        {'n', nullptr, "B::SAY bye"},
        {'n', nullptr, ""},
        {'n', nullptr, nullptr}, // the recall has ended
        {'o', "DATA ", "B::data.LIST"},
        {'o', "", "B::Data.dump 0x100"},
        {'o', "", ""},
        {'n', nullptr, "B::data.LIST"},
        {'n', nullptr, ""},
        {'r', nullptr, nullptr},
        {'o', "nothing like it", nullptr},
        {'o', " \t ", "B::SAY bye"},
    };
    int i = 0;
    for (const Step &s : steps) {
        const char *got = nullptr;
        if (s.op == 'r')
            COM_HistoryRecallReset();
        else
            got = s.op == 'o' ? COM_HistoryRecallOlder(s.line) : COM_HistoryRecallNewer();
        if (s.expected) {
            EXPECT_STREQ(got, s.expected) << "step " << i;
        } else {
            EXPECT_EQ(got, nullptr) << "step " << i;
        }
        ++i;
    }
    COM_HistoryRecallReset();
    EXPECT_STREQ(COM_HistoryRecallOlder("say"), "B::SAY bye");
    EXPECT_EQ(COM_HistoryRecallMatch(), 3);
    COM_HistoryAddCommand("B::new");
    EXPECT_STREQ(COM_HistoryRecallNewer(), nullptr) << "recording a line ends the recall";
}

TEST_F(HistoryTest, FileHistoryMovesRepeatsToTheFrontAndShowsOtherDirectories) {
    const std::string here = FILE_GetCurrentDirectory();
    COM_FileHistoryAdd(":edit", "EDIT a.c", "/elsewhere/");
    COM_FileHistoryAdd(":kelphorn", "B::CD.DO /x/y.kph", "/elsewhere/");
    COM_FileHistoryAdd(":kelphorn", "DO here.kph", here.c_str());
    COM_FileHistoryAdd(":edit", "EDIT a.c", "/elsewhere/");
    COM_FileHistoryAdd(":edit", "EDIT a.c", "/other/"); // another directory: another entry
    COM_FileHistoryAdd(":edit", std::string(257, 'x').c_str(), "/");
    EXPECT_EQ(MenuTexts(),
              (std::vector<std::string>{"[:edit]EDIT a.c (/other/)", "[:edit]EDIT a.c (/elsewhere/)",
                                        "[:kelphorn]DO here.kph", "[:kelphorn]B::CD.DO /x/y.kph"}));
    EXPECT_TRUE(HIST_TakeChanged());
    EXPECT_FALSE(HIST_TakeChanged());

    std::vector<unsigned char> small(10);
    EXPECT_EQ(HIST_WriteHistoryRecord(small.data(), small.size()), nullptr) << "no cut record";
    std::vector<unsigned char> record(HIST_RecordSize());
    unsigned char *end = HIST_WriteHistoryRecord(record.data(), record.size());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end[-1], 0);
    EXPECT_EQ(end[-2], 0) << "an empty text ends the list";
}

TEST_F(HistoryTest, ShrinkingTheFileHistoryKeepsTheNewest) {
    for (int i = 0; i < 8; ++i)
        COM_FileHistoryAdd(":text", ("TYPE f" + std::to_string(i)).c_str(), FILE_GetCurrentDirectory());
    const QvxCommandResult r = QVX_RunCommand("HISTory.SIZE.FILE 5.");
    EXPECT_EQ(r.error, "");
    EXPECT_STREQ(WIN_MessageState().text, "Size of file history: 5.");
    EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"[:text]TYPE f7", "[:text]TYPE f6", "[:text]TYPE f5",
                                                     "[:text]TYPE f4", "[:text]TYPE f3"}));
    COM_FileHistoryAdd(":text", "TYPE f8", FILE_GetCurrentDirectory());
    EXPECT_EQ(MenuTexts().size(), 5u);
    EXPECT_EQ(MenuTexts().front(), "[:text]TYPE f8");
    EXPECT_EQ(MenuTexts().back(), "[:text]TYPE f4");
    EXPECT_EQ(QVX_RunCommand("HISTory.SIZE.FILE 31.").error, "##cbf_valtoolarge");
    EXPECT_EQ(QVX_RunCommand("HISTory.SIZE.FILE 0").error, "##cbf_valtoosmall");
    EXPECT_EQ(COM_FileHistorySize(), 5);
}

TEST_F(HistoryTest, SizeChecksItsRangeAndEmptiesEveryHistory) {
    COM_HistoryAddCommand("B::one");
    COM_FileHistoryAdd(":edit", "EDIT a.c", "/");
    COM_HistoryAddHll("v.x");
    COM_HistoryAddPdebug("p");
    for (const char *line :
         {"HISTory.SIZE 0", "HISTory.SIZE -1", "HISTory.SIZE 100001.", "HISTory.SIZE.cmd 0"}) {
        const QvxCommandResult r = QVX_RunCommand(line);
        EXPECT_NE(r.error, "") << line;
        EXPECT_EQ(COM_HistorySize(), 10) << line;
        EXPECT_EQ(COM_HistoryCount(), 1) << "nothing changed by " << line;
    }
    EXPECT_EQ(QVX_RunCommand("HISTory.SIZE 0").error, "##cbf_valtoosmall");
    EXPECT_EQ(QVX_RunCommand("HISTory.SIZE 100001.").error, "##cbf_valtoolarge");
    WIN_ResetMessages();
    EXPECT_EQ(QVX_RunCommand("HISTory.SIZE 20.").error, "");
    EXPECT_STREQ(WIN_MessageState().text, "Size of command history: 20.");
    EXPECT_EQ(COM_HistorySize(), 20);
    EXPECT_EQ(COM_HistoryCount(), 0);
    EXPECT_TRUE(MenuTexts().empty());
    EXPECT_TRUE(ListEntries(HIST_LIST_HLL).empty());
    EXPECT_TRUE(ListEntries(HIST_LIST_PDEBUG).empty());
    EXPECT_EQ(QVX_RunCommand("HISTory.SIZE.cmd").error, "") << "the keyword form, without a size";
    EXPECT_EQ(COM_HistorySize(), 20);
}

TEST_F(HistoryTest, SetFillsEachHistory) {
    struct Case {
        const char *line;
        int list; // -1 command history, -2 file history
        const char *expected;
    } const cases[] = {
        {"HISTory.Set CMD \"B::PRINT \"\"a;b\"\"\"", -1, "B::PRINT \"a;b\""},
        {"HISTory.Set FILE \":edit\" \"EDIT a b.c\" \"/d ir/\"", -2, "[:edit]EDIT a b.c (/d ir/)"},
        {"HISTory.Set HLL \"v.x  \"", HIST_LIST_HLL, "v.x"},
        {"HISTory.Set ADDRESS \"P:0x100\"", HIST_LIST_ADDRESS, "P:0x100"},
        {"HISTory.Set RANGE \"0--0xff\"", HIST_LIST_RANGE, "0--0xff"},
        {"HISTory.Set TraceFIND \"cycle read\"", HIST_LIST_TRACEFIND, "cycle read"},
        {"HISTory.Set WelcomeScripts \"demo\"", HIST_LIST_WELCOMESCRIPTS, "demo"},
        {"HISTory.Set RangeList \"a,b\"", HIST_LIST_RANGELIST, "a,b"},
        {"HISTory.Set PDEBUG \"x ü\"", HIST_LIST_PDEBUG, "x ü"},
    };
    for (const Case &c : cases) {
        const QvxCommandResult r = QVX_RunCommand(c.line);
        ASSERT_EQ(r.error, "") << c.line;
        if (c.list == -1)
            EXPECT_EQ(Commands().back(), c.expected) << c.line;
        else if (c.list == -2)
            EXPECT_EQ(MenuTexts().front(), c.expected) << c.line;
        else
            EXPECT_EQ(ListEntries(c.list).front(), c.expected) << c.line;
    }
    EXPECT_EQ(QVX_RunCommand("HISTory.Set").error, "") << "no keyword: nothing to do";
    EXPECT_EQ(QVX_RunCommand("HISTory.Set NOSUCH \"x\"").error, "##cbf_invkeyw");
}

TEST_F(HistoryTest, SaveWritesTheLinesOldestFirst) {
    for (const char *line : {"B::one", "B::ends in \\", "B::three"})
        COM_HistoryAddCommand(line);
    const std::filesystem::path file = TempDir() / "h.log";
    ASSERT_EQ(QVX_RunCommand("HISTory.SAVE \"" + (TempDir() / "h").string() + "\"").error, "")
        << "the default extension is .log";
    EXPECT_EQ(ReadFile(file), " B::one\n B::ends in \\ \n B::three\n");
    const QvxCommandResult r =
        QVX_RunCommand("HISTory.SAVE \"" + (TempDir() / "no" / "such" / "h.log").string() + "\"");
    EXPECT_NE(r.error, "") << "a file that cannot be written fails the command";
}

TEST_F(HistoryTest, ExecuteRunsTheNewestLineFromScriptsOnly) {
    COM_HistoryAddCommand("HISTory.Set HLL \"ran\"");
    EXPECT_EQ(QVX_RunCommand("HISTory.eXecute").error, "");
    EXPECT_EQ(ListEntries(HIST_LIST_HLL), std::vector<std::string>{"ran"});
    COM_HistoryAddCommand("HISTory.eXecute");
    EXPECT_EQ(QVX_RunCommand("HISTory.eXecute").error, "") << "a line that runs itself runs once";
    COM_HistoryInit(10);
    EXPECT_EQ(QVX_RunCommand("HISTory.eXecute").error, "") << "an empty history: nothing";
}

TEST_F(HistoryTest, RunningAFileEntryGoesToItsDirectory) {
    const std::string before = FILE_GetCurrentDirectory();
    const std::string dir = TempDir().string() + "/";
    COM_FileHistoryAdd(":text", "HISTory.Set HLL \"from the menu\"", dir.c_str());
    COM_FileHistoryExecute(5); // a free slot
    COM_FileHistoryExecute(-1);
    EXPECT_TRUE(ListEntries(HIST_LIST_HLL).empty());
    COM_FileHistoryExecute(0);
    EXPECT_EQ(ListEntries(HIST_LIST_HLL), std::vector<std::string>{"from the menu"});
    EXPECT_TRUE(std::filesystem::equivalent(FILE_GetCurrentDirectory(), TempDir()));
    FILE_ChangeDirectory(before.c_str(), 0);
}

} // namespace

namespace {

// Steps a script that a command started until it ends, as the main loop does.
void RunScripts() {
    for (int i = 0; i < 2000 && KEL_IsRunning(); ++i) {
        try {
            KEL_Step();
        } catch (const HostErrorUnwind &) {
        }
    }
}

// The stored script from its first line that starts with `from` up to its closing ENDDO.
std::string StoredPart(const std::filesystem::path &file, const std::string &from) {
    const std::string text = "\n" + ReadFile(file);
    const std::size_t start = text.find("\n" + from);
    const std::size_t end = text.rfind("ENDDO");
    if (start == std::string::npos || end == std::string::npos || end < start)
        return "";
    return text.substr(start + 1, end - start - 1);
}

TEST_F(HistoryTest, StoredSectionHoldsEveryListInItsShape) {
    const std::string file = (TempDir() / "h.kph").string();
    ASSERT_EQ(QVX_RunCommand("STOre " + file + " HISTory /NoDate").error, "");
    EXPECT_EQ(StoredPart(file, "HISTory"), "HISTory.SIZE 10.\n\n") << "empty lists: no IF block";

    for (const char *line : {"HISTory.SIZE 20.", "HISTory.SIZE.FILE 5."})
        ASSERT_EQ(QVX_RunCommand(line).error, "") << line;
    COM_HistoryAddCommand("B::PRINT \"a;b\"");
    COM_FileHistoryAdd(":edit", "EDIT a.c", "/d ir/");
    COM_HistoryAddHll("v.x");
    COM_HistoryAddHll("one\ntwo");
    COM_HistoryAddAddress("P:0x100");
    COM_HistoryAddRange("0--0xff");
    COM_HistoryAddTraceFind("read");
    COM_HistoryAddWelcomeScript("demo");
    COM_HistoryAddRangeList("not stored");
    COM_HistoryAddPdebug("p1");
    COM_HistoryAddPdebug("p2");
    ASSERT_EQ(QVX_RunCommand("STOre " + file + " HISTory /NoDate").error, "");
    EXPECT_EQ(StoredPart(file, "HISTory"), "HISTory.SIZE 20.\n"
                                           "HISTory.Set CMD \"B::PRINT \"\"a;b\"\"\"\n"
                                           "HISTory.SIZE.FILE 5.\n"
                                           "HISTory.Set FILE \":edit\" \"EDIT a.c\" \"/d ir/\"\n"
                                           "HISTory.Set HLL \"v.x\"\n"
                                           "HISTory.Set HLL \"one\"+CONVert.CHAR(0x0A)+\"two\"\n"
                                           "HISTory.Set ADDRESS \"P:0x100\"\n"
                                           "HISTory.Set RANGE \"0--0xff\"\n"
                                           "HISTory.Set TraceFIND \"read\"\n"
                                           "HISTory.Set WelcomeScripts \"demo\"\n"
                                           "IF (SOFTWARE.BUILD()>=142827.)\n"
                                           "(\n"
                                           "HISTory.Set PDEBUG \"p1\"\n"
                                           "HISTory.Set PDEBUG \"p2\"\n"
                                           ")\n"
                                           "\n");
}

// Histories and search path stored, run by a freshly reset program and stored again: the same
// script, values with quotes, semicolons, two blanks, line feeds and non-ASCII text included.
TEST_F(HistoryTest, StoredHistoriesAndPathRestoreTheSameState) {
    const std::string odd = "say \"hi\"; two  blanks \xC3\xA4\nnext";
    COM_HistoryAddCommand(("B::PRINT \"" + std::string("x\"\"y; z  ") + "\"").c_str());
    COM_HistoryAddCommand("B::PATH.List");
    COM_FileHistoryAdd(":kelphorn", "DO \"my script.kph\"", "/some dir/");
    for (int list = 0; list < HIST_ARGUMENT_LISTS; ++list)
        HistoryList(list, odd.c_str());
    COM_HistoryAddPdebug("second");
    ASSERT_EQ(QVX_RunCommand("PATH /tmp \"" + TempDir().string() + "/a b\"").error, "");

    const std::string first = (TempDir() / "first.kph").string();
    const std::string second = (TempDir() / "second.kph").string();
    ASSERT_EQ(QVX_RunCommand("STOre " + first + " HISTory PATH /NoDate").error, "");
    const std::vector<std::string> commands = Commands();
    const std::vector<std::string> menu = MenuTexts();

    QVX_TestResetAll();
    ASSERT_TRUE(Commands().empty());
    ASSERT_EQ(QVX_RunCommand("DO " + first).error, "");
    RunScripts();
    EXPECT_EQ(Commands(), commands);
    EXPECT_EQ(MenuTexts(), menu);
    EXPECT_EQ(ListEntries(HIST_LIST_HLL), std::vector<std::string>{odd});
    EXPECT_EQ(ListEntries(HIST_LIST_PDEBUG), (std::vector<std::string>{"second", odd}));
    EXPECT_TRUE(ListEntries(HIST_LIST_RANGELIST).empty()) << "range lists are not stored";
    ASSERT_EQ(QVX_RunCommand("STOre " + second + " HISTory PATH /NoDate").error, "");
    EXPECT_EQ(ReadFile(second), ReadFile(first));
}

} // namespace
