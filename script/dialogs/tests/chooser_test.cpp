// DIALOG.File, DIALOG.DIR, DIALOG.SetFile and DIALOG.SetDIR: the chooser request each sends to a
// screen driver, the script waiting for the reply, and the reply (an input event as the driver
// posts it) becoming the script's parameters or an edit item's value. Without a screen driver the
// choosers answer at once as cancelled.
#include "script/dialogs/tests/dlg_fixture.h"

#include <cstring>

#include "host/eventlist.h"
#include "host/file/path.h"
#include "host/hostif.h"
#include "host/screenlink.h"
#include "win/displaylist.h"
#include "win/input/events.h"
#include "win/passes.h"
#include "win/window.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

void FakeOutput(const void *request, void *reply, int block, int) {
    auto *in = static_cast<const std::uint8_t *>(request);
    if (block < 0 && reply && in[2] == 3) {
        const std::uint16_t length = 96;
        std::memset(reply, 0, 2 + length);
        std::memcpy(reply, &length, 2);
    }
}
Bytes g_block(1 << 16);
std::vector<Bytes> g_sent;
std::uint8_t *CaptureOpen() {
    return g_block.data();
}
void CaptureSend(std::size_t length) {
    g_sent.emplace_back(g_block.begin() + 2, g_block.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}
void CaptureRelease() {}
const WinDisplayBlockIo kCaptureIo{CaptureOpen, CaptureSend, CaptureRelease, 1 << 15, 1024};

// A screen driver that draws windows (it answers the screen information) and the blocks it gets.
struct FakeScreenDriver {
    HostScreenDriverTable table{};
    HostScreenDriverTable *previous = HOST_GetScreenDriverTable();
    FakeScreenDriver() {
        table.slot[SCR_ScreenOutput] = reinterpret_cast<HostWord>(&FakeOutput);
        HOST_SetScreenDriverTable(&table);
        WIN_ReadScreenInfo();
        WIN_SetDisplayBlockIo(&kCaptureIo);
        g_sent.clear();
    }
    ~FakeScreenDriver() {
        WIN_SetDisplayBlockIo(nullptr);
        WIN_ResetDisplayList();
        WIN_ResetPasses();
        HOST_SetScreenDriverTable(previous);
    }
};

// The chooser requests sent: kind, title and directory, and the first filter pattern of the file
// kinds.
struct Request {
    int kind = 0;
    std::string title, directory, current;
};
std::vector<Request> Requests() {
    std::vector<Request> out;
    for (const Bytes &b : g_sent) {
        if (b.size() < 4 || b[2] != 0x16)
            continue;
        std::size_t at = 3;
        auto text = [&] {
            std::string s;
            while (at < b.size() && b[at])
                s += static_cast<char>(b[at++]);
            ++at;
            return s;
        };
        Request r;
        r.kind = b[at++];
        if (r.kind == 8) {
            r.title = text();
            r.directory = text();
        } else if (r.kind == 1 || r.kind == 2 || r.kind == 11 || r.kind == 18) {
            at += 2; // pair count, default filter
            r.title = text();
            r.directory = text();
            text(); // "Current"
            r.current = text();
        } else {
            continue;
        }
        out.push_back(r);
    }
    return out;
}

// The reply event as the screen driver posts it, dispatched as the main loop does.
void Reply(int kind, const std::string &name) {
    std::vector<std::uint16_t> words = {0x620C, static_cast<std::uint16_t>((kind << 8) | name.size()), 0};
    for (std::size_t i = 0; i < name.size(); i += 2)
        words.push_back(static_cast<std::uint16_t>(
            static_cast<std::uint8_t>(name[i]) |
            (i + 1 < name.size() ? static_cast<std::uint8_t>(name[i + 1]) << 8 : 0)));
    HOST_AppendEvents(words.data(), words.size());
    while (HOST_EventCount() > 0 && WIN_DispatchInputEvent()) {
    }
}

class Choosers : public DlgFixture {
protected:
    void SetUp() override {
        DlgFixture::SetUp();
        FILE_SetHostText(FILE_TEXT_CWD, dir_.c_str());
        std::filesystem::create_directories(dir_ / "data");
    }
    void TearDown() override {
        FILE_PathReset();
        DlgFixture::TearDown();
    }
    static Lines Printed(std::size_t from) {
        Lines lines;
        for (std::size_t i = from; i < AREA_LineCount(0); ++i) {
            std::string line = AREA_Line(0, i);
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    std::string Dir(const std::string &name = "") const {
        return name.empty() ? dir_.string() : (dir_ / name).string();
    }
};

TEST_F(Choosers, WithoutScreenDriverTheAnswerIsEmptyAndTheScriptGoesOn) {
    ASSERT_FALSE(WIN_ScreenDrawsWindows());
    const std::size_t from = AREA_LineCount(0);
    ASSERT_EQ(Run("DIALOG.File \"*.txt\"\nENTRY %LINE &f\nPRINT \"file=[&f]\"\n"
                  "DIALOG.DIR \"data\"\nENTRY %LINE &d\nPRINT \"dir=[&d]\"\nENDDO\n"),
              "");
    EXPECT_EQ(Printed(from), (Lines{"file=[]", "dir=[]"}));
    EXPECT_EQ(Command("DIALOG.File"), "##cbf_morearg");
    EXPECT_EQ(Command("DIALOG.DIR"), "##cbf_morearg");
}

TEST_F(Choosers, FileChooserAnswerBecomesTheScriptsParameters) {
    FakeScreenDriver screen;
    const std::size_t from = AREA_LineCount(0);
    EXPECT_EQ(Run("DIALOG.File \"data/*.txt\"\nENTRY %LINE &f\nPRINT \"file=&f\"\nENDDO\n"), "");
    // The script waits for the answer.
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_TRUE(Printed(from).empty());
    const std::vector<Request> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, 1);
    EXPECT_EQ(requests[0].title, "Open File");
    EXPECT_EQ(requests[0].directory, Dir("data"));
    EXPECT_EQ(requests[0].current, "*.txt");

    Reply(1, Dir("data") + "/my file.txt");
    Step();
    EXPECT_EQ(Printed(from), (Lines{"file=" + Dir("data") + "/my file.txt"}));
}

TEST_F(Choosers, KindsTitlesAndDirectories) {
    FakeScreenDriver screen;
    struct Case {
        std::string command;
        int kind;
        std::string title, directory, current;
    };
    const Case cases[] = {
        {"DIALOG.File.open \"data/*.c\"", 1, "Open File", Dir("data"), "*.c"},
        {"DIALOG.File.SAVE \"data/out.bin\"", 2, "Save File", Dir("data"), "out.bin"},
        {"DIALOG.FILEW \"*.bin\"", 2, "Save File", Dir(), "*.bin"},
        {"DIALOG.File.SELECT \"data\"", 18, "Browse Files", Dir("data"), "*"}, // a directory lists its files
        {"DIALOG.DIR \"data\"", 8, "", Dir("data"), ""},
        {"DIALOG.DIR \"missing/x*\"", 8, "", Dir(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        g_sent.clear();
        ASSERT_EQ(Command(c.command), "");
        const std::vector<Request> requests = Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].kind, c.kind);
        EXPECT_EQ(requests[0].title, c.title);
        EXPECT_EQ(requests[0].directory, c.directory);
        EXPECT_EQ(requests[0].current, c.current);
        Reply(c.kind, "");
    }
    // The header of a pending window placement is the title, once.
    WIN_PendingPlacement().header = "Pick the log";
    WIN_PendingPlacement().headerGiven = true;
    g_sent.clear();
    ASSERT_EQ(Command("DIALOG.File \"*.log\""), "");
    ASSERT_EQ(Command("DIALOG.DIR \"data\""), "");
    const std::vector<Request> requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].title, "Pick the log");
    EXPECT_EQ(requests[1].title, "");
}

