#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "emu/config/apply.h"
#include "emu/config/modecmds.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/core/runstate.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "host/error.h"
#include "testing/fixture.h"
#include "testing/modecases.h"
#include "testing/scriptedlink.h"
#include "win/message.h"
#include "win/window.h"

namespace {

int Answer(EmuMessage *message, int status) {
    message->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(status);
    message->SetU16(EMU_MSG_REPLYLEN, 0);
    return EMU_MSG_HEADER;
}

std::vector<std::string> g_menus;
void PresentMenu(const EmuFieldMenu &menu) {
    std::string text = menu.title;
    for (int i = 0; i < menu.count; ++i)
        text += std::string(" ") + (i == menu.checked ? "*" : "") + (menu.locked[i] ? "!" : "") +
                menu.labels[i] + "=" + menu.commands[i];
    g_menus.push_back(text);
}

class ModeCommands : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        Prepare();
    }
    void Fresh() {
        QVX_TestResetAll();
        Prepare();
    }
    void Prepare() {
        link_ = &ScriptedLink::Install();
        link_->responder = [](EmuMessage *message, int) { return Answer(message, status_); };
        status_ = 1;
        UseBackEnd(EMU_IF_SIMULATOR);
    }
    static void UseBackEnd(std::uint32_t flags) {
        EMU_SetInterfaceMode(flags);
        EMU_SetTransport(ScriptedLink::Transport);
    }
    // The mode codes sent to the debug module, in order (the configuration messages left out).
    std::vector<int> ModeCodes(std::uint32_t flags) const {
        std::vector<int> out;
        for (const ScriptedRequest &request : link_->requests) {
            if (request.Code() != 1 || request.SubCode() == 255)
                continue;
            const bool pipelined = (flags & EMU_IF_PIPELINED_GROUP) && !(flags & EMU_IF_NO_PIPELINING);
            out.push_back(pipelined ? request.SubCode() | request.header[16] << 8 : request.SubCode());
        }
        return out;
    }
    static std::string Message() { return WIN_MessageState().text; }
    // What PRINT shows for the expression, without the padding.
    static std::string Print(const std::string &expression) {
        const QvxCommandResult r = QVX_RunCommand("PRINT " + expression);
        std::string text = r.lines.empty() ? "" : r.lines.back();
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    ScriptedLink *link_ = nullptr;
    static inline int status_ = 1;
};

TEST_F(ModeCommands, RequestsGiveTheModeCodeTheNewModeAndTheLocks) {
    for (const ModeRequestCase &c : kModeRequestCases) {
        SCOPED_TRACE("old " + std::to_string(c.old) + " request 0x" + std::to_string(c.request) + " flags " +
                     std::to_string(c.interfaceFlags));
        Fresh();
        UseBackEnd(c.interfaceFlags);
        EMU_SetSystemMode(c.old);
        SYS_UpdateModeLocks(c.old);
        SYS_ApplySystemMode(c.request);
        const std::vector<int> codes = ModeCodes(c.interfaceFlags);
        if (c.codeSent == kModeNothingSent) {
            EXPECT_TRUE(codes.empty());
        } else {
            ASSERT_FALSE(codes.empty());
            EXPECT_EQ(codes.back(), c.codeSent);
        }
        EXPECT_EQ(EMU_SystemMode(), c.mode);
        EXPECT_EQ(SYS_State().mode.EmuSystemDownFlag, c.down ? 1 : 0);
        EXPECT_EQ(SYS_ConfigSeam().debugPortLocked, !c.down && c.codeSent != kModeNothingSent);
    }
}

// The GDI, MCD and host-side back ends take the port and core texts with the mode request; its
// length says how much of them the module reads.
TEST_F(ModeCommands, ModeRequestCarriesTheBackEndTexts) {
    const std::string longCore(1000, 'c');
    struct Case {
        const char *name;
        std::uint32_t flags;
        std::string port, core;
        int length;
        std::string portAt0, coreAt256;
    };
    const Case cases[] = {
        {"MCD", EMU_IF_MCD, "p", "core0", 144 + 256 + 5 + 1, "", "core0"},
        {"MCD, short core", EMU_IF_MCD, "", "c1", 144 + 256 + 2 + 1, "", "c1"},
        {"MCD, core cut to 960", EMU_IF_MCD, "", longCore, 144 + 256 + 960 + 1, "", longCore.substr(0, 960)},
        {"GDI", EMU_IF_GDI, "gdi.so", "core0", 145 + 6, "gdi.so", ""},
        {"host-side", EMU_IF_HOST_BACKEND, "lib", "core0", 144 + 256 + 5, "lib", "core0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        UseBackEnd(c.flags);
        SYS_State().timing.port = c.port;
        SYS_State().debugPort.CoreText = c.core;
        SYS_ApplySystemMode(SYS_MODE_UP);
        const ScriptedRequest *mode = nullptr;
        for (const ScriptedRequest &request : link_->requests)
            if (request.Code() == 1 && request.SubCode() != 255)
                mode = &request;
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->totalLength, c.length);
        const std::vector<std::uint8_t> &p = mode->payload;
        auto text = [&p](std::size_t at) {
            std::string out;
            for (std::size_t i = at; i < p.size() && p[i] != 0; ++i)
                out += static_cast<char>(p[i]);
            return out;
        };
        EXPECT_EQ(text(0), c.portAt0);
        EXPECT_EQ(text(256), c.coreAt256);
    }
    // Other back ends send no texts.
    Fresh();
    UseBackEnd(EMU_IF_CADI);
    SYS_State().debugPort.CoreText = "core0";
    std::uint8_t payload[512] = {};
    EXPECT_EQ(EMU_FillModeBackendPayload(SYS_MODE_UP, payload, sizeof payload), 0);
    EXPECT_EQ(payload[256], 0);
}

