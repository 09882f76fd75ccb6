#include "emu/break/software.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "emu/addrtext.h"
#include "emu/break/edit.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/message.h"
#include "emu/target/memory.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"

namespace {

// Bytes of filler behind the break code at most.
constexpr int kFillerMax = 16;
// Status of a failed verify of written bytes, and the one a failed restore reports instead.
constexpr int kVerifyError = 15;
constexpr int kRestoreError = 113;
constexpr int kBreakpointVerifyError = 42;
// The entry mode in which the debug module places the break code itself.
constexpr int kModuleEntryMode = 2;
// Back ends that are the debug-hardware link, and those of them that are not.
constexpr std::uint32_t kHardwareLink = 0x800020;
constexpr std::uint32_t kNotHardwareLink = 0x10000000 | 0x1;
// Run-time access bit of an access word.
constexpr std::uint32_t kRuntimeAccess = 0x80000000u;

// Offsets in a SoftBreakEntry.
enum EntryOffset : int {
    ENTRY_MODE = 0,
    ENTRY_WIDTH = 2,
    ENTRY_CODE_LENGTH = 3,
    ENTRY_CORE = 4,
    ENTRY_ADDRESS = 8,
    ENTRY_ACCESS = 16,
    ENTRY_SPACE = 20,
    ENTRY_ADDRESS2 = 24,
    ENTRY_ACCESS2 = 32,
    ENTRY_SPACE2 = 36,
    ENTRY_BREAK_CODE = 40,
    ENTRY_SAVED_CODE = 48,
};
// The entry count of a request, and the status byte of entry i in the reply.
constexpr int kRequestCount = 16;
constexpr int kEntryStatus = 1;

using SoftEntry = std::array<std::uint8_t, BREAK_SOFT_ENTRY_SIZE>;

struct SoftwareModule {
    bool debugModuleMode = false;
    // Memory was patched since the last stop: what the caches hold of it is stale.
    bool memoryStale = false;
};
SoftwareModule g_soft;

void ResetSoftwareModule() {
    g_soft = SoftwareModule{};
}
QVX_REGISTER_RESET(ResetSoftwareModule, QVX_RESET_SUBSYSTEM)

void PutU16(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool CurrentCoreRuns() {
    return EMU_CurrentCoreState().xrunning != 0;
}

void MarkMemoryStale() {
    g_soft.memoryStale = true;
    MMU_TargetMemorySeam().generation++;
}

int Width(int length) {
    return length == 1 || length == 2 || length == 4 ? length : 0;
}

bool IsProgramSoft(const BreakpointRecord &r) {
    return (r.typeMask & BREAK_TYPES_PROGRAM) && (r.state & BREAK_STATE_SOFT);
}

bool SameAddress(const BreakpointRecord &a, const BreakpointRecord &b) {
    return static_cast<std::uint32_t>(a.start.address) == static_cast<std::uint32_t>(b.start.address) &&
           (!BREAK_AddressSpacesSignificant() || BREAK_SpaceKeyOf(a.start) == BREAK_SpaceKeyOf(b.start));
}

// The committed records of the breakpoint list (the list ends early at a null entry).
std::vector<BreakpointRecord *> Committed() {
    std::vector<BreakpointRecord *> out;
    for (BreakpointRecord *r : BREAK_List().committed) {
        if (!r)
            break;
        out.push_back(r);
    }
    return out;
}

// Another software record before it in the committed list owns the break code at its address.
bool SharesWithPredecessor(const std::vector<BreakpointRecord *> &list, std::size_t i) {
    return i > 0 && (list[i - 1]->state & BREAK_STATE_SOFT) && SameAddress(*list[i - 1], *list[i]);
}

int CoreOf(const BreakpointRecord &r) {
    return (r.options & BREAK_OPT_CORE) ? r.core : -1;
}

// One batch of entries for a debug-module request and the records they stand for.
struct SoftBatch {
    std::vector<SoftEntry> entries;
    std::vector<BreakpointRecord *> records;
};

// Sends the entries in requests of at most 255; result(record, status, entry) sees each entry's
// reply. A failed request ends the sending with its status; its records stay unchanged.
template <typename Result> int SendBatches(int subCode, SoftBatch &batch, Result result) {
    const std::size_t total = batch.entries.size();
    for (std::size_t first = 0; first < total; first += BREAK_SOFT_BATCH_MAX) {
        const int count = static_cast<int>(std::min<std::size_t>(BREAK_SOFT_BATCH_MAX, total - first));
        EmuMessage *message = EMU_MsgAlloc();
        message->bytes[EMU_MSG_CODE] = BREAK_SOFT_REQUEST;
        message->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(subCode);
        message->bytes[kRequestCount] = static_cast<std::uint8_t>(count);
        for (int i = 0; i < count; ++i)
            std::memcpy(message->Payload() + BREAK_SOFT_ENTRY_SIZE * i, batch.entries[first + i].data(),
                        BREAK_SOFT_ENTRY_SIZE);
        const int length = EMU_MSG_HEADER + BREAK_SOFT_ENTRY_SIZE * count;
        EMU_MsgSend(message, length, length);
        // The reply is copied out before the message is completed.
        std::vector<SoftEntry> replies(static_cast<std::size_t>(count));
        const bool answered = message->Status() == 1;
        if (answered)
            for (int i = 0; i < count; ++i)
                std::memcpy(replies[i].data(), message->Payload() + BREAK_SOFT_ENTRY_SIZE * i,
                            BREAK_SOFT_ENTRY_SIZE);
        const int status = EMU_MsgComplete(message);
        if (status != 1 || !answered)
            return status == 1 ? EMU_SetError(10) : status;
        for (int i = 0; i < count; ++i)
            result(*batch.records[first + i], replies[i][kEntryStatus], replies[i]);
    }
    return 1;
}

void TakeCodes(BreakpointRecord &r, const SoftEntry &entry) {
    std::memcpy(r.breakCode.data(), entry.data() + ENTRY_BREAK_CODE, 8);
    std::memcpy(r.savedCode.data(), entry.data() + ENTRY_SAVED_CODE, 8);
}

// Prepares the entry of a record for a request: the result of BREAK_PrepareSoftEntry, with the
// translated address kept as the record's patch address when there is one.
int PrepareRecordEntry(BreakpointRecord &r, SoftEntry &entry) {
    if (r.breakCodeLength == 0)
        BREAK_FillBreakCode(r);
    ParAddress address = r.start;
    entry.fill(0);
    const int result = BREAK_PrepareSoftEntry(CoreOf(r), &address, entry.data(), r.breakCodeLength,
                                              g_soft.debugModuleMode ? kModuleEntryMode : 0);
    if (result >= 0)
        r.patchAddress = address;
    if (result >= 1) {
        std::memcpy(entry.data() + ENTRY_BREAK_CODE, r.breakCode.data(), 8);
        std::memcpy(entry.data() + ENTRY_SAVED_CODE, r.savedCode.data(), 8);
    }
    return result;
}

// Puts back the instructions of the records this insertion had planted, so that a start that
// fails half-way leaves no break code behind in the stopped program.
void UndoInsertion(const std::vector<BreakpointRecord *> &planted) {
    for (auto it = planted.rbegin(); it != planted.rend(); ++it) {
        BreakpointRecord &r = **it;
        BREAK_PatchMemory(CoreOf(r), r.patchAddress, r.savedCode.data(), r.breakCode.data(),
                          BREAK_PATCH_RESTORE, r.breakCodeLength);
        r.state &= static_cast<std::uint16_t>(~BREAK_STATE_IN_MEMORY);
    }
}

} // namespace

int BREAK_BreakCodeLength() {
    return static_cast<int>(std::min<std::uint32_t>(SYS_State().backendHooks.swBreakLength, 8));
}

void BREAK_FillWithBreakCode(std::uint8_t *buffer, int length) {
    const int codeLength = BREAK_BreakCodeLength();
    if (codeLength == 0 || length <= 0)
        return;
    // The code word is kept in the target's byte order: its bytes in memory order are its
    // little-endian bytes. The filler repeats the code.
    std::uint8_t code[8] = {};
    PutU32(code, SYS_State().backendHooks.swBreakCode);
    const int end = std::min(length, codeLength + kFillerMax);
    for (int i = 0; i < end; ++i)
        buffer[i] = code[i % std::min(codeLength, 4)];
}

void BREAK_FillBreakCode(BreakpointRecord &record) {
    record.breakCodeLength = static_cast<std::uint8_t>(BREAK_BreakCodeLength());
    record.breakCode.fill(0);
    BREAK_FillWithBreakCode(record.breakCode.data(), record.breakCodeLength);
}

bool BREAK_DebugModuleSoftMode() {
    return g_soft.debugModuleMode;
}

void BREAK_SetDebugModuleSoftMode(bool on) {
    g_soft.debugModuleMode = on;
}

int BREAK_PatchMemory(int core, const ParAddress &address, std::uint8_t *savedCode, std::uint8_t *breakCode,
                      int mode, int length) {
    ParAddress at = address;
    if (SYS_State().commit.memRuntimeAccess && CurrentCoreRuns())
        at.access |= kRuntimeAccess;
    if (length <= 0)
        return EMU_SetErrorAtAddress(kBreakpointVerifyError, at);
    const std::uint32_t n = static_cast<std::uint32_t>(length);
    std::uint8_t *data = (mode & (BREAK_PATCH_WRITE | BREAK_PATCH_CHECK)) ? breakCode : savedCode;

    if (mode == BREAK_PATCH_CHECK) {
        std::uint8_t memory[BREAK_CODE_BYTES] = {};
        const int status = EMU_ReadMemoryEx(core, at, n, Width(length), memory, 0);
        if (status != 1)
            return status;
        for (std::uint32_t i = 0; i < n; ++i)
            if (memory[i] != breakCode[i])
                return EMU_SetErrorAtAddress(kBreakpointVerifyError, EMU_AdvanceAddress(at, i));
        return 1;
    }
    if (mode == BREAK_PATCH_READ)
        return EMU_ReadMemoryEx(core, at, n, Width(length), savedCode, 0);

    bool verify = (mode & 1) != 0;
    int status = EMU_WriteMemoryEx(core, at, n, Width(length), data, 0);
    if (status == 1 && g_soft.debugModuleMode && mode != BREAK_PATCH_WRITE) {
        std::uint8_t back[BREAK_CODE_BYTES] = {};
        if (EMU_ReadMemoryEx(core, at, n, Width(length), back, 0) == 1 && std::memcmp(back, data, n) == 0) {
            verify = false;
        } else {
            status = EMU_WriteMemoryEx(core, at, n, Width(length), data, 0);
            verify = true;
        }
    }
    if (status == 1 && verify) {
        status = EMU_WriteMemoryVerify(core, at, n, Width(length), data, 0, 2);
        if (status != 1 && mode == BREAK_PATCH_RESTORE_VERIFY) {
            char text[64] = {};
            EMU_FormatAddressZ(text, address);
            HOST_ErrorPrintf("Failed to restore original instruction at %s", text);
            if (status == kVerifyError)
                status = EMU_SetErrorAtAddress(kRestoreError, at);
        }
    }
    return status;
}

int BREAK_PrepareSoftEntry(int core, ParAddress *address, std::uint8_t *entry, int length, int mode) {
    if (core < 0)
        core = EMU_Run().currentCore;
    const std::uint32_t interface = EMU_InterfaceFlags();
    if (!g_soft.debugModuleMode || mode <= 0 || mode > 8 || !(interface & kHardwareLink) ||
        (interface & kNotHardwareLink))
        return 0;
    entry[ENTRY_MODE] = static_cast<std::uint8_t>(mode);
    entry[ENTRY_WIDTH] = static_cast<std::uint8_t>(mode);
    entry[ENTRY_CODE_LENGTH] = static_cast<std::uint8_t>(length);
    PutU16(entry + ENTRY_CORE, static_cast<std::uint32_t>(core));
    const std::uint32_t offset = static_cast<std::uint32_t>(address->address);
    std::uint32_t access = address->access;
    PutU32(entry + ENTRY_ADDRESS, offset);
    PutU32(entry + ENTRY_ADDRESS2, offset);
    PutU32(entry + ENTRY_ACCESS2, access);
    if (SYS_State().commit.memRuntimeAccess)
        access |= kRuntimeAccess;
    PutU32(entry + ENTRY_ACCESS, access);
    PutU32(entry + ENTRY_SPACE, address->attribute);
    PutU32(entry + ENTRY_SPACE2, address->attribute);
    return mode;
}

int BREAK_ValidateSoft(bool *outRetry) {
    SoftBatch batch;
    for (BreakpointRecord *r : Committed()) {
        if ((r->state & (BREAK_STATE_SOFT | BREAK_STATE_CHANGED)) !=
                (BREAK_STATE_SOFT | BREAK_STATE_CHANGED) ||
            r->rangeGiven)
            continue;
        BREAK_FillBreakCode(*r);
        SoftEntry entry{};
        if (PrepareRecordEntry(*r, entry) >= 1) {
            batch.entries.push_back(entry);
            batch.records.push_back(r);
        }
    }
    int failure = 1;
    ParAddress failedAt;
    const int status = SendBatches(
        BREAK_SOFT_VALIDATE, batch, [&](BreakpointRecord &r, int entryStatus, const SoftEntry &reply) {
            if (entryStatus != 1) {
                if ((r.state & BREAK_STATE_AUTO_METHOD) && entryStatus != kBreakpointVerifyError &&
                    BREAK_ProcessorCallbacks().onchip) {
                    r.state =
                        static_cast<std::uint16_t>((r.state & ~BREAK_STATE_SOFT) | BREAK_STATE_SOFT_FAILED);
                    if (outRetry)
                        *outRetry = true;
                }
                if (failure == 1) {
                    failure = entryStatus;
                    failedAt = r.start;
                }
            }
            if (r.state & BREAK_STATE_CHANGED)
                r.state |= BREAK_STATE_CONFIRMED;
            r.state &= static_cast<std::uint16_t>(~BREAK_STATE_CHANGED);
            TakeCodes(r, reply);
        });
    if (status != 1)
        return status;
    return failure == 1 ? 1 : EMU_SetErrorAtAddress(failure, failedAt);
}

int BREAK_InsertSoft() {
    const std::vector<BreakpointRecord *> list = Committed();
    SoftBatch batch;
    for (std::size_t i = 0; i < list.size(); ++i) {
        BreakpointRecord &r = *list[i];
        if ((r.state & (BREAK_STATE_SOFT | BREAK_STATE_IN_MEMORY)) != BREAK_STATE_SOFT)
            continue;
        if (SharesWithPredecessor(list, i)) {
            r.state |= BREAK_STATE_SHARED_CODE;
            continue;
        }
        SoftEntry entry{};
        const int result = PrepareRecordEntry(r, entry);
        if (result == -1) {
            r.state |= BREAK_STATE_PAGED | BREAK_STATE_IN_MEMORY;
            MarkMemoryStale();
        } else if (result == -2) {
            r.state |= BREAK_STATE_UNMAPPED;
        } else if (result >= 1) {
            r.state &= static_cast<std::uint16_t>(~BREAK_STATE_UNMAPPED);
            batch.entries.push_back(entry);
            batch.records.push_back(&r);
        }
    }
    int failure = 1;
    ParAddress failedAt;
    const int status = SendBatches(
        BREAK_SOFT_INSERT, batch, [&](BreakpointRecord &r, int entryStatus, const SoftEntry &reply) {
            if (entryStatus == 1) {
                r.state = static_cast<std::uint16_t>((r.state | BREAK_STATE_IN_MEMORY) & ~BREAK_STATE_PAGED);
                MarkMemoryStale();
            } else if (failure == 1) {
                failure = entryStatus;
                failedAt = r.start;
            }
            TakeCodes(r, reply);
        });
    if (status != 1)
        return status;
    return failure == 1 ? 1 : EMU_SetErrorAtAddress(failure, failedAt);
}

int BREAK_RemoveSoft() {
    const std::vector<BreakpointRecord *> list = Committed();
    SoftBatch batch;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        BreakpointRecord &r = **it;
        if ((r.state & (BREAK_STATE_SOFT | BREAK_STATE_IN_MEMORY)) !=
            (BREAK_STATE_SOFT | BREAK_STATE_IN_MEMORY))
            continue;
        SoftEntry entry{};
        const int result = PrepareRecordEntry(r, entry);
        if (result == -1) {
            r.state = static_cast<std::uint16_t>((r.state & ~BREAK_STATE_IN_MEMORY) | BREAK_STATE_PAGED |
                                                 BREAK_STATE_CONFIRMED);
        } else if (result == -2) {
            r.state |= BREAK_STATE_UNMAPPED;
        } else if (result >= 1) {
            r.state &= static_cast<std::uint16_t>(~(BREAK_STATE_UNMAPPED | BREAK_STATE_PAGED));
            batch.entries.push_back(entry);
            batch.records.push_back(&r);
        }
        if ((r.state & (BREAK_STATE_SHARED_CODE | BREAK_STATE_SOFT)) ==
            (BREAK_STATE_SHARED_CODE | BREAK_STATE_SOFT))
            r.state &= static_cast<std::uint16_t>(~BREAK_STATE_SHARED_CODE);
    }
    return SendBatches(BREAK_SOFT_REMOVE, batch, [](BreakpointRecord &r, int entryStatus, const SoftEntry &) {
        r.state &= static_cast<std::uint16_t>(~BREAK_STATE_IN_MEMORY);
        if (entryStatus != 1) {
            EMU_SetErrorAtAddress(entryStatus, r.start);
            EMU_RaiseDeviceError();
        }
    });
}

