// The JTAG chain settings per core (positions, TAP state, TCK level, cJTAG, multi-TAP), the JTAG
// clock and the chain scan with its window.
#pragma once

#include "emu/config/sysstate.h"

#include <cstdint>
#include <string>

struct CBF_entry;
struct EmuJtagTap;
struct KelFunctionRecord;

// The multi-TAP choices; slot 0 holds the NONE object made at start-up.
class CMultitap {
public:
    virtual ~CMultitap() = default;
    virtual void Reset() {}
    virtual bool IsLocked();
    virtual bool IsSelected() { return false; }
    virtual void Deselect() {}
    virtual void Store() {}
    virtual void Select(int parameter) { (void)parameter; }

    std::uint8_t selected = 0;
};

class CMultitapNone : public CMultitap {
public:
    bool IsSelected() override;
};

inline constexpr int SYS_MULTITAP_SLOTS = 6;
CMultitap *SYS_MultitapSlot(int slot);

// The TAP kinds whose positions the chain window can set (0 the CPU's own TAP).
inline constexpr int SYS_TAP_KINDS = 9;
const char *SYS_TapKindPrefix(int tapKind);
// Whether SYStem.CONFIG has the TAP kind's IRPRE keyword, usable (neither disabled nor locked).
bool SYS_TapKindPresent(int tapKind);

void SYS_SetChainPrePost(int tapKind, const EmuJtagTap &device);
void JtagChainEntry_SetRelative(JtagChainEntry &entry, std::int32_t value);
bool JtagChainEntry_IsSet(const JtagChainEntry &entry);
void SYS_ShowChain();
// One row of the chain window, without the column separators' attributes: the device's name
// padded to the first column, its IDCODE and the four positions.
std::string SYS_ChainRowText(const EmuJtagTap &device, int firstColumnWidth);
// The chain window's callbacks and menu actions.
int SYS_ChainWindowEvent(int kind, int row);
void SYS_ChainMenuSetPrePost(int tapKind);
void SYS_ChainMenuViewSettings();
void SYS_ChainMenuClearAll();
int SYS_ChainSelectedRow();

// The chain settings back at their SYStem.RESet values (the fixed parts the CPU set stay).
void SYS_ResetJtagChainSettings();

// A whole-number argument of a configuration command within [low, high] (the bound errors at the
// argument otherwise); not given when left out and in the typing pass.
struct SysScannedValue {
    bool given = false;
    std::int64_t value = 0;
    // Written in the default hexadecimal radix without "0x" and without a trailing point.
    bool hexWithoutPoint = false;
};
SysScannedValue SYS_ScanBounded(const char *prompt, std::int64_t low, std::int64_t high);

// The cJTAG flags as the debugger core restores them: kept only on a cJTAG port type (4, 6).
void SYS_StoreCjtagFlags(std::uint32_t flags, std::uint32_t oacsel);

// The JTAG-chain keywords of SYStem.CONFIG ("jtag"), its debug-port sub-table ("debugport") and
// the other chain keywords, for the SYStem.CONFIG group.
CBF_entry *SYS_JtagConfigTable();
KelFunctionRecord *SYS_JtagFunctionTable();
