#include "win/menu/slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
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
#include "cmd/par/valargs.h"
#include "host/file/tests/filefixture.h"
#include "script/descfile.h"
#include "testing/testdevice.h"
#include "win/menu/compile.h"
#include "win/menu/permenu.h"
#include "win/message.h"
#include "win/window.h"

namespace {

// ---- Record lists written as text ----
// "File(Open,Exit)" is a MENU-level pop-up File with two items. Prefixes: '*' default item,
// '-' separator, '<R:name>' '<D:name>' '<B:name>' '<A:name>' directives (name may be empty),
// '<E>' ADDHERE end mark, '<I>' ADDHERE insertion mark. The top level is one MENU block.
class Arena {
public:
    MenuRecord *Parse(const std::string &text) {
        std::size_t pos = 0;
        MenuRecord *menu = New(MENU_KIND_MENU, "");
        menu->child = ParseList(text, pos);
        return menu;
    }
    MenuRecord *begin() { return records_.data(); }
    MenuRecord *end() { return records_.data() + used_; }

private:
    MenuRecord *New(std::int32_t kind, const std::string &text) {
        MenuRecord *r = &records_.at(used_++);
        *r = MenuRecord{};
        r->kind = kind;
        texts_.push_back(text);
        r->text = texts_.back().c_str();
        return r;
    }
    MenuRecord *ParseList(const std::string &s, std::size_t &pos) {
        MenuRecord *head = nullptr, *last = nullptr;
        while (pos < s.size() && s[pos] != ')') {
            MenuRecord *r = ParseOne(s, pos);
            (last ? last->next : head) = r;
            last = r;
            if (pos < s.size() && s[pos] == ',')
                ++pos;
        }
        return head;
    }
    MenuRecord *ParseOne(const std::string &s, std::size_t &pos) {
        if (s[pos] == '<') {
            const std::size_t close = s.find('>', pos);
            const std::string body = s.substr(pos + 1, close - pos - 1);
            pos = close + 1;
            MenuRecord *r = New(MENU_KIND_DIRECTIVE, body.size() > 2 ? body.substr(2) : "");
            const char c = body[0];
            r->itemId = c == 'R'   ? MENU_DIR_REPLACE
                        : c == 'D' ? MENU_DIR_DELETE
                        : c == 'B' ? MENU_DIR_BEFORE
                        : c == 'A' ? MENU_DIR_AFTER
                        : c == 'E' ? MENU_DIR_ADDHERE_END
                                   : MENU_DIR_ADDHERE;
            return r;
        }
        std::int32_t kind = MENU_KIND_ITEM;
        if (s[pos] == '*') {
            kind = MENU_KIND_ITEM_DEFAULT;
            ++pos;
        } else if (s[pos] == '-') {
            ++pos;
            return New(MENU_KIND_SEPARATOR, "");
        }
        std::string name;
        while (pos < s.size() && std::strchr(",()", s[pos]) == nullptr)
            name += s[pos++];
        if (pos < s.size() && s[pos] == '(') {
            ++pos;
            MenuRecord *popup = New(MENU_KIND_POPUP, name);
            popup->child = ParseList(s, pos);
            ++pos; // ')'
            return popup;
        }
        return New(kind, name);
    }
    std::vector<MenuRecord> records_ = std::vector<MenuRecord>(64);
    std::size_t used_ = 0;
    std::deque<std::string> texts_;
};

std::string Dump(const MenuRecord *list) {
    std::string out;
    for (const MenuRecord *r = list; r && r->kind != MENU_KIND_END; r = r->next) {
        if (!out.empty())
            out += ',';
        if ((r->kind & 0xFF) == MENU_KIND_DIRECTIVE)
            out += "<" + std::to_string(r->itemId) + ">";
        else if (r->kind == MENU_KIND_SEPARATOR)
            out += "-";
        else
            out += std::string(r->kind == MENU_KIND_ITEM_DEFAULT ? "*" : "") + r->text;
        if (r->kind & 4)
            out += "(" + Dump(r->child) + ")";
    }
    return out;
}

struct MergeCase {
    const char *what;
    const char *base;
    const char *addon;
    bool cpu;
    const char *merged;
    const char *afterUnlink;
};

const MergeCase kMergeCases[] = {
    {"pop-up of the same name merges (case and & ignored)", "File(Open,Exit)", "&fILE(Save)", false,
     "File(Open,Exit,Save)", "File(Open,Exit)"},
    {"plain item of an existing name is added again", "File(Open,Exit)", "File(Open)", false,
     "File(Open,Exit,Open)", "File(Open,Exit)"},
    {"default item of an existing name is not added", "File(Open,Exit)", "File(*Open)", false,
     "File(Open,Exit)", "File(Open,Exit)"},
    {"BEFORE a named item", "File(Open,Exit)", "File(<B:exit>,Save)", false, "File(Open,Save,Exit)",
     "File(Open,Exit)"},
    {"BEFORE an unknown name appends", "File(Open,Exit)", "File(<B:Nope>,Save)", false,
     "File(Open,Exit,Save)", "File(Open,Exit)"},
    {"AFTER a named item", "File(Open,Exit)", "File(<A:Open>,Save)", false, "File(Open,Save,Exit)",
     "File(Open,Exit)"},
    {"BEFORE without a name goes to the start", "File(Open,Exit)", "File(<B:>,Save)", false,
     "File(Save,Open,Exit)", "File(Open,Exit)"},
    {"DELETE a named item; it does not come back", "File(Open,Exit)", "File(<D:OPEN>)", false, "File(Exit)",
     "File(Exit)"},
    {"DELETE without a name empties the pop-up", "File(Open,Exit)", "File(<D:>,Save)", false, "File(Save)",
     "File()"},
    {"REPLACE a named item", "File(Open,Exit)", "File(<R:Open>,Load)", false, "File(Load,Exit)",
     "File(Exit)"},
    {"REPLACE by the item's own name", "File(Open,Exit)", "File(<R:>,exit)", false, "File(Open,exit)",
     "File(Open)"},
    {"REPLACE without a match is an ordinary record", "File(Open,Exit)", "File(<R:Nope>,Load)", false,
     "File(Open,Exit,Load)", "File(Open,Exit)"},
    {"normal add-on goes before the ADDHERE end mark", "File(Open,<E>,Exit)", "File(Save,Close)", false,
     "File(Open,Save,Close,<0>,Exit)", "File(Open,<0>,Exit)"},
    {"CPU add-on goes behind the insertion mark, in order", "File(Open,<I>,Exit)", "File(A,B)", true,
     "File(Open,<6>,A,B,Exit)", "File(Open,<6>,Exit)"},
    {"unknown pop-up is appended at its level", "File(Open)", "View(List)", false, "File(Open),View(List)",
     "File(Open)"},
    {"nested pop-ups merge level by level", "File(Recent(a),Exit)", "File(recent(b))", false,
     "File(Recent(a,b),Exit)", "File(Recent(a),Exit)"},
};

TEST(MenuMerge, TableOfMergesAndUnlinks) {
    for (const MergeCase &c : kMergeCases) {
        SCOPED_TRACE(c.what);
        Arena base, addon;
        MenuRecord *b = base.Parse(c.base);
        MenuRecord *a = addon.Parse(c.addon);
        MENU_MergeRecords(nullptr, b, a, addon.begin(), addon.end(), 0, c.cpu ? 1 : 0);
        EXPECT_EQ(Dump(b->child), c.merged);
        MENU_UnlinkRange(nullptr, b, addon.begin(), addon.end());
        EXPECT_EQ(Dump(b->child), c.afterUnlink);
    }
}

TEST(MenuMerge, NamesCompareWithIconSkippedAndCommaEnding) {
    MenuRecord popup{}, item{}, lookup{};
    popup.kind = MENU_KIND_POPUP;
    popup.text = "[:folder]&Files";
    lookup.kind = 0;
    lookup.text = "files,more";
    EXPECT_TRUE(MENU_NamesEqual(&popup, &lookup));
    lookup.kind = MENU_KIND_ITEM; // items only: a pop-up does not match
    EXPECT_FALSE(MENU_NamesEqual(&popup, &lookup));
    item.kind = MENU_KIND_ITEM;
    item.text = "Open";
    lookup.text = "Opened";
    EXPECT_FALSE(MENU_NamesEqual(&item, &lookup));
    MenuRecord sep{};
    sep.kind = MENU_KIND_SEPARATOR;
    sep.text = "";
    lookup.kind = MENU_KIND_ITEM;
    lookup.text = "";
    EXPECT_FALSE(MENU_NamesEqual(&sep, &lookup)); // other kinds must be equal
}

TEST(MenuMerge, TwoAddOnsComeOutInAnyOrder) {
    Arena base, one, two;
    MenuRecord *b = base.Parse("File(Open,<E>,Exit)");
    MenuRecord *a1 = one.Parse("File(A),Tools(X)");
    MenuRecord *a2 = two.Parse("File(B),Tools(Y)");
    MENU_MergeRecords(nullptr, b, a1, one.begin(), one.end(), 0, 0);
    MENU_MergeRecords(nullptr, b, a2, two.begin(), two.end(), 0, 0);
    EXPECT_EQ(Dump(b->child), "File(Open,A,B,<0>,Exit),Tools(X,Y)");
    MENU_UnlinkRange(nullptr, b, one.begin(), one.end());
    // The pop-up Tools belonged to the first add-on: with it go the second add-on's items in it.
    EXPECT_EQ(Dump(b->child), "File(Open,B,<0>,Exit)");
    MENU_UnlinkRange(nullptr, b, two.begin(), two.end());
    EXPECT_EQ(Dump(b->child), "File(Open,<0>,Exit)");
}

// ---- Slots, MENU commands and functions through the command interpreter ----

std::string g_text;
std::uint64_t g_number = 0;
int Eval(std::intptr_t) {
    const std::uint32_t type =
        CBF_ScanExpressionArgument(PAR_TYPE_STRING | PAR_TYPE_INTEGER | PAR_TYPE_BOOLEAN);
    if (!CBF_EndOfArguments())
        return 1;
    if (type == PAR_TYPE_STRING)
        g_text = PAR_Result().value.s;
    else
        g_number = NUM_BigWord(&PAR_Result().value.i, 0);
    return 1;
}

CBF_entry evalTable[] = {
    {CBF_TYPECOMMAND, "EV", "EVAL", "EVal", 0, Eval, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(QVX_TestQualifiers()), nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(evalTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

class MenuSlotTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        ParResetInterpreter();
        PAR_SetGeneralFunctionTable(MENU_FunctionTable());
        root[1].next = CBF_TableRef(MENU_CommandTable());
        QVX_UseTestRootTable(root);
        WIN_ResetWindowList();
        WIN_ResetMessages();
        MENU_ResetPerMenu();
        MENU_ResetSlots();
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
    static std::string Fails(const std::string &line) {
        EXPECT_EQ(CBF_ExecuteCommandLine(line.c_str()), 0) << line;
        return CBF_GetLastError();
    }
    static bool Bool(const std::string &expression) {
        g_number = 0xDEAD;
        Run("EVAL " + expression);
        return g_number == 1;
    }
    static std::string Text(const std::string &expression) {
        g_text = "<unset>";
        Run("EVAL " + expression);
        return g_text;
    }
    static std::string Main() { return MENU_BaseMenu() ? Dump(MENU_BaseMenu()->child) : "<none>"; }
    static int Installed() {
        int n = 0;
        for (int i = 0; i < MENU_SLOT_COUNT; ++i)
            n += MENU_Slot(i)->first != nullptr;
        return n;
    }
    void Program(const std::string &file, const std::string &text) {
        Put(file, text);
        ASSERT_TRUE(Run("MENU.ReProgram " + file));
    }
};

const char *kBase =
    "MENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"Open\" \"OPEN\"\nMENUITEM \"Exit\" \"QUIT\"\n)\n)\n";

TEST_F(MenuSlotTest, BaseAndAddOnsInstallReplaceAndDelete) {
    Program("base.men", kBase);
    EXPECT_EQ(Main(), "File(Open,Exit)");
    EXPECT_TRUE(MENU_MenuChanged());
    const std::string addon = "ADD\nMENU\n(\nPOPUP \"file\"\n(\nMENUITEM \"Save\" \"SAVE\"\n)\n)\n";
    Program("add.men", addon);
    Program("add.men", addon); // the same file again: one copy of its items
    EXPECT_EQ(Main(), "File(Open,Exit,Save)");
    EXPECT_EQ(Installed(), 2);
    // Different NAMEs stay side by side; the same NAME replaces.
    Program("n1.men", "NAME \"EXT.ONE\"\nADD\nMENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"One\" \"X\"\n)\n)\n");
    Program("n2.men", "NAME \"EXT.TWO\"\nADD\nMENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"Two\" \"X\"\n)\n)\n");
    Program("n3.men", "NAME \"EXT.TWO\"\nADD\nMENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"Three\" \"X\"\n)\n)\n");
    EXPECT_EQ(Main(), "File(Open,Exit,Save,One,Three)");
    EXPECT_TRUE(Bool("MENU.EXIST(\"ext.t*\")"));
    EXPECT_FALSE(Bool("MENU.EXIST(\"USER.*\")"));
    ASSERT_TRUE(Run("MENU.Delete.NAME EXT.ONE"));
    EXPECT_EQ(Main(), "File(Open,Exit,Save,Three)");
    ASSERT_TRUE(Run("MENU.Delete.file add.men"));
    EXPECT_EQ(Main(), "File(Open,Exit,Three)");
    EXPECT_NE(Fails("MENU.Delete.file nosuch.men"), "");
    // A base menu without ADD replaces every add-on (MENU.Program compiles the file as well).
    Put("base2.men", kBase);
    ASSERT_TRUE(Run("MENU.Program base2.men"));
    EXPECT_NE(Fails("MENU.Program nosuch.men"), "");
    EXPECT_EQ(Main(), "File(Open,Exit)");
    EXPECT_EQ(Installed(), 1);
}

TEST_F(MenuSlotTest, ReProgramNameOptionForcesAndChecksTheName) {
    Program("base.men", kBase);
    Put("a.men", "ADD\nMENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"A\" \"X\"\n)\n)\n");
    ASSERT_TRUE(Run("MENU.ReProgram a.men /NAME \"task.first\""));
    EXPECT_TRUE(Bool("MENU.EXIST(\"TASK.FIRST\")"));
    EXPECT_EQ(Fails("MENU.ReProgram a.men /NAME \"bad name\""), "##cbf_invval");
    // An option word is no file name, also when no file follows.
    ASSERT_TRUE(Run("MENU.ReProgram /NAME \"task.second\" a.men"));
    EXPECT_TRUE(Bool("MENU.EXIST(\"TASK.SECOND\")"));
    EXPECT_EQ(Fails("MENU.ReProgram /NAME \"bad name\""), "##cbf_invval");
}

TEST_F(MenuSlotTest, AddMenuAndAddToolBuildUserMenus) {
    Program("base.men", kBase);
    ASSERT_TRUE(Run("MENU.AddMenu \"Say \"\"hi\"\"\" \"PRINT 1\""));
    ASSERT_TRUE(Run("MENU.AddMenu \"Two\" \"PRINT 2\""));
    EXPECT_EQ(Main(), "File(Open,Exit),User(Say \"hi\",Two)");
    EXPECT_TRUE(Bool("MENU.EXIST(\"USER.ADDMENU\")"));
    EXPECT_EQ(Fails("MENU.AddTool \"tip\" \"\" \"PRINT 1\""), "##cbf_emptystring");
    EXPECT_EQ(Fails("MENU.AddTool \"tip\" \"[:x]\" \"\""), "##cbf_emptystring");
    ASSERT_TRUE(Run("MENU.AddTool \"tip\" \"[:x]\" \"PRINT 1\""));
    EXPECT_TRUE(Bool("MENU.EXIST(\"USER.ADDTOOL\")"));
    // Deleting the user menu frees its text: the next AddMenu starts over.
    ASSERT_TRUE(Run("MENU.Delete.NAME USER.ADDMENU"));
    EXPECT_EQ(Main(), "File(Open,Exit)");
    ASSERT_TRUE(Run("MENU.AddMenu \"Three\" \"PRINT 3\""));
    EXPECT_EQ(Main(), "File(Open,Exit),User(Three)");
}

TEST_F(MenuSlotTest, AllAddOnSlotsInUseRefusesANewMenu) {
    Program("base.men", kBase);
    for (int i = 1; i < MENU_SLOT_COUNT; ++i) {
        const std::string text = "()m" + std::to_string(i);
        ASSERT_TRUE(MENU_DefineInternalMenu(
            text.c_str(),
            ("NAME \"N" + std::to_string(i) + "\"\nADD\nMENU\n(\nPOPUP \"File\"\n(\n)\n)\n").c_str(), false));
    }
    EXPECT_EQ(Installed(), MENU_SLOT_COUNT);
    WIN_ResetMessages();
    MENU_DefineInternalMenu(
        "()extra", "NAME \"EXTRA\"\nADD\nMENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"E\" \"X\"\n)\n)\n", false);
    EXPECT_EQ(Installed(), MENU_SLOT_COUNT);
    EXPECT_EQ(Main(), "File(Open,Exit)");
    // A new version of an installed one still replaces it.
    EXPECT_TRUE(MENU_DefineInternalMenu(
        "()m5", "NAME \"N5\"\nADD\nMENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"V\" \"X\"\n)\n)\n", false));
    EXPECT_EQ(Main(), "File(Open,Exit,V)");
}

TEST_F(MenuSlotTest, InternalMenusAreKeptAcrossReloads) {
    Put("qvx.men", kBase);
    FILE_SetHostText(FILE_TEXT_SYSTEM, dir_.c_str());
    EXPECT_FALSE(MENU_DefineInternalMenu("bad", "ADD\n", true));
    const char *text = "ADD\nMENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"Kept\" \"X\"\n)\n)\n";
    MENU_ReloadAll();
    EXPECT_TRUE(MENU_DefineInternalMenu("()os", text, true));
    EXPECT_FALSE(MENU_DefineInternalMenu("()os", text, true)); // defined already
    EXPECT_EQ(Main(), "File(Open,Exit,Kept)");
    ASSERT_TRUE(Run("MENU.RESet"));
    EXPECT_EQ(Main(), "File(Open,Exit,Kept)");
    EXPECT_TRUE(MENU_DefineInternalMenu("()other", "ADD\n", true));
    EXPECT_TRUE(MENU_DefineInternalMenu("()os", nullptr, true));
    EXPECT_EQ(Main(), "File(Open,Exit)");
    EXPECT_FALSE(MENU_DefineInternalMenu("()os", nullptr, true)); // no such buffer
    ASSERT_TRUE(Run("MENU.RESet"));
    EXPECT_EQ(Main(), "File(Open,Exit)");
}

TEST_F(MenuSlotTest, CpuMenuFilesInstallAndReportFailures) {
    Put("qvx.men", "MENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"Open\" \"OPEN\"\nADDHERE\nMENUITEM \"Exit\" "
                   "\"QUIT\"\n)\n)\n");
    FILE_SetHostText(FILE_TEXT_SYSTEM, dir_.c_str());
    Put("cpu.men", "ADD\nMENU\n(\nPOPUP \"File\"\n(\nMENUITEM \"Core\" \"X\"\n)\n)\n");
    MENU_ReloadAll();
    MENU_SetCpuMenuFiles(Path("cpu.men").c_str(), false);
    EXPECT_EQ(Main(), "File(Open,<6>,Core,<0>,Exit)");
    EXPECT_EQ(Text("CPU.MENUFILE()"), Path("cpu.men"));
    MENU_SetCpuMenuFiles(Path("missing.men").c_str(), false);
    EXPECT_STREQ(WIN_MessageState().text, "Error while loading default menu file");
    EXPECT_EQ(Main(), "File(Open,<6>,<0>,Exit)"); // the previous CPU's menu is gone
    MENU_SetCpuMenuFiles(Path("cpu.men").c_str(), false);
    EXPECT_EQ(Main(), "File(Open,<6>,Core,<0>,Exit)");
    MENU_SetCpuMenuFiles(Path("cpu.men").c_str(), false); // the same list again: nothing
    EXPECT_EQ(Main(), "File(Open,<6>,Core,<0>,Exit)");
    MENU_SetCpuMenuFiles("", false);
    EXPECT_EQ(Main(), "File(Open,<6>,<0>,Exit)");
}

} // namespace

TEST(MenuLabels, OnlyRealIconsAreSkippedWhenNamesAreCompared) {
    struct Case {
        const char *a, *b;
        bool match;
    } cases[] = {
        {"[:save]&Save", "save", true}, // named icon, '&' and case ignored
        {"&File,tip", "FILE", true},    // ',' ends the name
        {"[Help]", "Help", false},      // brackets that are no icon are part of the name
        {"[Help]", "[help]", true},     {"Open", "Open...", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MENU_LabelsMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
}
