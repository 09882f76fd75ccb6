// Static code-flow analysis of an address range: where control can leave a line or a function,
// found by decoding the code without running it. The line steps, Go.Return and the function exit
// lists turn the result into temporary breakpoints.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

// The decoder's control-flow bits of an instruction.
enum : std::uint32_t {
    FLOW_DIRECT_JUMP = 0x01,
    FLOW_DIRECT_COND = 0x02,
    FLOW_INDIRECT_JUMP = 0x04,
    FLOW_INDIRECT_COND = 0x08,
    FLOW_RETURN = 0x10,
    FLOW_CALL = 0x40,
    FLOW_UNDEFINED = 0x80,
    FLOW_STACK_FRAME = 0x4000000,
    FLOW_CHANGES = 0x0F,
};

enum EmuFlowMode : int {
    EMU_FLOW_LINE = 1,      // the flow of a line; direct calls are targets
    EMU_FLOW_LINE_OVER = 2, // as 1, calls are not followed
    EMU_FLOW_RETURNS = 4,   // the return instructions of a function
    EMU_FLOW_EPILOGS = 8,   // the epilog start of each return instruction
};

inline constexpr int EMU_FLOW_MAX_TARGETS = 1024;
inline constexpr int EMU_FLOW_MAX_RECORDS = 100;

struct FlowTarget {
    ParAddress address{};
    std::uint32_t flags = 0;
    std::uint8_t isTarget = 0;
    std::uint8_t isEnd = 0;
};

struct FlowInstructionRecord {
    ParAddress address{};
    std::uint32_t length = 0;
    std::uint8_t bytes[8] = {};
};

// A source line: its first address and the address after its last byte.
struct FlowLine {
    ParAddress start{};
    std::uint64_t endPlus1 = 0;
};

// What the analysis needs of the disassembler and the symbol layer; app/ fills it. Without a
// decoder nothing can be analysed; without lines and functions no address lies in one.
struct EmuCodeFlowServices {
    // Decodes the instruction in bytes (count of them valid) at address; false when it cannot.
    bool (*decode)(const ParAddress &address, const std::uint8_t *bytes, std::uint32_t count,
                   std::uint32_t *length, std::uint32_t *flags, std::uint32_t *target) = nullptr;
    // The line covering the address.
    bool (*lineAt)(const ParAddress &address, FlowLine *out) = nullptr;
    // The first line starting at or after the address.
    bool (*lineAtOrAfter)(const ParAddress &address, FlowLine *out) = nullptr;
    // The function covering the address: its start and the address after its end.
    bool (*functionAt)(const ParAddress &address, std::uint64_t *start, std::uint64_t *endPlus1) = nullptr;
};
EmuCodeFlowServices &EMU_CodeFlowServices();

// The caller's buffers; records may be null when no instruction records are wanted.
struct EmuFlowBuffers {
    FlowTarget *targets = nullptr; // EMU_FLOW_MAX_TARGETS entries
    FlowInstructionRecord *records = nullptr;
};

// Analyses from start up to and including lastAddress. 1 complete; -1 failed or a limit was hit;
// another value: the status of a failed code read.
int EMU_AnalyseCodeFlow(const ParAddress &start, std::uint64_t lastAddress, int mode, const FlowLine *line,
                        const EmuFlowBuffers &buffers);
void EMU_FlowAddTarget(const ParAddress &address, std::uint32_t flags, bool isTarget, bool isEnd);
// The results of the last analysis.
int EMU_FlowTargetCount();
int EMU_FlowRecordCount();
// Offset of the first branch, jump or claim met (-1: none) and of the first address beyond the
// range the walk fell out at (-1: none).
std::int64_t EMU_FlowFirstBranch();
std::int64_t EMU_FlowFallOutAddress();
// 0 no line covers the address, 1 inside a line, 2 at its start; the line's extent.
int EMU_LineOfTarget(const FlowLine *currentLine, const ParAddress &address, bool mergeInline,
                     std::uint64_t *lineStart, std::uint64_t *lineEndPlus1);

// Program breakpoints with the actions and options at the start of every line in [start, end),
// except at lines that can only be reached by falling through from the line before; then one
// commit.
void EMU_SetLineBreakpoints(const ParAddress &start, const ParAddress &end, std::uint32_t actions,
                            std::uint32_t options);
