#include "backends/simul/simports.h"

#include "backends/simul/simmodels.h"
#include "backends/simul/simrun.h"
#include "backends/simul/simtime.h"
#include "host/zrtl/resetreg.h"

#include <algorithm>
#include <list>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

// A model's port-change callback over an array bit range.
struct SimulPortCallback {
    SimulModel *owner = nullptr;
    SimulCallback callback = nullptr;
    void *priv = nullptr;
    std::uint32_t start = 0;
    int width = 0;
    bool wide = false;
};

namespace {

constexpr std::uint32_t kArrayLimit = 65536;
constexpr int kInputBitsPerCore = 40;

struct PortState {
    std::vector<std::uint8_t> bytes; // capacity / 8 + 8 bytes, so that a 64-bit field never reads past
    std::uint32_t used = 0;
    std::uint32_t capacity = 0;
    std::list<SimulPortCallback> callbacks; // registration order
    // For bit a and width w, entry a * 64 + w - 1 names the list of the callbacks that overlap the
    // field; list 0 is empty. Empty while no callback is registered.
    std::vector<std::uint32_t> index;
    std::vector<std::vector<SimulPortCallback *>> lists;
};

PortState g;

void Warn(const char *text) {
    SIMUL_ReportWarning(text);
}

// The array bit of a port number; -1 for an invalid number.
std::int64_t ArrayBit(int port) {
    if (port >= 0)
        return static_cast<std::int64_t>(port) + 256;
    if (port >= -256)
        return -static_cast<std::int64_t>(port) - 1;
    return -1;
}

std::uint64_t Mask(int width) {
    return width >= 64 ? ~0ull : (1ull << width) - 1;
}

std::uint64_t ReadField(std::uint32_t bit, int width) {
    if (bit >= g.used || width <= 0)
        return 0;
    unsigned __int128 window = 0;
    const std::uint32_t first = bit / 8;
    for (int i = 8; i >= 0; --i)
        window = (window << 8) | g.bytes[first + i];
    return static_cast<std::uint64_t>(window >> (bit % 8)) & Mask(width);
}

void WriteField(std::uint32_t bit, int width, std::uint64_t value) {
    const std::uint32_t first = bit / 8;
    unsigned __int128 window = 0;
    for (int i = 8; i >= 0; --i)
        window = (window << 8) | g.bytes[first + i];
    const unsigned __int128 mask = static_cast<unsigned __int128>(Mask(width)) << (bit % 8);
    window = (window & ~mask) | ((static_cast<unsigned __int128>(value & Mask(width)) << (bit % 8)) & mask);
    for (int i = 0; i <= 8; ++i)
        g.bytes[first + i] = static_cast<std::uint8_t>(window >> (8 * i));
}

// Room for n bits; false when n is beyond the array's limit or memory ran out.
bool Grow(std::uint32_t n) {
    if (n <= g.capacity)
        return true;
    if (n >= kArrayLimit)
        return false;
    const std::uint32_t capacity = (n & ~15u) * 2 + 512;
    try {
        g.bytes.resize(capacity / 8 + 8, 0);
        if (!g.index.empty())
            g.index.resize(static_cast<std::size_t>(capacity) * 64, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    g.capacity = capacity;
    return true;
}

int Dispatch(std::uint32_t bit, int width, std::uint64_t oldField, std::uint64_t newField) {
    if (g.index.empty() || bit >= g.capacity)
        return 1;
    const std::uint32_t list = g.index[static_cast<std::size_t>(bit) * 64 + width - 1];
    if (list == 0)
        return 1;
    const std::uint64_t diff = oldField ^ newField;
    // Registration is init only, so no callback can change the lists while they are walked.
    for (SimulPortCallback *cb : g.lists[list]) {
        const std::uint64_t now = ReadField(cb->start, cb->width);
        // Bits outside the written field kept their value; only the overlap differs.
        std::uint64_t changed;
        if (cb->start >= bit) {
            const std::uint32_t shift = cb->start - bit;
            changed = shift >= 64 ? 0 : diff >> shift;
        } else {
            const std::uint32_t shift = bit - cb->start;
            changed = shift >= 64 ? 0 : diff << shift;
        }
        changed &= Mask(cb->width);
        if (changed == 0)
            continue;
        const std::uint64_t before = now ^ changed;
        int result;
        if (cb->wide) {
            SimulPortRecord64 record{SIMUL_CALL_PORT, 0, SIMUL_CurrentTime(), now, before};
            result = SIMUL_CallModel(cb->callback, SIMUL_Processor(), &record, cb->priv);
        } else {
            SimulPortRecord32 record{SIMUL_CALL_PORT, 0, SIMUL_CurrentTime(), static_cast<std::uint32_t>(now),
                                     static_cast<std::uint32_t>(before)};
            result = SIMUL_CallModel(cb->callback, SIMUL_Processor(), &record, cb->priv);
        }
        if (result < 0)
            return result;
    }
    return 1;
}

int SetPort(int port, int width, std::uint64_t value, int maxWidth) {
    const std::int64_t bit = ArrayBit(port);
    if (bit < 0 || width < 0 || width > maxWidth)
        return -1;
    if (width == 0)
        return 1;
    if (port < 0 && SIM_Running())
        SIM_RecheckInputs();
    const auto b = static_cast<std::uint32_t>(bit);
    if (b + width > g.used) {
        if (!Grow(b + width)) {
            Warn("SIMUL_SetPort out of memory");
            return -1;
        }
        g.used = b + width;
    }
    const std::uint64_t oldField = ReadField(b, width);
    WriteField(b, width, value);
    const std::uint64_t newField = value & Mask(width);
    if (newField == oldField)
        return 1;
    return Dispatch(b, width, oldField, newField);
}

int GetPort(int port, int width, std::uint64_t *result, int maxWidth) {
    *result = 0;
    if (SIMUL_InitialisingModel()) {
        Warn("SIMUL_GetPort called from SIMUL_Init");
        return -1;
    }
    const std::int64_t bit = ArrayBit(port);
    if (bit < 0 || width < 1 || width > maxWidth)
        return -1;
    *result = ReadField(static_cast<std::uint32_t>(bit), width);
    return 1;
}

bool RefusedInInit() {
    if (!SIMUL_InitialisingModel())
        return false;
    Warn("SIMUL_SetPort called from SIMUL_Init");
    return true;
}

void ResetPorts() {
    g = PortState{};
}

QVX_REGISTER_RESET(ResetPorts, QVX_RESET_SUBSYSTEM)

} // namespace

std::uint64_t SIM_CoreInputs(int core) {
    if (core < 0)
        return 0;
    return ReadField(static_cast<std::uint32_t>(core) * kInputBitsPerCore, kInputBitsPerCore);
}

int SIM_SetLine(int port, int level) {
    return SetPort(port, 1, level ? 1 : 0, 1);
}

int SIMUL_GetPort(SimulProcessor *, int port, int width, std::uint32_t *result) {
    std::uint64_t value = 0;
    const int status = GetPort(port, width, &value, 32);
    if (result)
        *result = static_cast<std::uint32_t>(value);
    return status;
}

int SIMUL_GetPort64(SimulProcessor *, int port, int width, std::uint64_t *result) {
    std::uint64_t value = 0;
    const int status = GetPort(port, width, &value, 64);
    if (result)
        *result = value;
    return status;
}

int SIMUL_SetPort(SimulProcessor *, int port, int width, const std::uint32_t *value) {
    if (RefusedInInit())
        return -1;
    return SetPort(port, width, value ? *value : 0, 32);
}

int SIMUL_SetPort64(SimulProcessor *, int port, int width, const std::uint64_t *value) {
    if (RefusedInInit())
        return -1;
    return SetPort(port, width, value ? *value : 0, 64);
}

void *SIMUL_RegisterPortChangeCallback(SimulProcessor *, SimulCallback callback, void *priv, int port,
                                       int width, int recordWidth) {
    SimulModel *model = SIMUL_InitialisingModel();
    if (!model) {
        Warn("SIMUL_RegisterPortChangeCallback called from outside SIMUL_Init");
        return nullptr;
    }
    const bool wide = recordWidth > 4;
    if (width < 1 || width > (wide ? 64 : 32)) {
        Warn("SIMUL_RegisterPortChangeCallback width out of range");
        return nullptr;
    }
    const std::int64_t bit = ArrayBit(port);
    if (bit < 0 || bit + width > kArrayLimit) {
        Warn("SIMUL_RegisterPortChangeCallback offset out of range");
        return nullptr;
    }
    try {
        g.callbacks.push_back({model, callback, priv, static_cast<std::uint32_t>(bit), width, wide});
    } catch (const std::bad_alloc &) {
        Warn("SIMUL_RegisterPortChangeCallback out of memory");
        return nullptr;
    }
    return &g.callbacks.back();
}

void SIM_RebuildPortIndex() {
    g.index.clear();
    g.lists.assign(1, {});
    if (g.callbacks.empty())
        return;
    try {
        std::uint32_t needed = 0;
        for (const SimulPortCallback &cb : g.callbacks)
            needed = std::max(needed, cb.start + static_cast<std::uint32_t>(cb.width));
        // The index must cover every start bit below the capacity.
        if (needed > g.capacity && !Grow(needed)) {
            Warn("Port Callbacks overflow");
            return;
        }
        g.index.assign(static_cast<std::size_t>(g.capacity) * 64, 0);
        for (SimulPortCallback &cb : g.callbacks) {
            // Entries that held the same list before this callback share one new list.
            std::unordered_map<std::uint32_t, std::uint32_t> extended;
            const std::uint32_t s = cb.start;
            const std::uint32_t last = s + static_cast<std::uint32_t>(cb.width) - 1;
            for (std::uint32_t a = s >= 63 ? s - 63 : 0; a <= last; ++a) {
                for (std::uint32_t w = 1; w <= 64; ++w) {
                    if (a + w - 1 < s)
                        continue;
                    std::uint32_t &entry = g.index[static_cast<std::size_t>(a) * 64 + w - 1];
                    auto found = extended.find(entry);
                    if (found == extended.end()) {
                        std::vector<SimulPortCallback *> list = g.lists[entry];
                        list.push_back(&cb);
                        g.lists.push_back(std::move(list));
                        found = extended.emplace(entry, static_cast<std::uint32_t>(g.lists.size() - 1)).first;
                    }
                    entry = found->second;
                }
            }
        }
    } catch (const std::bad_alloc &) {
        Warn("Port Callbacks overflow");
    }
}

void SIM_RemovePortCallbacks(SimulModel *model) {
    g.callbacks.remove_if([model](const SimulPortCallback &cb) { return cb.owner == model; });
    // The index names the removed records until the rebuild; no port write runs in between.
    g.index.clear();
}

void SIM_ResetPorts() {
    g.bytes.clear();
    g.used = 0;
    g.capacity = 0;
    SIM_RebuildPortIndex();
}

std::uint32_t SIM_PortUsedBits() {
    return g.used;
}
