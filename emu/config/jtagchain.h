// The JTAG chain settings per core (positions, TAP state, TCK level, cJTAG, multi-TAP), the JTAG
// clock and the chain scan with its window.
#pragma once

#include "emu/config/sysstate.h"

#include <cstdint>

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

void SYS_SetChainPrePost(int tapKind, const JtagScanDevice &device);
void JtagChainEntry_SetRelative(JtagChainEntry &entry, std::int32_t value);
bool JtagChainEntry_IsSet(const JtagChainEntry &entry);
void SYS_ShowChain();
