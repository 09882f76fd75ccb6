// The environment items as a table of host settings and the text each item shows.
#include "emu/envitems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/config.h"
#include "testing/fixture.h"

namespace {

class EnvironmentItemsTest : public QvxTest {};

void Set(char *field, std::size_t size, const char *text) {
    std::snprintf(field, size, "%s", text);
}
#define SET(field, text) Set(field, sizeof field, text)

std::string Item(const char *name) {
    char buffer[EMU_ENVIRONMENT_TEXT_SIZE];
    const int n = EMU_ReadEnvironmentItem(name, buffer, sizeof buffer);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buffer))) << name;
    return buffer;
}

TEST_F(EnvironmentItemsTest, ItemsShowTheHostSettings) {
    HostDirectories &d = HOST_GetDirectories();
    SET(d.instanceName, "qvx2");
    SET(d.systemDir, "/opt/qvx/");
    SET(d.tempDir, "/tmp/");
    SET(d.workingDir, "/home/u/work/");
    SET(d.helpDir, "");
    SET(d.executablePath, "/opt/qvx/bin/linux64/qvx");
    SET(d.configFile, "/home/u/config.qvx");
    SET(d.startupScript, "start.kph");
    SET(d.firmwareDir, "/OPT/QVX/");        // the system directory in other letters: not shown
    SET(d.firmwareCpuDir, "/opt/fcc/cpu/"); // another directory: shown
    struct Case {
        const char *name, *text;
    } cases[] = {
        {"ID", "qvx2"},
        {"SYS", "/opt/qvx/"},
        {"TMP", "/tmp/"},
        {"WORKING", "/home/u/work/"},
        {"HELP", ""},
        {"HELPIDX", ""},
        {"UAD", ""},
        {"AUTOSTORE", ""},
        {"EXE", "/opt/qvx/bin/linux64/qvx"},
        {"CONFIG", "/home/u/config.qvx"},
        {"STARTUP", "start.kph"},
        {"LIBC", ""}, // its version source always gives 0
        {"QT", ""},
        {"SYSFCC", ""},
        {"SYSFCCCPU", "/opt/fcc/cpu/"},
        {"NOSUCH", ""},
        {"sys", ""}, // names are upper case
    };
    for (const Case &c : cases)
        EXPECT_EQ(Item(c.name), c.text) << c.name;
    EXPECT_FALSE(Item("OS").empty());
}

TEST_F(EnvironmentItemsTest, TextsAreCutToTheBufferAndVersionWordsAreDotted) {
    SET(HOST_GetDirectories().systemDir, "/a/rather/long/system/directory/");
    char small[8];
    EXPECT_EQ(EMU_ReadEnvironmentItem("SYS", small, sizeof small), 7);
    EXPECT_STREQ(small, "/a/rath");
    char text[32];
    EXPECT_EQ(EMU_FormatVersionWord(text, sizeof text, 0x050F0103), 8);
    EXPECT_STREQ(text, "5.15.259");
    EXPECT_EQ(EMU_FormatVersionWord(text, sizeof text, 0), 0);
    EXPECT_STREQ(text, "");
}

} // namespace
