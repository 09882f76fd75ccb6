// Counter profile windows: sampling with a fake counter source and a controlled clock, the chart
// drawn into the window's canvas, the header figures and the sampling life cycle.
#include "win/input/profile.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/cmdtable.h"
#include "cmd/device.h"
#include "cmd/execute.h"
#include "testing/testdevice.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

std::int64_t g_counters[PROF_KINDS];
std::uint32_t g_now = 0;
std::uint32_t FakeClock() {
    return g_now;
}
std::int64_t FakeCounter(int kind) {
    return g_counters[kind];
}

class ProfileWindows : public ::testing::Test {
protected:
    void SetUp() override {
        WIN_ResetWindowList();
        WIN_SetScreenSize(200, 80);
        WIN_SetFontCellSize(0, 8, 16);
        PROF_Reset();
        PROF_SetCounterSource(FakeCounter);
        PROF_SetClock(FakeClock);
        std::fill(std::begin(g_counters), std::end(g_counters), 0);
    }
    void TearDown() override {
        PROF_Reset();
        WIN_ResetWindowList();
    }
    // Opens a window and takes its first sample at time t.
    WinRecord *Open(int value, std::uint32_t t) {
        g_now = t;
        WinRecord *w = PROF_OpenWindow(value);
        EXPECT_NE(w, nullptr);
        PROF_Sample();
        return w;
    }
    static int Update(WinRecord *w) {
        WIN_SetCurrentWindow(w);
        w->callbacks.periodicHook(w);
        return w->callbacks.update(w);
    }
    static std::string Line(const WinRecord *w, int line) {
        std::string text;
        for (int c = 0; c < w->bufferWidth; ++c) {
            const std::uint32_t code = w->cells[line * w->bufferWidth + c].code;
            text += code >= 32 && code < 127 ? static_cast<char>(code) : '_';
        }
        return text;
    }
    // Height in pixels of the bar in chart column x (0 = only the bottom pixel, -1 = none).
    static int Bar(const WinRecord *w, int x, int chartHeight) {
        int top = -1;
        for (int y = chartHeight - 1; y >= 0; --y)
            if (w->graphic[y * w->graphicBufferWidth + x] == 15)
                top = chartHeight - 1 - y;
        return top;
    }
};

TEST_F(ProfileWindows, RatesAreSampledOncePerSecondAndShownAsBars) {
    WinRecord *w = Open(0x003, 1000); // SEND
    ASSERT_TRUE(w->graphic);
    EXPECT_EQ(PROF_SampleAgo(w, 0), -1); // no bar for the first second
    const std::int64_t steps[] = {30, 10, 20};
    std::uint32_t t = 1000;
    for (std::int64_t step : steps) {
        g_counters[3] += step;
        PROF_SampleAt(t + 500); // not due yet
        t += 1000;
        PROF_SampleAt(t);
    }
    EXPECT_EQ(PROF_SampleAgo(w, 0), 20);
    EXPECT_EQ(PROF_SampleAgo(w, 1), 10);
    EXPECT_EQ(PROF_SampleAgo(w, 2), 30);
    EXPECT_EQ(PROF_SampleAgo(w, 3), -1);

    ASSERT_EQ(Update(w), 1);
    ProfNodeView view{};
    ASSERT_TRUE(PROF_Describe(w, &view));
    EXPECT_EQ(view.total, 60);
    EXPECT_EQ(view.average, 20);
    EXPECT_EQ(view.maximum, 30);
    const int columns = std::min(w->width - w->shownFixedColumns, w->dataColumns) * w->cellWidth;
    const int height = std::min(w->height - w->shownFixedLines, w->dataLines) * w->cellHeight;
    ASSERT_GT(columns, 3);
    // The newest sample is the rightmost column; bars are sample x 100 / value per pixel high.
    EXPECT_EQ(Bar(w, columns - 1, height), 20 * 100 / view.valuePerPixel);
    EXPECT_EQ(Bar(w, columns - 3, height), 30 * 100 / view.valuePerPixel);
    EXPECT_EQ(Bar(w, columns - 4, height), -1);
    EXPECT_NE(Line(w, 1).find("avr: 20."), std::string::npos);
    EXPECT_NE(Line(w, 1).find("max: 30."), std::string::npos);
    EXPECT_NE(Line(w, 1).find("total: 60."), std::string::npos);
    EXPECT_EQ(Line(w, 1).find("avr: "), 12u);
    EXPECT_EQ(Line(w, 1).find("max: "), 27u);
    EXPECT_EQ(Line(w, 1).find("total: "), 42u);
    // The chart cells carry the window's graphic cell, toggled at every update.
    const WinCell body = w->cells[w->fixedLines * w->bufferWidth + w->fixedColumns];
    EXPECT_EQ(body.attribute, 0xF800u);
    EXPECT_EQ(body.code, static_cast<std::uint32_t>(w->windowNumber));
    w->updateFlags |= 8;
    Update(w);
    EXPECT_EQ(w->cells[w->fixedLines * w->bufferWidth + w->fixedColumns].code,
              static_cast<std::uint32_t>(w->windowNumber) ^ 0x80u);
}

