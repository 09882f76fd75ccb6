// The host device as a user reaches it: its own commands under "::", the texts it gives the title
// and the status line, its answer to device events; the file-name and backup services; the line
// edit operations and the string pool of the interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cmd/cmdline.h"
#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/filetypes.h"
#include "host/file/fileerror.h"
#include "hostcmd/filenames.h"
#include "hostcmd/hostdevice.h"
#include "hostcmd/interp.h"
#include "testing/fixture.h"
#include "win/input/settings.h"

namespace {

namespace fs = std::filesystem;

class HostDeviceTest : public QvxTest {
protected:
    // What PRINT shows for the expression ("error <id>" when the line fails).
    static std::string Print(const std::string &expression) {
        QvxCommandResult r = QVX_RunCommand("PRINT " + expression);
        if (r.status != 1)
            return "error " + r.error;
        return r.lines.empty() ? std::string("<nothing>") : r.lines.back();
    }
};

TEST_F(HostDeviceTest, ErrorResetForgetsTheLastError) {
    EXPECT_EQ(QVX_RunCommand("NOSUCHCOMMAND").error, "##cbf_invcomm");
    ASSERT_NE(Print("ERROR.ID()"), "") << "the error is kept for scripts";
    EXPECT_EQ(Print("ERROR.OCCURRED()"), "TRUE ");
    for (const char *function : {"ERROR.MESSAGE()", "ERROR.CMDLINE()"})
        EXPECT_NE(Print(function), "") << function;

    EXPECT_EQ(QVX_RunCommand("ERROR.RESet").status, 1);
    const struct {
        const char *function;
        const char *shown;
    } after[] = {{"ERROR.ID()", ""},
                 {"ERROR.OCCURRED()", "FALSE"},
                 {"ERROR.MESSAGE()", ""},
                 {"ERROR.FIRSTID()", ""},
                 {"ERROR.CMDLINE()", ""}};
    for (const auto &a : after)
        EXPECT_EQ(Print(a.function), a.shown) << a.function;
}

TEST_F(HostDeviceTest, CommandsOfTheHostDevice) {
    const struct {
        const char *line;
        const char *error; // "" when the line runs
    } cases[] = {
        {"ERROR.RESet", ""},
        {"::ERROR.RESet", ""},
        {"ERROR.RESet 1", "##cbf_nomorearg"},
        {"WELCOME.STARTUP", ""},
        {"WELCOME.STARTUP now", "##cbf_nomorearg"},
        {"Eval 1", ""},
        {"Eval 1 2", "##cbf_nomorearg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        QvxCommandResult r = QVX_RunCommand(c.line);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.status, c.error[0] ? 0 : 1);
    }
}

TEST_F(HostDeviceTest, EvalKeepsAValueOfAnyTypeForTheEvalFunctions) {
    const struct {
        const char *expression;
        const char *function;
        const char *shown;
    } cases[] = {
        {"10.+5.", "EVAL()", "0xF"},         {"\"two words\"", "EVAL.STRing()", "two words"},
        {"\"two words\"", "EVAL()", "0x0"},  {"1.5", "EVAL.FLOAT()", "1.5"},
        {"1==1", "EVAL.BOOLEAN()", "TRUE "}, {"0x12", "EVAL.PARAM()", "0x12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " " + c.function);
        ASSERT_EQ(QVX_RunCommand(std::string("Eval ") + c.expression).status, 1);
        EXPECT_EQ(Print(c.function), c.shown);
    }
}

TEST_F(HostDeviceTest, WelcomeTableIsReplacedByTheWelcomeDialogs) {
    static CBF_entry dialogTable[] = {
        {CBF_TYPECOMMAND, "ON", "ON", "ON", 0, [](std::intptr_t) { return CBF_EndOfArguments(), 1; }, nullptr,
         nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    CBF_entry *welcome = CBF_FindEntryByName(COM_HostDeviceTable(), "WELCOME");
    ASSERT_NE(welcome, nullptr);
    EXPECT_NE(welcome->type & CBF_FLAGNOSOFTKEY, 0u) << "hidden from the softkeys at first";
    EXPECT_EQ(QVX_RunCommand("WELCOME.ON").error, "##cbf_invcomm");

    WELCOME_RegisterCommands(dialogTable);
    EXPECT_EQ(welcome->type & CBF_FLAGNOSOFTKEY, 0u);
    EXPECT_EQ(QVX_RunCommand("WELCOME.ON").status, 1);
    EXPECT_EQ(QVX_RunCommand("WELCOME.STARTUP").error, "##cbf_invcomm") << "the host's table is gone";

    WELCOME_RegisterCommands(nullptr);
    EXPECT_EQ(QVX_RunCommand("WELCOME.STARTUP").status, 1);
}

TEST_F(HostDeviceTest, BarePrefixSwitchesTheCommandLineAndRunsNothing) {
    CBF_SetMainLineDevice(CBF_DebuggerDevice());
    CBF_SelectCommandLine(CBF_DebuggerDevice());
    EXPECT_EQ(CBF_ExecuteTypedLine("::"), 1);
    EXPECT_EQ(CBF_GetMainLineDevice(), CBF_HostDevice());
    EXPECT_EQ(CBF_GetLastError(), std::string());
}

TEST_F(HostDeviceTest, TitleStatusAndDeviceEvents) {
    EXPECT_STREQ(COM_HostTitleText(), "QUORVEX Development System");
    char field[COM_STATUS_FIELD_SIZE + 1];
    EXPECT_EQ(COM_HostStatusText(field), 0);
    EXPECT_EQ(std::string(field), " No KELPHORN script loaded ");
    EXPECT_EQ(std::strlen(field), COM_STATUS_FIELD_SIZE);

    const struct {
        int code;
        int result;
    } events[] = {{0, 0}, {1, 0}, {-9, 0}, {-12, 0}, {-13, -1}, {2, -1}};
    for (const auto &e : events)
        EXPECT_EQ(COM_HostDeviceEvent(e.code), e.result) << e.code;
    EXPECT_STREQ(CBF_HostDevice()->stateLineAnchor, "@(=)_logo");
}

// ---- file names and backups ----

TEST(FileNames, WildcardsAndExtensions) {
    const struct {
        const char *text;
        int position;
    } wildcards[] = {{"a*b", 2}, {"abc", 0}, {"?", 1}, {"dir/x.t?t*", 8}, {"", 0}};
    for (const auto &w : wildcards)
        EXPECT_EQ(COM_FindWildcard(w.text), w.position) << w.text;
    EXPECT_EQ(COM_FindWildcard(nullptr), 0);

    const struct {
        const char *name;
        const char *extension;
        const char *result;
    } extensions[] = {
        {"x.txt", ".log", "x.log"},     {"x.txt", "2", "x.txt2"},       {"x", ".log", "x.log"},
        {"d.d/x", ".log", "d.d/x.log"}, {"d/.rc", ".log", "d/.rc.log"}, {"a.b.c", ".z", "a.b.z"},
    };
    for (const auto &e : extensions) {
        char buffer[COM_FILE_NAME_SIZE];
        std::strcpy(buffer, e.name);
        COM_SetFileExtension(buffer, e.extension);
        EXPECT_STREQ(buffer, e.result) << e.name << " " << e.extension;
    }
    char full[COM_FILE_NAME_SIZE];
    std::memset(full, 'n', sizeof full - 3);
    full[sizeof full - 3] = '\0';
    COM_SetFileExtension(full, ".txt");
    EXPECT_EQ(std::strlen(full), COM_FILE_NAME_SIZE - 1) << "cut to the buffer";
}

class BackupTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        SETUP_SetBackupFiles(true);
    }
    std::string Path(const std::string &name) const { return (TempDir() / name).string(); }
    std::string Read(const std::string &name) const {
        std::ifstream in(Path(name));
        std::stringstream s;
        s << in.rdbuf();
        return in ? s.str() : "<missing>";
    }
};

TEST_F(BackupTest, BackupNamesFollowTheFileTypeTable) {
    EXPECT_STREQ(COM_BackupExtension(), ".bak");
    const struct {
        const char *file;
        const char *backup;
    } cases[] = {{"test.txt", "test.bak"}, {"test", "test.bak"}, {"test.bak", "test.bak.bak"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(c.file, std::string("new ") + c.file);
        WriteFile(c.backup, "old backup");
        EXPECT_EQ(COM_RenameToBackup(Path(c.file).c_str()), 1);
        EXPECT_EQ(Read(c.backup), std::string("new ") + c.file) << "an older backup is replaced";
        EXPECT_FALSE(fs::exists(Path(c.file)));
        fs::remove(Path(c.backup));
    }

    CBF_SetFileTypeExtension(8, 0, "old");
    WriteFile("notes.txt", "text");
    EXPECT_EQ(COM_MakeBackup(Path("notes.txt").c_str()), 1);
    EXPECT_EQ(Read("notes.old"), "text");
    EXPECT_EQ(COM_MakeBackup(Path("absent.txt").c_str()), 1) << "a missing file is no error";
}

TEST_F(BackupTest, NothingChangesWithoutBackups) {
    WriteFile("keep.txt", "text");
    SETUP_SetBackupFiles(false);
    EXPECT_EQ(COM_RenameToBackup(Path("keep.txt").c_str()), 1);
    EXPECT_EQ(Read("keep.txt"), "text");
    EXPECT_FALSE(fs::exists(Path("keep.bak")));

    SETUP_SetBackupFiles(true);
    CBF_SetFileTypeExtension(8, 0, "");
    EXPECT_STREQ(COM_BackupExtension(), "");
    EXPECT_EQ(COM_MakeBackup(Path("keep.txt").c_str()), 0);
    EXPECT_EQ(COM_RenameToBackup(Path("keep.txt").c_str()), 1);
    EXPECT_EQ(Read("keep.txt"), "text");
}

TEST_F(BackupTest, ABackupNameTooLongIsRecordedNotMade) {
    // A name of a backup file whose second backup name would reach 1043 characters.
    std::string name = Path("");
    name += std::string(1043 - name.size() - 4 - 2, 'x') + ".bak";
    EXPECT_EQ(COM_MakeBackup(name.c_str()), -1);
    EXPECT_EQ(FILE_GetLastError().code, FILE_ERR_SYNTAX);
    EXPECT_EQ(COM_RenameToBackup(name.c_str()), 1) << "errors are recorded, not raised";
}

// ---- line edits and the string pool ----

class LineOpsTest : public QvxTest {};

TEST_F(LineOpsTest, ReplaceWithinTheLine) {
    const struct {
        const char *line;
        int from, to;
        const char *text; // null: only cut
        const char *result;
    } cases[] = {
        {"abc", 6, 6, "x", "abc   x"},              // padded with blanks up to from
        {"DATA.LIST", 0, 5, "Data.", "Data. LIST"}, // a keyword and the tail behind it
        {"PRINT 1", 6, 7, "2", "PRINT 2"},
        {"PRINT 1", 0, 0, "", "PRINT 1"},
        {"PRINT 1 2", 5, 9, nullptr, "PRINT"},
        {"Data.", 5, 5, "x", "Data.x"}, // no tail: no blank
        {"ab", 1, 10, "Z", "aZ"},       // to beyond the end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        CBF_EditText() = c.line;
        CBF_LineOpsTable()->replace(c.from, c.to, c.text);
        EXPECT_EQ(CBF_EditText(), c.result);
    }

    const std::string full(CBF_LINE_SIZE - 1 - CBF_PromptLength() - 2, 'a');
    CBF_EditText() = full;
    CBF_LineOpReplace(0, 0, "xyz");
    EXPECT_EQ(CBF_EditText(), full) << "an edit that would overflow the line is dropped";
    CBF_LineOpReplace(0, 0, "xy");
    EXPECT_EQ(CBF_EditText().size(), full.size() + 2);
}

TEST_F(LineOpsTest, SetEndAndReparse) {
    CBF_EditText() = "PRINT 1";
    CBF_LineOpSetEnd(0);
    EXPECT_EQ(CBF_EditCursor(), CBF_PromptLength()) << "never before the editable part";
    CBF_LineOpSetEnd(CBF_PromptLength() + 3);
    EXPECT_EQ(CBF_EditCursor(), CBF_PromptLength() + 3);
    EXPECT_EQ(CBF_LineOpNone(), 0);

    const CbfLineOps *mine = CBF_CurrentLineOps();
    const int mode = CBF_GetMessageMode();
    CBF_EditText() = "NOSUCHCOMMAND";
    CBF_EditCursor() = CBF_PromptLength() + 13;
    CBF_ReparseWithLineOps();
    EXPECT_EQ(CBF_CurrentLineOps(), mine);
    EXPECT_EQ(CBF_GetMessageMode(), mode);
    EXPECT_EQ(CBF_EditText(), "NOSUCHCOMMAND") << "a parse does not edit";
}

TEST(StringPool, CopiesStayInBlocksNeverFreed) {
    EXPECT_EQ(CBF_PoolString(nullptr, -1), nullptr);
    EXPECT_EQ(CBF_PoolString("", -1), nullptr);
    EXPECT_EQ(CBF_PoolString("abc", 0), nullptr);
    EXPECT_EQ(CBF_PoolString("x", CBF_POOL_BLOCK_SIZE + 1), nullptr);

    const char *whole = CBF_PoolString("word", -1);
    ASSERT_NE(whole, nullptr);
    EXPECT_STREQ(whole, "word") << "the terminator is copied";
    const char *part = CBF_PoolString("prefix-rest", 6);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::string(part, 6), "prefix");
    EXPECT_EQ(part, whole + 5) << "copies follow each other in a block, no terminator added";

    // A copy that does not fit into what is left starts a new block.
    const std::string big(CBF_POOL_BLOCK_SIZE - 100, 'b');
    const char *first = CBF_PoolString(big.c_str(), static_cast<int>(big.size()));
    const char *second = CBF_PoolString(big.c_str(), static_cast<int>(big.size()));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const char *next = CBF_PoolString("tail", 4);
    EXPECT_EQ(next, second + big.size()) << "the new block is the current one";
    EXPECT_EQ(std::string(first, big.size()), big);
    EXPECT_STREQ(whole, "word") << "earlier copies stay";
}

} // namespace
