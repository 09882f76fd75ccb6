#include "emu/break/codeflow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "emu/break/commit.h"
#include "emu/break/record.h"
#include "emu/break/store.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"

namespace {

constexpr int kMaxWalks = 4096;
constexpr int kMaxDepth = 500;
constexpr std::uint32_t kBlockMax = 248;
constexpr std::uint32_t kBlockOverlap = 64;
constexpr std::uint32_t kLookAhead = 66;
constexpr std::uint32_t kNoStop = 0xFFFFFFFFu;

struct Analysis {
    EmuFlowBuffers buffers;
    int mode = 0;
    int targetCount = 0;
    int recordCount = 0;
    bool recording = false;
    std::vector<std::uint64_t> visited;
    int depth = 0;
    std::int64_t firstBranch = -1;
    std::int64_t fallOut = -1;
    // The code buffer: bytes from base, with their status.
    std::uint64_t base = 0;
    std::uint32_t size = 0;
    bool haveBlock = false;
    std::uint8_t bytes[kBlockMax] = {};
    std::uint8_t status[kBlockMax] = {};
};

struct CodeFlowModule {
    EmuCodeFlowServices services;
    Analysis a;
};
CodeFlowModule g_cf;

void ResetCodeFlow() {
    g_cf = CodeFlowModule{};
}
QVX_REGISTER_RESET(ResetCodeFlow, QVX_RESET_SUBSYSTEM)

// Thrown through the walk: the analysis ends with this result.
struct Abort {
    int result;
};

bool LineAt(const ParAddress &address, FlowLine *out) {
    const auto f = g_cf.services.lineAt;
    return f && f(address, out) && out->endPlus1 > out->start.address;
}

bool FunctionAt(const ParAddress &address, std::uint64_t *start, std::uint64_t *endPlus1) {
    const auto f = g_cf.services.functionAt;
    return f && f(address, start, endPlus1);
}

int ReadBlock(const ParAddress &pcAddress, std::uint64_t lastAddress) {
    Analysis &a = g_cf.a;
    const std::uint64_t pc = pcAddress.address;
    if (a.haveBlock && pc >= a.base && pc + kLookAhead <= a.base + a.size)
        return 1;
    // Near the end of the range a shorter buffer is enough.
    if (a.haveBlock && pc >= a.base && pc + 4 <= a.base + a.size && a.base + a.size > lastAddress + 4)
        return 1;
    std::uint64_t base = (a.haveBlock && pc >= kBlockOverlap ? pc - kBlockOverlap : pc) & ~std::uint64_t{3};
    const std::uint64_t want = lastAddress >= base ? ((lastAddress - base + 84) & ~std::uint64_t{3}) : 84;
    const auto length =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(want, 8), kBlockMax));
    ParAddress at = pcAddress;
    at.address = base;
    std::memset(a.status, 0, sizeof a.status);
    const int r = EMU_ReadMemoryAligned(-1, at, length, a.bytes, a.status, EMU_MAF_TOLERANT);
    if (r != 1)
        return r;
    a.base = base;
    a.size = length;
    a.haveBlock = true;
    return 1;
}

bool Readable(std::uint64_t address) {
    const Analysis &a = g_cf.a;
    return address >= a.base && address < a.base + a.size && a.status[address - a.base] < 2;
}

bool Visited(std::uint64_t offset) {
    const auto &v = g_cf.a.visited;
    return std::find(v.begin(), v.end(), offset) != v.end();
}

void NoteBranch(std::uint64_t address) {
    if (g_cf.a.firstBranch < 0)
        g_cf.a.firstBranch = static_cast<std::int64_t>(address);
}

void Walk(const ParAddress &start, std::uint64_t lastAddress, std::uint64_t stopAddress, int mode,
          const FlowLine *line);

// A nested walk from a branch target inside the range of the line or function it lies in.
void FollowInto(const ParAddress &target, std::uint64_t lastAddress, std::uint64_t jumpAddress, int mode,
                const FlowLine *line) {
    if (Visited(target.address))
        return;
    Walk(target, lastAddress, jumpAddress, mode, line);
}

