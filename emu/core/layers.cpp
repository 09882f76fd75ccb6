#include "emu/core/layers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

// Wiring, like the other registrations app/ makes: the reset of everything leaves it alone.
struct LayerRegistry {
    std::array<std::optional<EmuLayer>, EMU_LAYER_COUNT> layers;
};
LayerRegistry g_layers;

const EmuLayer *Layer(EmuLayerId id) {
    if (id < 0 || id >= EMU_LAYER_COUNT || !g_layers.layers[id])
        return nullptr;
    return &*g_layers.layers[id];
}

constexpr EmuLayerId kPeriodicOrder[] = {
    EMU_LAYER_TRACE,      EMU_LAYER_TASK,      EMU_LAYER_ZIVIZUV,  EMU_LAYER_FDX,
    EMU_LAYER_LOGGER,     EMU_LAYER_TERMINALS, EMU_LAYER_ANALYZER, EMU_LAYER_BENCHMARK_COUNTERS,
    EMU_LAYER_STATISTICS,
};

} // namespace

void EMU_RegisterLayer(const EmuLayer &layer) {
    if (layer.id >= 0 && layer.id < EMU_LAYER_COUNT)
        g_layers.layers[layer.id] = layer;
}

void EMU_UnregisterLayer(EmuLayerId id) {
    if (id >= 0 && id < EMU_LAYER_COUNT)
        g_layers.layers[id].reset();
}

const EmuLayer *EMU_FindLayer(EmuLayerId id) {
    return Layer(id);
}

void EMU_LayerReset(EmuLayerId id, int flags) {
    if (const EmuLayer *layer = Layer(id); layer && layer->reset)
        layer->reset(flags);
}

void EMU_LayerArm(EmuLayerId id, int flags) {
    if (const EmuLayer *layer = Layer(id); layer && layer->arm)
        layer->arm(flags);
}

void EMU_LayerRunning(EmuLayerId id, std::uint32_t flags) {
    if (const EmuLayer *layer = Layer(id); layer && layer->running)
        layer->running(flags);
}

void EMU_LayerGoStarted(EmuLayerId id, std::uint32_t flags) {
    if (const EmuLayer *layer = Layer(id); layer && layer->goStarted)
        layer->goStarted(flags);
}

void EMU_LayerStop(EmuLayerId id) {
    if (const EmuLayer *layer = Layer(id); layer && layer->stop)
        layer->stop();
}

void EMU_LayerStopTrace(EmuLayerId id) {
    if (const EmuLayer *layer = Layer(id); layer && layer->stopTrace)
        layer->stopTrace();
}

void EMU_LayerRecording(EmuLayerId id, bool on) {
    if (const EmuLayer *layer = Layer(id); layer && layer->recording)
        layer->recording(on);
}

void EMU_LayerCommandReset(EmuLayerId id) {
    if (const EmuLayer *layer = Layer(id); layer && layer->commandReset)
        layer->commandReset();
}

void EMU_LayerVadarUdo(EmuLayerId id, int subKind, const std::uint8_t *record, std::size_t length) {
    if (const EmuLayer *layer = Layer(id); layer && layer->vadarUdo)
        layer->vadarUdo(subKind, record, length);
}

void EMU_RunLayerPeriodicServices() {
    for (const EmuLayerId id : kPeriodicOrder)
        if (const EmuLayer *layer = Layer(id); layer && layer->periodic)
            layer->periodic();
}

void EMU_StartLayers() {
    for (int id = 0; id < EMU_LAYER_COUNT; ++id)
        if (const EmuLayer *layer = Layer(static_cast<EmuLayerId>(id)); layer && layer->start)
            layer->start();
}

void EMU_ExitLayers() {
    for (int id = EMU_LAYER_COUNT - 1; id >= 0; --id)
        if (const EmuLayer *layer = Layer(static_cast<EmuLayerId>(id)); layer && layer->exit)
            layer->exit();
}

int EMU_LayerStateLineFields(char *text, std::size_t size) {
    if (!text || size == 0)
        return 0;
    std::size_t used = 0;
    text[0] = 0;
    for (int id = 0; id < EMU_LAYER_COUNT; ++id) {
        const EmuLayer *layer = Layer(static_cast<EmuLayerId>(id));
        if (!layer || !layer->stateLineField)
            continue;
        // The layer writes into a buffer of its own, so that a field that overruns its count or
        // leaves out the terminator cannot reach past the line.
        char field[128] = {};
        const int n = layer->stateLineField(field, sizeof field);
        field[sizeof field - 1] = 0;
        const std::size_t length = std::min(n > 0 ? static_cast<std::size_t>(n) : 0, std::strlen(field));
        if (length == 0 || used + length + 1 >= size)
            continue;
        std::memcpy(text + used, field, length);
        used += length;
        text[used++] = ' ';
        text[used] = 0;
    }
    return static_cast<int>(used);
}