int BREAK_InsertSoftForGo(std::uint32_t flags) {
    BreakpointList &bp = BREAK_List();
    if (const BreakProcessorCallback callback = BREAK_ProcessorCallbacks().software) {
        const int result = callback(bp, flags);
        if (result != 1)
            return result;
        if (flags & BREAK_INSERT_CHECK_ONLY)
            return 1;
        for (BreakpointRecord *r : Committed())
            if (IsProgramSoft(*r))
                r->state =
                    static_cast<std::uint16_t>((r->state | BREAK_STATE_IN_MEMORY) & ~BREAK_STATE_PAGED);
        MarkMemoryStale();
        return 1;
    }
    const std::vector<BreakpointRecord *> list = Committed();
    if (flags & BREAK_INSERT_LEAVING) {
        const MmuMemorySeam &mem = MMU_TargetMemorySeam();
        const std::uint32_t pc = mem.programCounter ? static_cast<std::uint32_t>(mem.programCounter()) : 0;
        for (const BreakpointRecord *r : list)
            if (static_cast<std::uint32_t>(r->start.address) == pc &&
                (IsProgramSoft(*r) || (r->state & BREAK_STATE_HARD)))
                return BREAK_INSERT_STEP_FIRST;
    }
    if (flags & BREAK_INSERT_CHECK_ONLY)
        return 1;
    if (BREAK_InsertSoft() != 1)
        return -1;
    std::vector<BreakpointRecord *> planted;
    for (std::size_t i = 0; i < list.size(); ++i) {
        BreakpointRecord &r = *list[i];
        if ((r.state & (BREAK_STATE_SOFT | BREAK_STATE_IN_MEMORY)) != BREAK_STATE_SOFT)
            continue;
        if (SharesWithPredecessor(list, i)) {
            r.state = static_cast<std::uint16_t>((r.state | BREAK_STATE_SHARED_CODE) & ~BREAK_STATE_PAGED);
            continue;
        }
        if (r.breakCodeLength == 0)
            BREAK_FillBreakCode(r);
        if (r.patchAddress == ParAddress{})
            r.patchAddress = r.start;
        // The instruction is read at every insertion: the program may have been loaded anew.
        int status = BREAK_PatchMemory(CoreOf(r), r.patchAddress, r.savedCode.data(), r.breakCode.data(),
                                       BREAK_PATCH_READ, r.breakCodeLength);
        if (status == 1)
            status = BREAK_PatchMemory(CoreOf(r), r.patchAddress, r.savedCode.data(), r.breakCode.data(),
                                       BREAK_PATCH_WRITE, r.breakCodeLength);
        if (status != 1) {
            UndoInsertion(planted);
            return -1;
        }
        r.state = static_cast<std::uint16_t>((r.state | BREAK_STATE_IN_MEMORY) & ~BREAK_STATE_PAGED);
        planted.push_back(&r);
        MarkMemoryStale();
    }
    return 1;
}