void Walk(const ParAddress &start, std::uint64_t lastAddress, std::uint64_t stopAddress, int mode,
          const FlowLine *line) {
    Analysis &a = g_cf.a;
    if (static_cast<int>(a.visited.size()) >= kMaxWalks || a.depth >= kMaxDepth)
        throw Abort{-1};
    a.visited.push_back(start.address);
    ++a.depth;
    std::uint64_t fnStart = 0, fnEnd = 0;
    const bool haveFunction = FunctionAt(start, &fnStart, &fnEnd);

    ParAddress pc = start;
    std::uint64_t epilogStart = pc.address;
    bool previousStackFrame = true;
    for (;;) {
        if (pc.address > lastAddress) {
            a.fallOut = static_cast<std::int64_t>(pc.address);
            break;
        }
        if (pc.address == stopAddress)
            break;
        if (mode == EMU_FLOW_EPILOGS) {
            FlowLine l;
            if (!previousStackFrame || (LineAt(pc, &l) && l.start.address == pc.address))
                epilogStart = pc.address;
        }
        const int r = ReadBlock(pc, lastAddress);
        if (r != 1)
            throw Abort{r};
        if (!Readable(pc.address)) {
            EMU_FlowAddTarget(pc, 0, true, true);
            break;
        }
        std::uint32_t length = 0, flags = 0, target = 0;
        const auto available = static_cast<std::uint32_t>(a.base + a.size - pc.address);
        if (!g_cf.services.decode ||
            !g_cf.services.decode(pc, a.bytes + (pc.address - a.base), available, &length, &flags, &target) ||
            length == 0)
            throw Abort{-1};
        if (!Readable(pc.address + length - 1)) {
            EMU_FlowAddTarget(pc, 0, true, true);
            break;
        }
        if (flags & FLOW_UNDEFINED)
            throw Abort{-1};
        const ParAddress here = pc;
        if (!(flags & (FLOW_INDIRECT_JUMP | FLOW_INDIRECT_COND)) && a.recording && a.buffers.records) {
            FlowInstructionRecord &rec = a.buffers.records[a.recordCount++];
            rec.address = here;
            rec.length = length;
            std::memcpy(rec.bytes, a.bytes + (here.address - a.base), std::min<std::uint32_t>(length, 8));
            if (a.recordCount >= EMU_FLOW_MAX_RECORDS)
                a.recording = false;
        }
        pc.address += length;
        ParAddress candidate = here;
        candidate.address = target;
        if (flags & 0x0E)
            NoteBranch(here.address);
        if (flags & (FLOW_DIRECT_COND | FLOW_INDIRECT_COND))
            a.recording = false;
        previousStackFrame = (flags & FLOW_STACK_FRAME) != 0;
        if (!(flags & FLOW_CHANGES))
            continue;
        if (a.targetCount >= EMU_FLOW_MAX_TARGETS)
            throw Abort{-1};
        const bool call = (flags & FLOW_CALL) != 0;
        if (mode == EMU_FLOW_RETURNS || mode == EMU_FLOW_EPILOGS) {
            if (flags & FLOW_RETURN) {
                ParAddress exit = here;
                if (mode == EMU_FLOW_EPILOGS)
                    exit.address = epilogStart;
                EMU_FlowAddTarget(exit, flags, true, false);
                break;
            }
            if ((flags & (FLOW_INDIRECT_JUMP | FLOW_INDIRECT_COND)) && !call) {
                // The flow cannot be followed: no exit list can be trusted.
                EMU_FlowAddTarget(here, flags, true, true);
                throw Abort{-1};
            }
            if (!call && (flags & 0x03)) {
                FlowLine targetLine;
                if (LineAt(candidate, &targetLine) && !Visited(candidate.address)) {
                    std::uint64_t tStart = 0, tEnd = 0;
                    const bool otherFunction =
                        FunctionAt(candidate, &tStart, &tEnd) && haveFunction && tStart != fnStart;
                    const bool lineStartSameFunction =
                        !otherFunction && targetLine.start.address == candidate.address;
                    if (!lineStartSameFunction)
                        FollowInto(candidate, otherFunction ? tEnd - 1 : targetLine.endPlus1 - 1,
                                   here.address, mode, line);
                } else if (!LineAt(candidate, &targetLine) && !Visited(candidate.address) &&
                           candidate.address >= start.address && candidate.address <= lastAddress) {
                    // Without line information a branch inside the analysed range is followed.
                    FollowInto(candidate, lastAddress, here.address, mode, line);
                }
            }
            if ((flags & 0x05) && !call) {
                FlowLine next;
                const auto after = g_cf.services.lineAtOrAfter;
                FlowLine current;
                if (LineAt(here, &current) && after && after(pc, &next) && !Visited(next.start.address)) {
                    Walk(next.start, lastAddress, kNoStop, mode, line);
                }
                break;
            }
            continue;
        }
        if (mode == EMU_FLOW_LINE_OVER && call) {
            a.recording = false;
            continue;
        }
        if (flags & (FLOW_INDIRECT_JUMP | FLOW_INDIRECT_COND)) {
            EMU_FlowAddTarget(here, flags, true, true);
            if (flags & FLOW_INDIRECT_JUMP)
                break;
            continue;
        }
        std::uint64_t tStart = 0, tEnd = 0;
        const int where = EMU_LineOfTarget(line, candidate, mode == EMU_FLOW_LINE_OVER, &tStart, &tEnd);
        if (where == 1) {
            if (!Visited(candidate.address)) {
                const std::int64_t before = a.fallOut;
                a.fallOut = -1;
                Walk(candidate, tEnd - 1, here.address, mode, line);
                if (a.fallOut == static_cast<std::int64_t>(tEnd)) {
                    ParAddress after = candidate;
                    after.address = tEnd;
                    EMU_FlowAddTarget(after, 0, true, false);
                }
                a.fallOut = before;
            }
        } else if (where == 2) {
            EMU_FlowAddTarget(candidate, flags, true, false);
        } else if (!call) {
            // Outside every line: inside the walked range the branch is followed, else lost.
            if (candidate.address >= start.address && candidate.address <= lastAddress) {
                if (!Visited(candidate.address))
                    Walk(candidate, lastAddress, here.address, mode, line);
            } else {
                throw Abort{-1};
            }
        }
        if ((flags & 0x05) && !call)
            break;
    }
    --a.depth;
}

} // namespace

