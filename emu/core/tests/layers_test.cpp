// The feature-layer registry: what the after-command step, the start and exit and the state line get
// from the registered layers, and that a layer's field cannot overrun the line.
#include "emu/core/layers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/fixture.h"

namespace {

using ::testing::ElementsAre;

std::vector<std::string> g_calls;

template <EmuLayerId Id> EmuLayer Recording(const char *name) {
    EmuLayer layer;
    layer.name = name;
    layer.id = Id;
    layer.periodic = [] { g_calls.push_back("periodic " + std::string(EMU_FindLayer(Id)->name)); };
    layer.start = [] { g_calls.push_back("start " + std::string(EMU_FindLayer(Id)->name)); };
    layer.exit = [] { g_calls.push_back("exit " + std::string(EMU_FindLayer(Id)->name)); };
    return layer;
}

class LayersTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_calls.clear();
    }
    void TearDown() override {
        for (int id = 0; id < EMU_LAYER_COUNT; ++id)
            EMU_UnregisterLayer(static_cast<EmuLayerId>(id));
        QvxTest::TearDown();
    }
};

TEST_F(LayersTest, PeriodicServicesRunInTheAfterCommandOrderStartAndExitMirrored) {
    // Registered out of order on purpose; one without hooks is skipped.
    EMU_RegisterLayer(Recording<EMU_LAYER_STATISTICS>("statistics"));
    EMU_RegisterLayer(Recording<EMU_LAYER_ANALYZER>("analyzer"));
    EMU_RegisterLayer(Recording<EMU_LAYER_TRACE>("trace"));
    EMU_RegisterLayer(Recording<EMU_LAYER_TERMINALS>("terminal"));
    EMU_RegisterLayer(Recording<EMU_LAYER_TASK>("task"));
    EMU_RegisterLayer({.name = "flash", .id = EMU_LAYER_FLASH});
    EMU_RunLayerPeriodicServices();
    EXPECT_THAT(g_calls, ElementsAre("periodic trace", "periodic task", "periodic terminal",
                                     "periodic analyzer", "periodic statistics"));

    g_calls.clear();
    EMU_StartLayers();
    EMU_ExitLayers();
    EXPECT_THAT(g_calls, ElementsAre("start terminal", "start analyzer", "start trace", "start task",
                                     "start statistics", "exit statistics", "exit task", "exit trace",
                                     "exit analyzer", "exit terminal"));

    // A second registration of an id replaces the first; an unregistered one is gone.
    g_calls.clear();
    EMU_RegisterLayer({.name = "quiet trace", .id = EMU_LAYER_TRACE});
    EMU_UnregisterLayer(EMU_LAYER_STATISTICS);
    EMU_RunLayerPeriodicServices();
    EXPECT_THAT(g_calls, ElementsAre("periodic task", "periodic terminal", "periodic analyzer"));
}

TEST_F(LayersTest, StateLineFieldsStayInsideTheLine) {
    EMU_RegisterLayer(
        {.name = "trace", .id = EMU_LAYER_TRACE, .stateLineField = [](char *text, std::size_t size) {
             std::snprintf(text, size, "%s", "ARM");
             return 3;
         }});
    // Claims more than it wrote and leaves no terminator: only what it wrote counts.
    EMU_RegisterLayer(
        {.name = "flash", .id = EMU_LAYER_FLASH, .stateLineField = [](char *text, std::size_t size) {
             std::memset(text, 'F', size);
             return 1000;
         }});
    EMU_RegisterLayer(
        {.name = "task", .id = EMU_LAYER_TASK, .stateLineField = [](char *, std::size_t) { return 0; }});
    char line[400];
    const int n = EMU_LayerStateLineFields(line, sizeof line);
    EXPECT_EQ(std::string(line), std::string(127, 'F') + " ARM ");
    EXPECT_EQ(n, 127 + 1 + 4);

    // A line too short for a field leaves the field out and stays terminated.
    char small[8];
    EMU_LayerStateLineFields(small, sizeof small);
    EXPECT_STREQ(small, "ARM ");
}

} // namespace
