#include "emu/break/diverge.h"

#include <cstring>
#include <memory>
#include <vector>

#include "emu/break/store.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"
#include "win/output/sink.h"

namespace {

// Nodes come in blocks; the pool holds at most this many, enough for any stepping session.
constexpr std::size_t kBlockNodes = 1024;
constexpr std::size_t kMaxBlocks = 1024;

struct DivergeSet {
    EmuDivergeNode head;
    EmuDivergeNode tail;
    EmuDivergeNode *cursor = nullptr;
};

struct DivergeModule {
    std::vector<std::unique_ptr<EmuDivergeNode[]>> blocks;
    std::size_t used = 0; // nodes handed out of the last block
    DivergeSet sets[EMU_DIVERGE_SET_COUNT];
    bool initialised = false;
    int reachedBefore = 0;
};
DivergeModule g_dv;

void InitSet(DivergeSet &s) {
    s.head = EmuDivergeNode{};
    s.tail = EmuDivergeNode{};
    s.head.next = &s.tail;
    s.tail.prev = &s.head;
    s.cursor = &s.head;
}

void EnsureInitialised() {
    if (g_dv.initialised)
        return;
    for (DivergeSet &s : g_dv.sets)
        InitSet(s);
    g_dv.initialised = true;
}

void ResetDivergeModule() {
    g_dv.blocks.clear();
    g_dv.used = 0;
    g_dv.initialised = false;
    g_dv.reachedBefore = 0;
    EnsureInitialised();
}
QVX_REGISTER_RESET(ResetDivergeModule, QVX_RESET_SUBSYSTEM)

EmuDivergeNode *AllocNode() {
    if (g_dv.blocks.empty() || g_dv.used == kBlockNodes) {
        if (g_dv.blocks.size() >= kMaxBlocks)
            return nullptr;
        g_dv.blocks.push_back(std::make_unique<EmuDivergeNode[]>(kBlockNodes));
        g_dv.used = 0;
    }
    EmuDivergeNode *node = &g_dv.blocks.back()[g_dv.used++];
    *node = EmuDivergeNode{};
    return node;
}

std::uint16_t SpaceKey(const ParAddress &address) {
    return BREAK_AddressSpacesSignificant() ? BREAK_SpaceKeyOf(address) : 0;
}

bool IsSentinel(const DivergeSet &s, const EmuDivergeNode *n) {
    return n == &s.head || n == &s.tail;
}

// Orders (second key, space key, offset); sentinels are before and after everything.
int Compare(const DivergeSet &s, const EmuDivergeNode *n, std::uint16_t second, std::uint16_t space,
            std::uint64_t offset) {
    if (n == &s.head)
        return -1;
    if (n == &s.tail)
        return 1;
    if (n->secondKey != second)
        return n->secondKey < second ? -1 : 1;
    if (n->spaceKey != space)
        return n->spaceKey < space ? -1 : 1;
    if (n->address.address != offset)
        return n->address.address < offset ? -1 : 1;
    return 0;
}

DivergeSet &Set(int set) {
    EnsureInitialised();
    return g_dv.sets[set];
}

bool Covers(const EmuDivergeNode *n, std::uint16_t space, std::uint64_t offset) {
    return n->secondKey == 0 && n->spaceKey == space && n->length > 0 && offset >= n->address.address &&
           offset - n->address.address < static_cast<std::uint64_t>(n->length);
}

} // namespace

void EMU_DivergeClear() {
    ResetDivergeModule();
}

EmuDivergeNode *EMU_DivergeSeek(int set, const ParAddress &address, std::uint16_t spaceKey,
                                std::uint16_t secondKey, bool *found) {
    DivergeSet &s = Set(set);
    EmuDivergeNode *n = s.cursor ? s.cursor : &s.head;
    // From the last position: backwards while beyond, forwards while the next one is not beyond.
    while (Compare(s, n, secondKey, spaceKey, address.address) > 0)
        n = n->prev;
    while (n->next && Compare(s, n->next, secondKey, spaceKey, address.address) <= 0)
        n = n->next;
    s.cursor = n;
    if (found)
        *found = Compare(s, n, secondKey, spaceKey, address.address) == 0;
    return n;
}