EmuCodeFlowServices &EMU_CodeFlowServices() {
    return g_cf.services;
}

void EMU_FlowAddTarget(const ParAddress &address, std::uint32_t flags, bool isTarget, bool isEnd) {
    Analysis &a = g_cf.a;
    NoteBranch(address.address);
    if (!a.buffers.targets)
        return;
    for (int i = 0; i < a.targetCount; ++i) {
        FlowTarget &t = a.buffers.targets[i];
        if (t.address.address == address.address) {
            t.flags |= flags;
            t.isTarget |= isTarget ? 1 : 0;
            t.isEnd |= isEnd ? 1 : 0;
            return;
        }
    }
    if (a.targetCount >= EMU_FLOW_MAX_TARGETS)
        return;
    a.buffers.targets[a.targetCount++] =
        FlowTarget{address, flags, static_cast<std::uint8_t>(isTarget), static_cast<std::uint8_t>(isEnd)};
}

int EMU_AnalyseCodeFlow(const ParAddress &start, std::uint64_t lastAddress, int mode, const FlowLine *line,
                        const EmuFlowBuffers &buffers) {
    Analysis &a = g_cf.a;
    a = Analysis{};
    a.buffers = buffers;
    a.mode = mode;
    a.recording = buffers.records != nullptr;
    int result = 1;
    try {
        Walk(start, lastAddress, kNoStop, mode, line);
    } catch (const Abort &abort) {
        result = abort.result;
    }
    if (result == 1 && (mode == EMU_FLOW_LINE || mode == EMU_FLOW_LINE_OVER) && a.fallOut >= 0) {
        ParAddress out = start;
        out.address = static_cast<std::uint64_t>(a.fallOut);
        EMU_FlowAddTarget(out, 0, true, false);
    }
    if (result == 1 && a.targetCount >= EMU_FLOW_MAX_TARGETS)
        result = -1;
    return result;
}

int EMU_FlowTargetCount() {
    return g_cf.a.targetCount;
}

int EMU_FlowRecordCount() {
    return g_cf.a.recordCount;
}

std::int64_t EMU_FlowFirstBranch() {
    return g_cf.a.firstBranch;
}

std::int64_t EMU_FlowFallOutAddress() {
    return g_cf.a.fallOut;
}

int EMU_LineOfTarget(const FlowLine *, const ParAddress &address, bool, std::uint64_t *lineStart,
                     std::uint64_t *lineEndPlus1) {
    FlowLine l;
    if (!LineAt(address, &l))
        return 0;
    if (lineStart)
        *lineStart = l.start.address;
    if (lineEndPlus1)
        *lineEndPlus1 = l.endPlus1;
    return l.start.address == address.address ? 2 : 1;
}

void EMU_SetLineBreakpoints(const ParAddress &start, const ParAddress &end, std::uint32_t actions,
                            std::uint32_t options) {
    constexpr int kRefreshEvery = 16;
    std::vector<FlowTarget> targets(EMU_FLOW_MAX_TARGETS);
    ParAddress at = start;
    // The address the line before can only fall through to (none: ~0).
    std::uint64_t fallThroughOnlyTo = ~std::uint64_t{0};
    int sinceRefresh = 0;
    while (at.address < end.address) {
        if (++sinceRefresh >= kRefreshEvery) {
            sinceRefresh = 0;
            WIN_PollDisplay();
        }
        FlowLine line;
        if (!LineAt(at, &line)) {
            ++at.address;
            fallThroughOnlyTo = ~std::uint64_t{0};
            continue;
        }
        if (line.start.address != at.address) {
            at.address = line.endPlus1;
            continue;
        }
        if (at.address != fallThroughOnlyTo)
            BREAK_Set(at, nullptr, BREAK_COMMIT_DEFER, BREAK_TYPE_PROGRAM, options, actions, nullptr, nullptr,
                      nullptr, nullptr, nullptr, 0, 0, 0, -1, 0);
        const EmuFlowBuffers buffers{targets.data(), nullptr};
        fallThroughOnlyTo = ~std::uint64_t{0};
        if (EMU_AnalyseCodeFlow(at, line.endPlus1 - 1, EMU_FLOW_LINE, &line, buffers) == 1 &&
            EMU_FlowTargetCount() == 1 && !targets[0].isEnd && targets[0].address.address == line.endPlus1)
            fallThroughOnlyTo = line.endPlus1;
        at.address = line.endPlus1;
    }
    BREAK_Commit();
}
