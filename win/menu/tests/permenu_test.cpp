#include "win/menu/permenu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/eval.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/tests/interp_reset.h"
#include "host/file/tests/filefixture.h"
#include "testing/testdevice.h"
#include "win/marks.h"
#include "win/menu/compile.h"
#include "win/menu/slots.h"
#include "win/message.h"
#include "win/window.h"

namespace {

std::string Dump(const MenuRecord *list) {
    std::string out;
    for (const MenuRecord *r = list; r && r->kind != MENU_KIND_END; r = r->next) {
        if (!out.empty())
            out += ',';
        if ((r->kind & 0xFF) == MENU_KIND_SEPARATOR)
            out += "-";
        else
            out += r->text ? r->text : "?";
        if (r->kind & MENU_FLAG_DISABLED)
            out += "!";
        if (r->kind & 4)
            out += "(" + Dump(r->child) + ")";
    }
    return out;
}

// WAIT hooks: the parser takes the rest of the line, the checker answers from a table.
std::vector<std::string> g_holding; // expressions whose condition holds
void FakeParser(std::uint32_t) {
    const char *p = CBF_GetScanPosition();
    while (*p && *p != '\n')
        ++p;
    CBF_SetScanPosition(p);
}
int FakeChecker(const char *text) {
    std::string t = text;
    t.erase(0, t.find_first_not_of(" \t"));
    for (const std::string &h : g_holding)
        if (h == t)
            return 0;
    return 1;
}

// A peripheral file with the groups Timer (own registers; sub-groups Ctrl and a hidden one) and Uart.
const MenuPerGroup kGroups[] = {
    {0x200, 2, 0, true},
    {0x200, 0, 6, false},
    {0, 0, 11, false},
    {0x200, 0, 18, false},
};
const char kStrings[] = "Timer\0Ctrl\0Hidden\0Uart";
MenuPerSource g_source;
std::string g_loadedFile;
int g_loadedLevel = -1;
MenuPerSource *FakeLoader(const char *file, int deepest) {
    g_loadedFile = file;
    if (g_loadedLevel < 0)
        g_loadedLevel = deepest; // the first load of a test
    if (std::string(file).find("missing") != std::string::npos)
        return nullptr;
    g_source = MenuPerSource{};
    g_source.groups = kGroups;
    g_source.groupCount = 4;
    g_source.strings = kStrings;
    g_source.stringSize = sizeof kStrings - 1;
    std::snprintf(g_source.file, sizeof g_source.file, "/sys/%s", file);
    return &g_source;
}

std::vector<std::string> g_perView;
int PerView(std::intptr_t) {
    g_perView.emplace_back(CBF_GetScanPosition());
    CBF_SetScanPosition(CBF_GetScanPosition() + std::strlen(CBF_GetScanPosition()));
    return 1;
}

CBF_entry perTable[] = {
    {CBF_TYPECOMMAND, "VIEW", "VIEW", "view", 0, PerView, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry testTable[] = {
    {CBF_TYPEPRECOMMAND, "PER", "PER", "PER", CBF_TableRef(perTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(QVX_TestQualifiers()), nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(testTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

class PerMenuTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        ParResetInterpreter();
        root[1].next = CBF_TableRef(MENU_CommandTable());
        QVX_UseTestRootTable(root);
        WIN_ResetWindowList();
        WIN_ResetMessages();
        MENU_ResetPerMenu();
        MENU_ResetSlots();
        MENU_SetWaitHooks(FakeParser, FakeChecker);
        MENU_SetPerMenuLoader(FakeLoader);
        g_holding.clear();
        g_perView.clear();
        g_loadedLevel = -1;
        Program("base.men", "MENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"Open\" \"X\"\n)\n)\n");
    }
    void TearDown() override {
        MENU_ResetSlots();
        MENU_ResetPerMenu();
        WIN_ResetMessages();
        WIN_ResetWindowList();
        CBF_Reset();
        PAR_FunctionTableResetState();
        FileFixture::TearDown();
    }
    static bool Run(const std::string &line) {
        const int ok = CBF_ExecuteCommandLine(line.c_str());
        EXPECT_EQ(ok, 1) << line << ": " << CBF_GetLastError();
        return ok == 1;
    }
    void Program(const std::string &file, const std::string &text) {
        Put(file, text);
        Run("MENU.ReProgram " + file);
    }
    static std::string Fails(const std::string &line) {
        EXPECT_EQ(CBF_ExecuteCommandLine(line.c_str()), 0) << line;
        return CBF_GetLastError();
    }
    static std::string Main() { return MENU_BaseMenu() ? Dump(MENU_BaseMenu()->child) : "<none>"; }
    static void Poll() {
        for (int i = 0; i < 10; ++i)
            MENU_PendingPoll();
    }
    static std::string Expression(int i) {
        std::string t = MENU_PendingAt(i)->expression;
        t.erase(0, t.find_first_not_of(" \t"));
        return t;
    }
    static std::string WaitFile(const std::string &condition, const std::string &item) {
        return "ADD\nMENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"Before\" \"X\"\n)\n)\nWAIT " + condition +
               "\nMENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"" + item + "\" \"X\"\n)\n)\n";
    }
};

TEST_F(PerMenuTest, WaitInstallsThePartBeforeAndReprogramsWhenTheConditionHolds) {
    ASSERT_EQ(Main(), "File(Open)");
    Program("w.men", WaitFile("up", "After"));
    EXPECT_EQ(Main(), "File(Open,Before)");
    ASSERT_EQ(MENU_PendingCount(), 1);
    EXPECT_EQ(MENU_FindPending(Path("w.men").c_str()), 0);
    EXPECT_EQ(Expression(0), "up");
    Poll();
    EXPECT_EQ(MENU_PendingCount(), 1); // still waiting
    g_holding = {"up"};
    for (int i = 0; i < 9; ++i)
        MENU_PendingPoll();
    EXPECT_EQ(MENU_PendingCount(), 1); // only every tenth call acts
    MENU_PendingPoll();
    EXPECT_EQ(MENU_PendingCount(), 0);
    EXPECT_EQ(Main(), "File(Open,Before,After)");
}

TEST_F(PerMenuTest, WaitWhoseConditionHoldsChangesNothing) {
    g_holding = {"up"};
    Program("w.men", WaitFile("up", "After"));
    EXPECT_EQ(MENU_PendingCount(), 0);
    EXPECT_EQ(Main(), "File(Open,Before,After)");
}

TEST_F(PerMenuTest, EleventhDeferredFileWarnsAndCompilesCompletely) {
    for (int i = 0; i < MENU_PENDING_MAX; ++i)
        Program("w" + std::to_string(i) + ".men",
                "NAME \"W" + std::to_string(i) + "\"\n" +
                    WaitFile("c" + std::to_string(i), "A" + std::to_string(i)));
    EXPECT_EQ(MENU_PendingCount(), MENU_PENDING_MAX);
    Program("x.men", "NAME \"X\"\n" + WaitFile("cx", "Complete"));
    EXPECT_EQ(MENU_PendingCount(), MENU_PENDING_MAX);
    EXPECT_NE(Main().find("Complete"), std::string::npos);
    // Deleting the middle one of three keeps the others' fields together.
    ASSERT_TRUE(Run("MENU.PENDing.RESet"));
    EXPECT_EQ(MENU_PendingCount(), 0);
    Program("a.men", "NAME \"A\"\n" + WaitFile("ca", "a"));
    Program("b.men", "NAME \"B\"\n" + WaitFile("cb", "b"));
    Put("c.men", "NAME \"C\"\n" + WaitFile("cc", "c"));
    MENU_SetCpuMenuFiles(Path("c.men").c_str(), true);
    ASSERT_EQ(MENU_PendingCount(), 3);
    MENU_RemovePending(1);
    ASSERT_EQ(MENU_PendingCount(), 2);
    EXPECT_EQ(std::string(MENU_PendingAt(0)->file), Path("a.men"));
    EXPECT_EQ(Expression(0), "ca");
    EXPECT_EQ(MENU_PendingAt(0)->cpu, 0);
    EXPECT_EQ(std::string(MENU_PendingAt(1)->file), Path("c.men"));
    EXPECT_EQ(Expression(1), "cc");
    EXPECT_EQ(MENU_PendingAt(1)->cpu, 1);
    // A CPU entry is read again as a CPU menu when released.
    g_holding = {"cc"};
    Poll();
    EXPECT_EQ(MENU_PendingCount(), 1);
    EXPECT_NE(Main().find(",c"), std::string::npos);
}

TEST_F(PerMenuTest, WaitWithoutHooksWarnsAndCompilesOn) {
    MENU_SetWaitHooks(nullptr, nullptr);
    Program("w.men", WaitFile("up", "After"));
    EXPECT_EQ(MENU_PendingCount(), 0);
    EXPECT_EQ(Main(), "File(Open,Before,After)");
}

TEST_F(PerMenuTest, PerMenuBuildsGroupsAndRunsTheRegisterPath) {
    Program("p.men", "ADD\nMENU\n(\nPOPUP \"File\"\n(\nPERMENU \"dir/perabc.per\" \"\" 3.\n"
                     "PERMENU \"missing.per\" \"\"\n)\n)\n");
    EXPECT_EQ(g_loadedLevel, 2);
    EXPECT_EQ(Main(), "File(Open,abc(Timer(Timer,-,Ctrl),Uart),ERROR (missing.per)!)");
    MenuRecord *file = MENU_BaseMenu()->child;
    MenuRecord *per = file->child->next;
    ASSERT_TRUE(per->kind & MENU_FLAG_PERMENU);
    EXPECT_STREQ(per->command, "/sys/dir/perabc.per");
    MenuRecord *timer = per->child;
    MenuRecord *own = timer->child;
    MenuRecord *ctrl = own->next->next;
    MenuRecord *uart = timer->next;
    // The display runs callback(argument): the group's own item carries its pop-up.
    ASSERT_EQ(own->callback, MENU_PerViewItem);
    own->callback(own->argument);
    ctrl->callback(ctrl->argument);
    uart->callback(uart->argument);
    const std::vector<std::string> expected = {"/sys/dir/perabc.per \"Timer,Timer\"",
                                               "/sys/dir/perabc.per \"Timer,Ctrl\"",
                                               "/sys/dir/perabc.per \"Uart\""};
    EXPECT_EQ(g_perView, expected);
}

TEST_F(PerMenuTest, PerMenuLimitsAndLevels) {
    const std::string head = "ADD\nMENU\n(\nPOPUP \"File\"\n(\n";
    Put("l.men", head + "PERMENU \"a.per\" \"x\" 0.\n)\n)\n");
    EXPECT_EQ(Fails("MENU.ReProgram l.men"), "##cbf_valtoosmall");
    Put("l.men", head + "PERMENU \"a.per\" \"x\" 256.\n)\n)\n");
    EXPECT_EQ(Fails("MENU.ReProgram l.men"), "##cbf_valtoolarge");
    std::string five = head;
    for (int i = 0; i < 5; ++i)
        five += "PERMENU \"a.per\" \"p" + std::to_string(i) + "\"\n";
    Put("l.men", five + ")\n)\n");
    EXPECT_EQ(Fails("MENU.ReProgram l.men"), "!#Maximum number of PerMenus reached.");
    EXPECT_EQ(Main(), "File(Open)");
    // A disabled PERMENU never loads its file.
    g_loadedFile.clear();
    Program("l.men", head + "ENABLE 0\nPERMENU \"a.per\" \"off\"\n)\n)\n");
    EXPECT_EQ(Main(), "File(Open,off!)");
    EXPECT_EQ(g_loadedFile, "");
}

TEST_F(PerMenuTest, PendingListWindowShowsEntriesAndDeletes) {
    Program("w.men", WaitFile("up", "After"));
    Program("v.men", "NAME \"V\"\n" + WaitFile("", "Later"));
    ASSERT_EQ(MENU_PendingCount(), 2);
    ASSERT_TRUE(Run("MENU.PENDing.List"));
    WinRecord *w = WIN_CurrentWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->callbacks.update, MENU_PendingListUpdate);
    w->updateFlags |= 2;
    ASSERT_EQ(w->callbacks.update(w), 1);
    auto line = [w](int n) {
        std::string text;
        for (int c = 0; c < w->bufferWidth; ++c) {
            const std::uint32_t code = w->cells[n * w->bufferWidth + c].code;
            text += code >= 32 && code < 127 ? static_cast<char>(code) : '_';
        }
        return text;
    };
    const std::string first = line(w->fixedLines);
    const std::string second = line(w->fixedLines + 1);
    EXPECT_EQ(first.substr(0, 11), " " + Path("w.men").substr(0, 10)) << first; // cut to its column
    EXPECT_NE(first.find("up"), std::string::npos) << first;
    EXPECT_NE(second.find("SYStem.Up()"), std::string::npos) << second; // no expression given
    // Delete through the window event on the second line: the selection moves up.
    WIN_MouseCell().scrolledLine = 1;
    EXPECT_EQ(MENU_PendingListEvent(w, 2), 1);
    EXPECT_EQ(MENU_PendingListEvent(w, 18), 1);
    ASSERT_EQ(MENU_PendingCount(), 1);
    EXPECT_EQ(std::string(MENU_PendingAt(0)->file), Path("w.men"));
    WIN_MouseCell().scrolledLine = 5;
    EXPECT_EQ(MENU_PendingListEvent(w, 18), 0); // no entry under the pointer
    ASSERT_TRUE(Run("MENU.PENDing.RESet"));
    EXPECT_EQ(MENU_PendingCount(), 0);
}

} // namespace
