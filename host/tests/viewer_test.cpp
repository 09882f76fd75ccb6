#include "host/viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/drivertable.h"
#include "host/os/env.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::vector<std::string>> g_launched;
int RecordLaunch(const std::vector<std::string> &argv) {
    g_launched.push_back(argv);
    return 0;
}

// Puts a stand-in desktop opener first in PATH and records every viewer start.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetViewer();
        g_launched.clear();
        HOST_SetViewerLauncher(RecordLaunch);
        dir_ = fs::path(::testing::TempDir()) / ("qvx_viewer_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        opener_ = (dir_ / "xdg-open").string();
        std::ofstream(opener_) << "#!/bin/sh\nexit 0\n";
        fs::permissions(opener_, fs::perms::owner_all);
        oldPath_ = OS_GetEnv("PATH").value_or("/usr/bin:/bin");
        OS_SetEnv("PATH", (dir_.string() + ":" + oldPath_).c_str());
        OS_SetEnv("QVXPDFVIEWER", nullptr);
    }
    void TearDown() override {
        OS_SetEnv("PATH", oldPath_.c_str());
        OS_SetEnv("QVXPDFVIEWER", nullptr);
        HOST_ResetViewer();
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string opener_, oldPath_;
};

using Args = std::vector<std::string>;

TEST_F(ViewerTest, AlternativeViewerTakesOverAfterTheFirstOpen) {
    OS_SetEnv("QVXPDFVIEWER", "/opt/viewer");
    HostPdfRequest doc{"/docs/a b.pdf", ""};
    EXPECT_EQ(HOST_OpenPdf(&doc, HOST_OPEN_NORMAL), 0);
    EXPECT_EQ(HOST_ViewerState(), HOST_VIEWER_ALTERNATIVE);
    ASSERT_EQ(g_launched.size(), 1u);
    EXPECT_EQ(g_launched[0], (Args{opener_, "/docs/a b.pdf"})); // still the default viewer
    HOST_OpenPdf(&doc, HOST_OPEN_NORMAL);
    HOST_OpenPdf(&doc, HOST_OPEN_MINIMISED);
    EXPECT_EQ(g_launched.size(), 1u);
    HOST_OpenPdf(&doc, HOST_OPEN_DIRECT);
    ASSERT_EQ(g_launched.size(), 2u);
    EXPECT_EQ(g_launched[1], (Args{"/opt/viewer", "/docs/a b.pdf"}));
    // Kinds add their arguments, each one argument however it is spelt.
    HOST_ShowPdfKind(HOST_DOC_KEYWORD, "/d.pdf", "x\" ; rm -rf /", "", 3, 12);
    EXPECT_EQ(g_launched.back(), (Args{"/opt/viewer", "/d.pdf", "K", "x\" ; rm -rf /", "3", "12"}));
    HOST_ShowPdfKind(HOST_DOC_SEARCH, "/d.pdf", "first", "second", 0, 0);
    EXPECT_EQ(g_launched.back(), (Args{"/opt/viewer", "/d.pdf", "I", "second", "first"}));
}

TEST_F(ViewerTest, UserDefinedViewerExpandsItsTemplatesPerArgument) {
    std::uint8_t reply[16];
    HOST_PdfViewerSettings(1, "/usr/bin/myviewer", reply);
    EXPECT_EQ(HOST_GetU16(reply), 2);
    EXPECT_EQ(HOST_GetU16(reply + 2), 1);
    EXPECT_EQ(HOST_ViewerState(), HOST_VIEWER_USER);
    HOST_PdfViewerSettings(2, "--open %1", reply);
    HOST_PdfViewerSettings(3, "-%2 \"%3\" %1", reply);
    HOST_PdfViewerSettings(4, "--print %1", reply);

    HOST_ShowPdfKind(HOST_DOC_DESTINATION, "/m/my doc.pdf", "  chapter 2 ", "", 0, 0);
    EXPECT_EQ(g_launched.back(), (Args{"/usr/bin/myviewer", "-N", "chapter 2", "/m/my doc.pdf"}));
    HOST_ShowPdfKind(HOST_DOC_DESTINATION, "/m.pdf", "   ", "", 0, 0);
    EXPECT_EQ(g_launched.back(), (Args{"/usr/bin/myviewer", "--open", "/m.pdf"}));
    HOST_ShowPdfKind(HOST_DOC_PRINT, "/m.pdf", "", "", 0, 0);
    EXPECT_EQ(g_launched.back(), (Args{"/usr/bin/myviewer", "--print", "/m.pdf"}));
    HOST_OpenPdfFile("/m.pdf", HOST_OPEN_DIRECT);
    EXPECT_EQ(g_launched.back(), (Args{"/usr/bin/myviewer", "--open", "/m.pdf"}));

    HOST_PdfViewerSettings(9, "", reply);
    EXPECT_EQ(HOST_GetU16(reply + 2), 0);
    HOST_PdfViewerSettings(1, "", reply);
    EXPECT_EQ(HOST_ViewerState(), HOST_VIEWER_DEFAULT);
}

TEST_F(ViewerTest, WithoutADefaultViewerNothingStarts) {
    OS_SetEnv("PATH", "/nonexistent");
    HostPdfRequest doc{"/a.pdf", ""};
    EXPECT_EQ(HOST_OpenPdf(&doc, HOST_OPEN_NORMAL), -1);
    EXPECT_TRUE(g_launched.empty());
    std::uint8_t reply[64];
    HOST_PdfViewerSettings(5, "", reply);
    EXPECT_EQ(HOST_GetU16(reply + 2), 0);
}

TEST(ViewerText, TemplateExpansion) {
    struct Case {
        const char *text, *expected;
    } cases[] = {
        {"%1 %2 %3 %4", "doc.pdf X three four"},
        {"100%x and %% %", "100%x and %% %"},
        {"%5%1", "%5doc.pdf"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HOST_ExpandViewerTemplate(c.text, "doc.pdf", 'X', "three", "four"), c.expected) << c.text;
}

TEST(ViewerText, ProgramOfAnOpenCommand) {
    struct Case {
        const char *command, *program;
    } cases[] = {
        {"\"C:/Program Files/Viewer/v.exe\" \"%1\"", "C:/Program Files/Viewer/v.exe"},
        {"/usr/bin/viewer --open %1", "/usr/bin/viewer"},
        {"\"unterminated %1", ""},
        {"\"\" %1", ""},
        {"viewer", "viewer"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HOST_ProgramFromOpenCommand(c.command), c.program) << c.command;
}

} // namespace