TEST_F(ProfileWindows, AnUnchangedCounterDrawsOnlyTheBottomPixels) {
    g_counters[9] = 1234;
    WinRecord *w = Open(0x009, 0);
    for (std::uint32_t t = 1000; t <= 3000; t += 1000)
        PROF_SampleAt(t);
    Update(w);
    ProfNodeView view{};
    ASSERT_TRUE(PROF_Describe(w, &view));
    EXPECT_EQ(view.average, 0);
    const int columns = std::min(w->width - w->shownFixedColumns, w->dataColumns) * w->cellWidth;
    const int height = std::min(w->height - w->shownFixedLines, w->dataLines) * w->cellHeight;
    for (int x = columns - 3; x < columns; ++x)
        EXPECT_EQ(Bar(w, x, height), 0) << x;
}

TEST_F(ProfileWindows, RatesRoundUpAndDivideForKilobytesAbsoluteValuesAreShownAsTheyAre) {
    g_now = 0;
    WinRecord *rate = PROF_OpenWindow(0x206);     // KBYTE: kilobytes per second
    WinRecord *absolute = PROF_OpenWindow(0xC1B); // HOSTVMEMORY: megabytes, absolute
    PROF_Sample();
    g_counters[6] = 3 * 1024 + 1000;
    g_counters[27] = 5LL * 1048576 + 17;
    PROF_SampleAt(1500); // due at 1000: 1.5 s elapsed
    EXPECT_EQ(PROF_SampleAgo(rate, 0), (3 * 1000 + 1500 - 1) / 1500);
    EXPECT_EQ(PROF_SampleAgo(absolute, 0), 5);
    // Percent and absolute windows show no total.
    Update(absolute);
    EXPECT_EQ(Line(absolute, 1).find("total"), std::string::npos);
    EXPECT_NE(Line(absolute, 1).find("   mbytes"), std::string::npos);
}

TEST_F(ProfileWindows, TheFullScaleRoundsUpToTwoFiveOrTenAndPercentStopsAtOneHundred) {
    WinRecord *w = Open(0x110, 0); // MAINTHREAD: percent
    for (std::uint32_t t = 1000; t <= 4000; t += 1000) {
        g_counters[16] += 100; // a full second of CPU time per second
        PROF_SampleAt(t);
    }
    EXPECT_EQ(PROF_SampleAgo(w, 0), 100);
    Update(w);
    ProfNodeView view{};
    ASSERT_TRUE(PROF_Describe(w, &view));
    EXPECT_EQ(view.fullScale, 10000);
    EXPECT_NE(Line(w, 1).find("avr: 100%"), std::string::npos);
    EXPECT_EQ(Line(w, w->fixedLines).substr(0, 10), "      100%");

    // A maximum of 30 in a chart 64 pixels high: F = 46 x 64 = 2,944, k = 3, g = 2: 5,000.
    WinRecord *chart = Open(0x003, 4000);
    PROF_SampleAt(5000); // the chart's first sample: sampling was running already
    g_counters[3] += 30;
    PROF_SampleAt(6000);
    EXPECT_EQ(PROF_SampleAgo(chart, 0), 30);
    const int height = std::min(chart->height - chart->shownFixedLines, chart->dataLines) * chart->cellHeight;
    Update(chart);
    ASSERT_TRUE(PROF_Describe(chart, &view));
    if (height == 64) {
        EXPECT_EQ(view.fullScale, 5000);
    }
    // Whatever the height, the full scale is 2, 5 or 10 times a power of ten and covers the maximum.
    std::int64_t f = view.fullScale;
    while (f % 10 == 0 && f > 10)
        f /= 10;
    EXPECT_TRUE(f == 2 || f == 5 || f == 10) << view.fullScale;
    EXPECT_GE(view.fullScale, 30 * 100);
}

