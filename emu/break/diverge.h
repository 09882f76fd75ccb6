// The reached-code record: where steps started, where the target stopped, and which exits of the
// stepped code have not been taken yet. Step.Diverge, the code listing's DIVERGE column and the
// script function Step.Diverge.ReachedTarget read it; the steps fill it.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "cmd/par/functable.h"

enum EmuDivergeSet : int {
    EMU_DIVERGE_STEPPED_FROM = 0,
    EMU_DIVERGE_REACHED = 1,
    EMU_DIVERGE_TARGETS = 2,
    EMU_DIVERGE_INDIRECT = 3,
    EMU_DIVERGE_SET_COUNT = 4,
};

// One entry of a set; length 0 is a single point.
struct EmuDivergeNode {
    ParAddress address{};
    std::uint16_t spaceKey = 0;
    std::uint16_t secondKey = 0;
    std::int32_t length = 0;
    EmuDivergeNode *prev = nullptr;
    EmuDivergeNode *next = nullptr;
};

// Empties the four sets and the node pool.
void EMU_DivergeClear();
// The last node whose key is at or before the address (a sentinel when none); found tells whether
// its key equals the address's.
EmuDivergeNode *EMU_DivergeSeek(int set, const ParAddress &address, std::uint16_t spaceKey,
                                std::uint16_t secondKey, bool *found);
// True when the address was already there or lies inside a range of the set; false when a node was
// added (or the pool is exhausted, after the fatal message).
bool EMU_DivergeInsert(int set, const ParAddress &address, std::int32_t length);
void EMU_DivergeAddSteppedFrom(const ParAddress &address, std::int32_t length);
void EMU_DivergeAddReached(const ParAddress &address);
void EMU_DivergeAddTarget(const ParAddress &address);
void EMU_DivergeAddIndirect(const ParAddress &address);
// 1 when the last addition to the reached set found the address already there, else 0.
int EMU_DivergeReachedBefore();
// coverage: the address starts or lies inside a node; else a node with a length starts there.
bool EMU_DivergeInSteppedFrom(const ParAddress &address, bool coverage);
bool EMU_DivergeIsReached(const ParAddress &address);
bool EMU_DivergeIsTarget(const ParAddress &address);
bool EMU_DivergeIsIndirect(const ParAddress &address);
// The nodes of a set in order (for the listing and tests); the count.
int EMU_DivergeNodeCount(int set);

// The 10-character cell of the DIVERGE column for one listed address (mark, state word, flag),
// written into text (at least 11 bytes), and printed through the current output sink.
void EMU_DivergeColumnText(const ParAddress &address, char *text);
void EMU_DivergePrintColumn(const ParAddress &address);
inline constexpr const char *EMU_DIVERGE_COLUMN_TITLE = "s state  i";
inline constexpr const char *EMU_DIVERGE_COLUMN_NAME = "DIVERGE";

// Step.Diverge.ReachedTarget(<address>).
void EMU_DivergeReachedTarget(ParResult *result, const ParResult *const *args);
KelFunctionRecord *EMU_DivergeFunctionTable();