void BREAK_AfterStop(bool deleteTemporaries) {
    const int mode = EMU_SystemMode();
    if (mode < 5 || mode == EMU_MODE_PREPARE_STANDBY)
        return;
    const std::vector<BreakpointRecord *> list = Committed();
    if (!BREAK_ProcessorCallbacks().software) {
        if (BREAK_RemoveSoft() != 1)
            EMU_RaiseDeviceError();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            BreakpointRecord &r = **it;
            if ((r.state & BREAK_STATE_SOFT) &&
                (r.state & (BREAK_STATE_UNMAPPED | BREAK_STATE_IN_MEMORY)) == BREAK_STATE_IN_MEMORY) {
                // A break code the program overwrote is reported where it differs; what the
                // program wrote there stays, the saved instruction would undo its write.
                int status = BREAK_PatchMemory(CoreOf(r), r.patchAddress, r.savedCode.data(),
                                               r.breakCode.data(), BREAK_PATCH_CHECK, r.breakCodeLength);
                if (status == 1)
                    status = BREAK_PatchMemory(CoreOf(r), r.patchAddress, r.savedCode.data(),
                                               r.breakCode.data(), BREAK_PATCH_RESTORE, r.breakCodeLength);
                r.state &= static_cast<std::uint16_t>(~BREAK_STATE_IN_MEMORY);
                if (status != 1)
                    EMU_RaiseDeviceError();
            }
            if ((r.state & (BREAK_STATE_SHARED_CODE | BREAK_STATE_SOFT)) ==
                (BREAK_STATE_SHARED_CODE | BREAK_STATE_SOFT))
                r.state &= static_cast<std::uint16_t>(~BREAK_STATE_SHARED_CODE);
        }
    } else {
        for (BreakpointRecord *r : list)
            if (IsProgramSoft(*r))
                r->state &= static_cast<std::uint16_t>(~BREAK_STATE_IN_MEMORY);
    }
    if (g_soft.memoryStale)
        MMU_TargetMemorySeam().generation++;
    g_soft.memoryStale = false;
    if (deleteTemporaries && BREAK_TemporariesExist())
        BREAK_DeleteTemporary();
}