TEST_F(ModeCommands, EveryKeywordRequestsItsModeAndShowsTheLabel) {
    struct Case {
        const char *line;
        int mode;
        const char *shown;
    } cases[] = {
        {"SYStem.Mode Up", 11, "system mode:    Up    "},
        {"SYS.M U", 11, "system mode:    Up    "},
        {"SYStem.Mode ALONEINT", 11, "system mode:    Up    "},
        {"SYStem.Mode AE", 11, "system mode:    Up    "},
        {"SYStem.Mode EMULINT", 11, "system mode:    Up    "},
        {"SYStem.Mode EE", 11, "system mode:    Up    "},
        {"SYStem.Mode Go", 11, "system mode:    Up    "},
        {"SYStem.Mode Attach", 11, "system mode:    Up    "},
        {"SYStem.Mode NoDebug", 2, "system mode:  NoDebug "},
        // The simulator answers Prepare with Up.
        {"SYStem.Mode Prepare", 11, "system mode:    Up    "},
        {"SYStem.Mode StandBy", 1, "system mode:  StandBy "},
        {"SYStem.Mode Down", 0, "system mode:   Down   "},
        {"SYStem.Up", 11, "system mode:    Up    "},
        {"SYStem.Attach", 11, "system mode:    Up    "},
        {"SYStem.Down", 0, "system mode:   Down   "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Fresh();
        const QvxCommandResult r = QVX_RunCommand(c.line);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(EMU_SystemMode(), c.mode);
        EXPECT_EQ(Message(), c.shown);
    }
}

TEST_F(ModeCommands, ModeAloneOnlyShowsTheCurrentMode) {
    QVX_RunCommand("SYStem.Up");
    link_->requests.clear();
    const QvxCommandResult r = QVX_RunCommand("SYStem.Mode");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(Message(), "system mode:    Up    ");
    EXPECT_TRUE(link_->requests.empty());
    EXPECT_EQ(EMU_SystemMode(), 11);
}

TEST_F(ModeCommands, BadInputIsRefusedAndChangesNothing) {
    const char *lines[] = {"SYStem.Mode Sideways", "SYStem.Mode Up Down", "SYStem.Mode Up 1",
                           "SYStem.Up now",        "SYStem.Down 0",       "SYStem.state x"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        Fresh();
        const QvxCommandResult r = QVX_RunCommand(line);
        EXPECT_NE(r.error, "");
        EXPECT_EQ(EMU_SystemMode(), 0);
        EXPECT_TRUE(ModeCodes(EMU_IF_SIMULATOR).empty());
        EXPECT_EQ(WIN_FindByTag(SYS_STATE_WINDOW_TAG), nullptr);
    }
}

TEST_F(ModeCommands, ALockedKeywordRefusesWithTheLockError) {
    CBF_SetEntryLocked(SYS_ModeKeywordTable(), "UP", true);
    const QvxCommandResult r = QVX_RunCommand("SYStem.Mode Up");
    EXPECT_EQ(r.error, "##cbf_lockcomm");
    EXPECT_EQ(EMU_SystemMode(), 0);
    EXPECT_EQ(Print("SYStem.Up.isLOCKED()"), "TRUE");
    CBF_SetEntryLocked(SYS_ModeKeywordTable(), "UP", false);
    EXPECT_EQ(Print("SYStem.Up.isLOCKED()"), "FALSE");
}

TEST_F(ModeCommands, ScriptFunctionsFollowTheMode) {
    struct Case {
        int mode;
        const char *value;
        const char *up;
    } cases[] = {
        {0, "0", "FALSE"}, {1, "1", "FALSE"},  {2, "2", "FALSE"},  {3, "3", "FALSE"},
        {4, "4", "TRUE"},  {11, "11", "TRUE"}, {12, "12", "TRUE"}, {13, "13", "TRUE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        EMU_SetSystemMode(c.mode);
        EXPECT_EQ(Print("SYStem.Mode()"), c.value);
        EXPECT_EQ(Print("SYStem.Up()"), c.up);
    }
}

TEST_F(ModeCommands, StatusFieldShowsTheCodeAndItsMenuMarksOneItem) {
    g_menus.clear();
    EMU_SetFieldMenuPresenter(PresentMenu);
    CBF_SetEntryLocked(SYS_ModeKeywordTable(), "PREPARE", true);
    struct Case {
        int mode;
        const char *code;
        int checked;
    } cases[] = {
        {0, "  ", 0}, {1, "SB", 0},  {2, "ND", 1},  {3, "NS", 0},  {4, "PR", 2},
        {5, "PR", 4}, {11, "UP", 4}, {12, "US", 4}, {13, "PR", 4}, {14, "XX", 4},
    };
    const char *items[] = {"Down=SYS.M D", "NoDebug=SYS.M ND", "!Prepare=SYS.M P", "Attach=SYS.M A",
                           "Up=SYS.M U"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        EMU_SetSystemMode(c.mode);
        EmuStateLineField fields[EMU_STATELINE_MAX_FIELDS];
        const int n = EMU_StateLineBuild(fields, 0);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(fields[n - 1].text), c.code);
        ASSERT_EQ(fields[n - 1].click, SYS_ModeStatusMenu);
        fields[n - 1].click(1);
        std::string expected = "System";
        for (int i = 0; i < 5; ++i)
            expected += std::string(" ") + (i == c.checked ? "*" : "") + items[i];
        EXPECT_EQ(g_menus.back(), expected);
    }
    // Other events than the menu and the window do nothing.
    const std::size_t shown = g_menus.size();
    SYS_ModeStatusMenu(2);
    EXPECT_EQ(g_menus.size(), shown);
    EXPECT_EQ(WIN_FindByTag(SYS_STATE_WINDOW_TAG), nullptr);
    SYS_ModeStatusMenu(4);
    EXPECT_NE(WIN_FindByTag(SYS_STATE_WINDOW_TAG), nullptr);
}

TEST_F(ModeCommands, StateOpensTheSettingsWindowOnce) {
    EXPECT_EQ(QVX_RunCommand("SYStem.state").error, "");
    EXPECT_EQ(QVX_RunCommand("SYS.VIEW").error, "");
    int windows = 0;
    for (int i = 0; i < WIN_WindowCount(); ++i)
        windows += WIN_WindowAt(i)->tag == SYS_STATE_WINDOW_TAG;
    EXPECT_EQ(windows, 1);
}

TEST_F(ModeCommands, AFailedSwitchLeavesTheSystemDown) {
    status_ = 0x90;
    const QvxCommandResult r = QVX_RunCommand("SYStem.Up");
    EXPECT_NE(r.error, "");
    EXPECT_EQ(EMU_SystemMode(), 0);
    EXPECT_EQ(SYS_State().mode.EmuSystemDownFlag, 1);
    EXPECT_EQ(SYS_State().mode.forceDownGuard, 0);
}

TEST_F(ModeCommands, ResetTargetBringsTheSystemUpAndSaysSo) {
    const QvxCommandResult r = QVX_RunCommand("SYStem.RESetTarget");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(EMU_SystemMode(), 11);
    EXPECT_EQ(Message(), "target reset");
    EXPECT_NE(QVX_RunCommand("SYStem.RESetTarget now").error, "");
}

TEST_F(ModeCommands, ForcedDownRunsOnceAndPassesTheSkipCommitBit) {
    QVX_RunCommand("SYStem.Up");
    link_->requests.clear();
    SYS_State().mode.forceDownGuard = 1;
    EXPECT_EQ(SYS_ForceSystemDown(1), 0);
    EXPECT_EQ(EMU_SystemMode(), 11);
    SYS_State().mode.forceDownGuard = 0;
    EXPECT_EQ(SYS_ForceSystemDown(1), 1);
    EXPECT_EQ(EMU_SystemMode(), 0);
    // With the skip-commit bit only the switch's own commit after the exchange goes out: none
    // before the Down.
    ASSERT_FALSE(link_->requests.empty());
    EXPECT_NE(link_->requests.front().SubCode(), 255);
}

TEST_F(ModeCommands, UnsecureEraseGoesDownAndNeedsThePipelinedServer) {
    QVX_RunCommand("SYStem.Up");
    try {
        SYS_UnsecureErase();
        ADD_FAILURE() << "no error";
    } catch (const HostErrorUnwind &e) {
        EXPECT_EQ(e.Id(), "##notimp");
    }
    EXPECT_EQ(EMU_SystemMode(), 0);

    UseBackEnd(EMU_IF_PIPELINED);
    link_->requests.clear();
    EXPECT_EQ(SYS_UnsecureErase(), 1);
    bool sent = false;
    for (const ScriptedRequest &request : link_->requests)
        sent = sent || (request.Code() == 58 && request.SubCode() == 3 && request.totalLength == 20);
    EXPECT_TRUE(sent);
}

} // namespace