bool EMU_DivergeInsert(int set, const ParAddress &address, std::int32_t length) {
    DivergeSet &s = Set(set);
    const std::uint16_t space = SpaceKey(address);
    bool found = false;
    EmuDivergeNode *at = EMU_DivergeSeek(set, address, space, 0, &found);
    if (found) {
        if (length >= 1 && length != at->length)
            at->length = length;
        return true;
    }
    if (!IsSentinel(s, at) && Covers(at, space, address.address))
        return true;
    EmuDivergeNode *node = AllocNode();
    if (!node) {
        HOST_ErrorText("FATAL ERROR: out of memory");
        return false;
    }
    node->address = address;
    node->spaceKey = space;
    node->length = length;
    node->prev = at;
    node->next = at->next;
    at->next->prev = node;
    at->next = node;
    if (length >= 1) {
        // Points inside the new range are covered by it.
        EmuDivergeNode *n = node->next;
        while (!IsSentinel(s, n) && n->secondKey == 0 && n->spaceKey == space &&
               n->address.address - address.address < static_cast<std::uint64_t>(length) &&
               n->address.address >= address.address) {
            EmuDivergeNode *next = n->next;
            n->prev->next = next;
            next->prev = n->prev;
            n = next;
        }
    }
    s.cursor = node;
    return false;
}

void EMU_DivergeAddSteppedFrom(const ParAddress &address, std::int32_t length) {
    EMU_DivergeInsert(EMU_DIVERGE_STEPPED_FROM, address, length);
}

void EMU_DivergeAddReached(const ParAddress &address) {
    g_dv.reachedBefore = EMU_DivergeInsert(EMU_DIVERGE_REACHED, address, 0) ? 1 : 0;
}

void EMU_DivergeAddTarget(const ParAddress &address) {
    EMU_DivergeInsert(EMU_DIVERGE_TARGETS, address, 0);
}

void EMU_DivergeAddIndirect(const ParAddress &address) {
    EMU_DivergeInsert(EMU_DIVERGE_INDIRECT, address, 0);
}

int EMU_DivergeReachedBefore() {
    return g_dv.reachedBefore;
}

bool EMU_DivergeInSteppedFrom(const ParAddress &address, bool coverage) {
    const std::uint16_t space = SpaceKey(address);
    bool found = false;
    const EmuDivergeNode *n = EMU_DivergeSeek(EMU_DIVERGE_STEPPED_FROM, address, space, 0, &found);
    if (found)
        return coverage || n->length > 0;
    return coverage && !IsSentinel(Set(EMU_DIVERGE_STEPPED_FROM), n) && Covers(n, space, address.address);
}

namespace {
bool StartsAt(int set, const ParAddress &address) {
    bool found = false;
    EMU_DivergeSeek(set, address, SpaceKey(address), 0, &found);
    return found;
}
} // namespace

bool EMU_DivergeIsReached(const ParAddress &address) {
    return StartsAt(EMU_DIVERGE_REACHED, address);
}

bool EMU_DivergeIsTarget(const ParAddress &address) {
    return StartsAt(EMU_DIVERGE_TARGETS, address);
}

bool EMU_DivergeIsIndirect(const ParAddress &address) {
    return StartsAt(EMU_DIVERGE_INDIRECT, address);
}

int EMU_DivergeNodeCount(int set) {
    const DivergeSet &s = Set(set);
    int count = 0;
    for (const EmuDivergeNode *n = s.head.next; n != &s.tail; n = n->next)
        ++count;
    return count;
}

void EMU_DivergeColumnText(const ParAddress &address, char *text) {
    const std::uint16_t space = SpaceKey(address);
    bool found = false;
    const EmuDivergeNode *n = EMU_DivergeSeek(EMU_DIVERGE_STEPPED_FROM, address, space, 0, &found);
    char mark = ' ';
    if (found)
        mark = n->length == 0 ? 'a' : 'h';
    else if (!IsSentinel(Set(EMU_DIVERGE_STEPPED_FROM), n) && Covers(n, space, address.address))
        mark = 'h';
    const bool reached = EMU_DivergeIsReached(address);
    const char *state = "      ";
    if (EMU_DivergeIsTarget(address))
        state = reached ? (mark == ' ' ? "hit   " : "done  ") : "target";
    else if (reached)
        state = "stop  ";
    std::snprintf(text, 11, "%c %s %c", mark, state, EMU_DivergeIsIndirect(address) ? 'i' : ' ');
}

void EMU_DivergePrintColumn(const ParAddress &address) {
    char text[16];
    EMU_DivergeColumnText(address, text);
    WIN_Sink().ops->PutString(text);
}

void EMU_DivergeReachedTarget(ParResult *result, const ParResult *const *args) {
    FCT_SetInteger(result, EMU_DivergeIsReached(args[0]->value.adr.Address()) ? 1 : 0);
}

namespace {
KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("Step.Diverge.ReachedTarget", FCT_Conventional<EMU_DivergeReachedTarget>,
                    KEL_KIND_INTEGER, {KEL_KIND_ADDRESS}),
    KelFunctionRecord{},
};
} // namespace

KelFunctionRecord *EMU_DivergeFunctionTable() {
    return g_functions;
}
