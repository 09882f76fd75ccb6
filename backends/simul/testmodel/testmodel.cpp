// The simulator's own peripheral model for its tests: a bank of four registers on the bus, a
// periodic timer that raises an interrupt request line of core 0, and a command callback that
// reports to the simulator's AREA. Option words given to SIM.LOAD ("FAIL", "WIDE", ...) make it
// misbehave in the ways a model written by others might.
//
// Loaded as: SIM.LOAD <this library> [base] [line] ["option" ...]
//   base   address of the register bank (default 0x20000000)
//   line   interrupt request line the timer raises (default 3)
// Registers: +0 control (bit 0 runs the timer), +4 period in cycles of clock 0, +8 timer ticks
// (any write acknowledges: the line drops), +12 scratch.
#include "backends/simul/simulapi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

struct Model {
    std::uint32_t base = 0x20000000;
    int line = 3;
    std::uint32_t regs[4] = {};
    SimulTimer *timer = nullptr;
    bool wide = false;
    bool allocLater = false;
    bool recurse = false;
    int goCalls = 0, breakCalls = 0, resetCalls = 0, portChanges = 0;
    std::uint32_t *block = nullptr;
    bool freeAtExit = false;
    void *file = nullptr;
};

void Print(SimulProcessor *p, const char *format, ...) {
    va_list args;
    va_start(args, format);
    p->f.SIMUL_Printf(p, format, &args);
    va_end(args);
}

std::string Word(const char *text) {
    std::string w = text ? text : "";
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"')
        w = w.substr(1, w.size() - 2);
    return w;
}

int InterruptPort(const Model &m) {
    return -(m.line + 2);
}

void SetLine(SimulProcessor *p, const Model &m, std::uint32_t level) {
    p->f.SIMUL_SetPort(p, InterruptPort(m), 1, &level);
}

void StartTimer(SimulProcessor *p, Model &m) {
    const std::uint64_t cycles = m.regs[1] ? m.regs[1] : 1;
    p->f.SIMUL_StartTimer(p, m.timer, SIMUL_TIME_PERIODIC | SIMUL_TIME_CYCLES, &cycles);
}

int OnTimer(SimulProcessor *p, void *, void *priv) {
    auto &m = *static_cast<Model *>(priv);
    ++m.regs[2];
    SetLine(p, m, 1);
    if (m.allocLater)
        p->f.SIMUL_Alloc(p, 16);
    return 0;
}

std::uint32_t ReadRegister(SimulProcessor *p, Model &m, std::uint32_t offset) {
    if (offset / 4 == 3 && m.recurse) {
        // Reads itself through the bus: every read starts one more.
        const std::uint32_t address = m.base + 12;
        std::uint32_t inner = 0;
        p->f.SIMUL_ReadMemory(p, 0, &address, 32, 0, &inner);
        return inner + 1;
    }
    return m.regs[(offset / 4) & 3] >> (8 * (offset & 3));
}

void WriteRegister(SimulProcessor *p, Model &m, std::uint32_t offset, std::uint32_t value) {
    const std::uint32_t index = (offset / 4) & 3;
    if (index == 2) {
        SetLine(p, m, 0);
        return;
    }
    m.regs[index] = value;
    if (index == 0) {
        if (value & 1)
            StartTimer(p, m);
        else
            p->f.SIMUL_StopTimer(p, m.timer);
    }
}

int OnBusRead(SimulProcessor *p, void *record, void *priv) {
    auto &m = *static_cast<Model *>(priv);
    if (m.wide) {
        auto &r = *static_cast<SimulBusRecord64 *>(record);
        r.data = ReadRegister(p, m, static_cast<std::uint32_t>(r.address - m.base));
        // The upper half of the address is 0 in the wide form; report otherwise as a bus error.
        return (r.address >> 32) ? -1 : 1;
    }
    auto &r = *static_cast<SimulBusRecord32 *>(record);
    r.data = ReadRegister(p, m, r.address - m.base);
    return 1;
}