TEST_F(Choosers, SetFileFillsTheEditItemAndRunsItsCommand) {
    FakeScreenDriver screen;
    ASSERT_EQ(Run("DIALOG.view\n(\n"
                  "ed: EDIT \"old\" \"PRINT \"\"ed=*\"\"\"\n"
                  "chk: CHECKBOX \"label\" \"\"\n"
                  ")\nENDDO\n"),
              "");
    EXPECT_EQ(Command("DIALOG.SetFile chk *.c"), "#com_dlglabne");
    EXPECT_EQ(Command("DIALOG.SetFile nothing *.c"), "#com_dlglabnf");
    EXPECT_EQ(Command("DIALOG.SetFile ed"), "##cbf_morearg");
    const std::size_t from = AREA_LineCount(0);

    g_sent.clear();
    ASSERT_EQ(Command("DIALOG.SetFile.SAVE ed \"data/*.c\""), "");
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].kind, 2);
    // Cancelled: the item keeps its value and its command does not run.
    Reply(2, "");
    Step();
    EXPECT_STREQ(Item("ed")->value, "old");
    EXPECT_TRUE(Printed(from).empty());

    ASSERT_EQ(Command("DIALOG.SetDIR ed \"data\""), "");
    Reply(8, Dir("data"));
    Step();
    EXPECT_EQ(Item("ed")->value, Dir("data"));
    EXPECT_EQ(Printed(from), (Lines{"ed=" + Dir("data")}));

    // The dialog closed meanwhile: the answer is reported, nothing else happens.
    ASSERT_EQ(Command("DIALOG.SetFile ed \"*.c\""), "");
    ASSERT_EQ(Command("DIALOG.END"), "");
    Reply(1, "/x.c");
    Step();
    const Lines printed = Printed(from);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "ed=" + Dir("data")), 1);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "ed=/x.c"), 0);
    EXPECT_EQ(printed.back(), "error occurred, id='.COM_NOADLG'");
}

} // namespace
