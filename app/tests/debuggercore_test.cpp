// The debugger core's modules reach the HBX layer and the seams of their neighbours only through the
// wiring the composition root makes; it must hold from the start and after every reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "emu/addrtext.h"
#include "emu/debughardware.h"
#include "emu/hbx.h"
#include "emu/hbx/timebase.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/display.h"
#include "host/zrtl/resetreg.h"
#include "testing/fixture.h"

namespace {

using DebuggerCoreWiring = QvxClockTest;

void Record(EmuMessage *, void *userData, std::int64_t elapsed) {
    *static_cast<std::int64_t *>(userData) = elapsed;
}

// The device time a completion routine gets after 3 ms on the host clock.
std::int64_t ElapsedOverThreeMs(void (*advance)(std::uint64_t)) {
    EmuMessage *m = EMU_MsgAlloc();
    m->bytes[8] = 3;
    EMU_MsgSend(m, EMU_MSG_HEADER, 0);
    advance(3);
    std::int64_t elapsed = -1;
    EMU_MsgCompleteAsync(m, Record, &elapsed);
    return elapsed;
}

TEST_F(DebuggerCoreWiring, MessageLayerSeesTheHbxLinkKindAndTimeBase) {
    // A reset keeps the wiring; the state behind it starts afresh.
    QVX_ResetAll();
    EMU_SetInstanceNumber(5);
    HBX_SetLinkKind(HBX_LINK_BOX_ATTACHED);
    EXPECT_EQ(EMU_LinkKind(), HBX_LINK_BOX_ATTACHED);
    // Only a back end sharing a box keeps its instance number.
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    EXPECT_EQ(EMU_InstanceNumber(), 5);
    HBX_SetLinkKind(HBX_LINK_NONE);
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    EXPECT_EQ(EMU_InstanceNumber(), 0);

    // Device time is the box's: it stands still until the time base has a measurement.
    EMU_SetInterfaceMode(EMU_IF_NO_HARDWARE);
    EXPECT_EQ(ElapsedOverThreeMs(AdvanceMs), 1);
    HBX_TimebaseUpdate(5'000'000, static_cast<std::int64_t>(HOST_GetTimeMicroseconds()), 0);
    EXPECT_EQ(ElapsedOverThreeMs(AdvanceMs), 3000 * 12800);
}

TEST_F(DebuggerCoreWiring, AddressTextsReadTheNeighboursSettings) {
    constexpr std::uint32_t kP = 0x11100000, kSD = 0x21000000, kUP = 0x11010000, kUD = 0x21010000;
    struct Case {
        std::uint8_t space, machine;
        ParAddress address;
        const char *text;
    } cases[] = {
        {0, 0, {0x1000, kP | 5, 0}, "P:0x1000"},
        {0x01, 0, {0x1000, kP | 5, 0}, "P:0x5::0x1000"},
        {0x01, 1, {0x40, kSD | 0x40000000 | 0x3A, 0}, "A:0x3A:0x40"},
    };
    for (const Case &c : cases) {
        SYS_ConfigSeam().spaceIdSetting = c.space;
        SYS_ConfigSeam().machineIdSetting = c.machine;
        char buffer[64];
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(EMU_FormatAddress(buffer, c.address))),
                  c.text);
    }
    EMU_UpdateAddressColumnWidths();
    EXPECT_EQ(EMU_AddressColumnNarrow(), 19);

    // An open class takes the current core's data class once its register context is valid.
    ParAddress open{0x10, 0, 0x100};
    EMU_AddressDefaultDataClass(&open);
    EXPECT_EQ(open.access, kSD);
    MmuMemorySeam &registers = MMU_TargetMemorySeam();
    registers.registersValid = true;
    registers.pcAccess = kUP;
    registers.dataAccess = kUD;
    open = {0x10, 0, 0x100};
    EMU_AddressDefaultDataClass(&open);
    EXPECT_EQ(open.access, kUD);

    // The auxiliary processor translates only while one is loaded.
    ParAddress a{0x1000, kP, 0};
    EMU_ApuTranslateAddress(&a);
    EXPECT_EQ(a.address, 0x1000u);
    EMU_DebugHardwareSeam().apuTranslate = [](const ParAddress &in) {
        ParAddress out = in;
        out.address += 0x8000;
        return out;
    };
    ParAddress start{0x1000, kP, 0}, end{0x1FFF, kP, 0};
    EMU_ApuTranslateRange(&start, &end);
    EXPECT_EQ(start.address, 0x9000u);
    EXPECT_EQ(end.address, 0x9FFFu);
}

} // namespace