int OnBusWrite(SimulProcessor *p, void *record, void *priv) {
    auto &m = *static_cast<Model *>(priv);
    if (m.wide) {
        auto &r = *static_cast<SimulBusRecord64 *>(record);
        WriteRegister(p, m, static_cast<std::uint32_t>(r.address - m.base),
                      static_cast<std::uint32_t>(r.data));
        return 1;
    }
    auto &r = *static_cast<SimulBusRecord32 *>(record);
    WriteRegister(p, m, r.address - m.base, r.data);
    return 1;
}

int OnPortChange(SimulProcessor *p, void *record, void *priv) {
    auto &m = *static_cast<Model *>(priv);
    ++m.portChanges;
    const auto &r = *static_cast<SimulPortRecord32 *>(record);
    Print(p, "testmodel: line %d %u -> %u\n", m.line, r.oldValue, r.newValue);
    return 0;
}

// Watchers of the "PORTS" option: each prints its name with the old and the new value of its range;
// the one whose private word is "C" refuses the change.
int OnWatch(SimulProcessor *p, void *record, void *priv) {
    const auto &r = *static_cast<SimulPortRecord32 *>(record);
    const char *name = static_cast<const char *>(priv);
    Print(p, "watch %s 0x%x -> 0x%x", name, r.oldValue, r.newValue);
    return name[0] == 'C' ? -3 : 0;
}

int OnCommand(SimulProcessor *p, void *record, void *priv) {
    auto &m = *static_cast<Model *>(priv);
    auto &r = *static_cast<SimulInitRecord *>(record);
    const std::string word = r.argv[0];
    if (word == "TMSTATUS") {
        Print(p, "%s: base 0x%x ticks %u go %d break %d reset %d", r.name, m.base, m.regs[2], m.goCalls,
              m.breakCalls, m.resetCalls);
        return 1;
    }
    if (word == "TMARGS") {
        for (int j = 1; j < r.argc; ++j) {
            const unsigned long long address = m.wide ? static_cast<std::uint64_t *>(r.address)[j]
                                                      : static_cast<std::uint32_t *>(r.address)[j];
            const unsigned long long end = m.wide ? static_cast<std::uint64_t *>(r.rangeEnd)[j]
                                                  : static_cast<std::uint32_t *>(r.rangeEnd)[j];
            Print(p, "%d [%s] int %u address %llx num %u num64 %llu end %llx", j, r.argv[j], r.intValue[j],
                  address, r.numValue[j], static_cast<unsigned long long>(r.numValue64[j]), end);
        }
        return 1;
    }
    if (word == "TMSETPORT" && r.argc == 4) {
        const std::uint32_t value = r.intValue[3];
        Print(
            p, "setport %d",
            p->f.SIMUL_SetPort(p, static_cast<int>(r.intValue[1]), static_cast<int>(r.intValue[2]), &value));
        return 1;
    }
    if (word == "TMWRITE" && r.argc == 2) {
        Print(p, "write %d", p->f.SIMUL_WriteLine(p, m.file, Word(r.argv[1]).c_str()));
        return 1;
    }
    if (word == "TMSEEK" && r.argc == 3) {
        Print(
            p, "seek %d",
            p->f.SIMUL_SeekFile(p, m.file, static_cast<int>(r.intValue[1]), static_cast<int>(r.intValue[2])));
        return 1;
    }
    if (word == "TMREAD") {
        char line[64] = {};
        const int n = p->f.SIMUL_ReadLine(p, m.file, line, sizeof line);
        Print(p, "read %d [%s]", n, line);
        return 1;
    }
    if (word == "TMGETPORT" && r.argc == 3) {
        std::uint32_t value = 0;
        const int status =
            p->f.SIMUL_GetPort(p, static_cast<int>(r.intValue[1]), static_cast<int>(r.intValue[2]), &value);
        Print(p, "getport %d 0x%x", status, value);
        return 1;
    }
    return 0;
}

// Terminal 1 hands characters in; the model answers with the next one.
int OnTerminal(SimulProcessor *, void *record, void *) {
    return static_cast<int>(static_cast<SimulTerminalRecord *>(record)->value + 1);
}

int OnGo(SimulProcessor *, void *, void *priv) {
    ++static_cast<Model *>(priv)->goCalls;
    return 0;
}
int OnBreak(SimulProcessor *, void *, void *priv) {
    ++static_cast<Model *>(priv)->breakCalls;
    return 0;
}
int OnReset(SimulProcessor *, void *, void *priv) {
    ++static_cast<Model *>(priv)->resetCalls;
    return 0;
}