bool BREAK_IsBreakpointAt(std::uint64_t address) {
    const std::uint32_t at = static_cast<std::uint32_t>(address);
    for (const BreakpointRecord *r : Committed())
        if ((r->typeMask & BREAK_TYPES_PROGRAM) && (r->state & 0x7) && (r->actions & BREAK_ACT_STOPPING) &&
            !(r->options & BREAK_OPT_INACTIVE) && static_cast<std::uint32_t>(r->start.address) <= at &&
            at <= static_cast<std::uint32_t>(r->end.address))
            return true;
    return false;
}

const BreakpointRecord *BREAK_StopBreakpointAtPc() {
    const MmuMemorySeam &mem = MMU_TargetMemorySeam();
    if (!mem.programCounter)
        return nullptr;
    const std::uint32_t pc = static_cast<std::uint32_t>(mem.programCounter());
    for (const BreakpointRecord *r : Committed()) {
        if (!(r->typeMask & BREAK_TYPES_PROGRAM) || !(r->state & 0x7) || !(r->actions & BREAK_ACT_STOPPING) ||
            (r->options & (BREAK_OPT_MACHINE | BREAK_OPT_TASK)))
            continue;
        const bool inside = static_cast<std::uint32_t>(r->start.address) <= pc &&
                            pc <= static_cast<std::uint32_t>(r->end.address);
        if (inside != ((r->options & BREAK_OPT_EXCLUDE) != 0))
            return r;
    }
    return nullptr;
}