TEST_F(ProfileWindows, ClosingTheLastWindowStopsSamplingAndANewWindowStartsAfresh) {
    WinRecord *a = Open(0x003, 0);
    WinRecord *b = Open(0x004, 0);
    EXPECT_EQ(PROF_WindowCount(), 2);
    WIN_Close(a);
    EXPECT_TRUE(PROF_SamplingActive());
    WIN_Close(b);
    EXPECT_EQ(PROF_WindowCount(), 0);
    EXPECT_FALSE(PROF_SamplingActive());

    g_counters[3] = 500;
    WinRecord *c = Open(0x003, 9000);
    g_counters[3] = 510;
    PROF_SampleAt(10000);
    EXPECT_EQ(PROF_SampleAgo(c, 0), 10); // measured from the fresh first sample
    EXPECT_EQ(PROF_SampleAgo(c, 1), -1);
    ProfNodeView view{};
    ASSERT_TRUE(PROF_Describe(c, &view));
    EXPECT_EQ(view.total, 10);
}

// IFCONFIG.PROfile through the command interpreter.
CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()), nullptr,
     nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

class ProfileCommand : public ProfileWindows {
protected:
    void SetUp() override {
        ProfileWindows::SetUp();
        CBF_Reset();
        WIN_ResetMessages();
        root[1].next = CBF_TableRef(PROF_CommandTable());
        QVX_UseTestRootTable(root);
    }
    void TearDown() override {
        CBF_Reset();
        ProfileWindows::TearDown();
    }
    std::string Run(const char *line) {
        if (CBF_ExecuteCommandLine(line) == 1)
            return "";
        return CBF_GetLastError();
    }
};

TEST_F(ProfileCommand, TheCounterKeywordOpensAWindowOfItsKind) {
    const struct {
        const char *line;
        int counter;
        bool kbytes, percent, absolute, mbytes;
    } cases[] = {
        {"IFCONFIG.PROfile FILEREAD", 19, true, false, false, false},
        {"IFCONFIG.PRO kelphornlines", 25, false, false, false, false},
        {"IFCONFIG.PROFILE HOSTPMEMORY", 26, false, true, true, false},
        {"IFCONFIG.PROfile HOSTRMEMORY", 28, false, false, true, true},
        {"IFCONFIG.PROfile DIAGCOUNT2", 22, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const int before = PROF_WindowCount();
        ASSERT_EQ(Run(c.line), "");
        ASSERT_EQ(PROF_WindowCount(), before + 1);
        ProfNodeView view{};
        ASSERT_TRUE(PROF_Describe(WIN_WindowAt(0), &view));
        EXPECT_EQ(view.counter, c.counter);
        EXPECT_EQ(view.kbytes, c.kbytes);
        EXPECT_EQ(view.percent, c.percent);
        EXPECT_EQ(view.absolute, c.absolute);
        EXPECT_EQ(view.mbytes, c.mbytes);
    }
}

TEST_F(ProfileCommand, LinkCountersNeedALinkThatKeepsThem) {
    EXPECT_EQ(Run("IFCONFIG.PROfile SEND"), "##cbf_lockcomm");
    EXPECT_EQ(PROF_WindowCount(), 0);
    PROF_SetLinkCounterAccess(1);
    EXPECT_EQ(Run("IFCONFIG.PROfile SEND"), "");
    EXPECT_EQ(Run("IFCONFIG.PROfile COL"), "##cbf_lockcomm");
    PROF_SetLinkCounterAccess(2);
    EXPECT_EQ(Run("IFCONFIG.PROfile COL"), "");
    EXPECT_EQ(PROF_WindowCount(), 2);
    EXPECT_EQ(Run("IFCONFIG.PROfile NOSUCH"), "##cbf_invcomm");
    EXPECT_EQ(Run("IFCONFIG.PROfile SEND RECV"), "##cbf_nomorearg");
    EXPECT_EQ(PROF_WindowCount(), 2);
}

} // namespace