int OnExit(SimulProcessor *p, void *, void *priv) {
    auto *m = static_cast<Model *>(priv);
    Print(p, "testmodel: exit");
    if (m->freeAtExit) {
        p->f.SIMUL_Free(p, m->block);
        p->f.SIMUL_Free(p, m);
    }
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int SIMUL_Interface(SimulProcessor *p, SimulInitRecord *r) {
    auto *m = static_cast<Model *>(p->f.SIMUL_Alloc(p, sizeof(Model)));
    if (!m)
        return 0;
    new (m) Model();
    if (r->argc > 1 && r->intValue[1])
        m->base = r->intValue[1];
    if (r->argc > 2 && r->argv[2][0] != '"')
        m->line = static_cast<int>(r->intValue[2]);
    bool overlap = false, pastTimer = false, periodZero = false, smash = false, ports = false;
    for (int j = 1; j < r->argc; ++j) {
        const std::string w = Word(r->argv[j]);
        if (w == "FAIL")
            return 0;
        m->wide |= w == "WIDE";
        m->allocLater |= w == "ALLOCLATER";
        m->recurse |= w == "RECURSE";
        m->freeAtExit |= w == "EXITFREE";
        overlap |= w == "OVERLAP";
        pastTimer |= w == "PASTTIMER";
        periodZero |= w == "PERIODZERO";
        smash |= w == "SMASH";
        ports |= w == "PORTS";
        // "FILE" "name": a file the model keeps open, created empty.
        if (w == "FILE" && j + 1 < r->argc)
            m->file = p->f.SIMUL_OpenFile(p, Word(r->argv[j + 1]).c_str(), 0x10);
    }
    std::snprintf(r->name, 256, "testmodel@%x", m->base);
    const int width = m->wide ? 8 : 4;
    const std::uint32_t start = m->base, end = m->base + 15;
    p->f.SIMUL_RegisterBusReadCallback(p, OnBusRead, m, 0, &start, &end, width);
    p->f.SIMUL_RegisterBusWriteCallback(p, OnBusWrite, m, 0, &start, &end, width);
    if (overlap) {
        const std::uint32_t inside = m->base + 8;
        p->f.SIMUL_RegisterBusWriteCallback(p, OnBusWrite, m, 0, &inside, &end, width);
    }
    m->timer = p->f.SIMUL_RegisterTimerCallback(p, OnTimer, m);
    p->f.SIMUL_RegisterPortChangeCallback(p, OnPortChange, m, InterruptPort(*m), 1, 4);
    p->f.SIMUL_RegisterCommandCallback(p, OnCommand, m, width);
    if (ports) {
        static char names[] = "A\0B\0C\0D";
        p->f.SIMUL_RegisterPortChangeCallback(p, OnWatch, names, 3, 4, 4);
        p->f.SIMUL_RegisterPortChangeCallback(p, OnWatch, names + 2, 13, 1, 4);
        p->f.SIMUL_RegisterPortChangeCallback(p, OnWatch, names + 4, 100, 8, 4);
        p->f.SIMUL_RegisterPortChangeCallback(p, OnWatch, names + 6, 100, 8, 4);
    }
    p->f.SIMUL_RegisterTerminalCallback(p, OnTerminal, m, 1);
    p->f.SIMUL_RegisterGoCallback(p, OnGo, m);
    p->f.SIMUL_RegisterBreakCallback(p, OnBreak, m);
    p->f.SIMUL_RegisterResetCallback(p, OnReset, m);
    p->f.SIMUL_RegisterExitCallback(p, OnExit, m);
    m->block = static_cast<std::uint32_t *>(p->f.SIMUL_Alloc(p, 8));
    if (smash && m->block)
        m->block[2] = 0; // one word past the end of the block
    if (pastTimer) {
        const std::uint64_t zero = 0;
        p->f.SIMUL_StartTimer(p, m->timer, 0, &zero);
    }
    if (periodZero) {
        const std::uint64_t zero = 0;
        p->f.SIMUL_StartTimer(p, m->timer, SIMUL_TIME_PERIODIC, &zero);
    }
    return 1;
}
