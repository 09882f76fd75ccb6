#include "app/simulator.h"

#include "backends/simul/simcores.h"
#include "backends/simul/simmem.h"
#include "backends/simul/simports.h"
#include "backends/simul/simrun.h"
#include "backends/simul/simtime.h"
#include "cpu/iss.h"
#include "cpu/mmu.h"
#include "cpu/simtarget.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/instructionset.h"
#include "emu/target/map.h"

namespace {

// The CPU options as SYStem.Option left them, taken when the system comes up.
void LoadCpuConfig() {
    const SysOptionState &options = SYS_State().options;
    const SimulatorOptions &sim = options.simulator;
    IssCpuConfig &config = ISS_CpuConfig();
    config.exceptionAddress = sim.EXCADDR;
    config.fastTlbMissAddress = sim.FEXCADDR;
    ISS_SetMmuConfig(sim.SIMMMU, nullptr);
    config.ivrCode = sim.IVRCode;
    config.mulDiv = sim.MULDIV & ISS_MULDIV_BOTH;
    config.floatingPoint = sim.floatingPoint != 0;
    config.bigEndian = options.Endianness == 1;
}

} // namespace

void APP_WireSimulator() {
    SimModelSeam &seam = SIM_ModelSeam();
    seam.allocCores = SIM_AllocCores;
    seam.coreCount = SIM_CoreCount;
    seam.core = SIM_Core;
    seam.attachCoreModel = SIM_AttachCoreModel;
    seam.releaseModels = SIM_ReleaseModels;
    seam.dropTranslations = SIM_DropTranslations;
    seam.fetchInstruction[0] = SIM_FetchInstruction;
    seam.fetchInstruction[1] = SIM_FetchInstructionCached;
    seam.readData[0] = SIM_ReadData;
    seam.readData[1] = SIM_ReadDataCached;
    seam.writeData[0] = SIM_WriteData;
    seam.writeData[1] = SIM_WriteDataCached;
    seam.readMemory = SIM_ReadMemory;
    seam.writeMemory = SIM_WriteMemory;
    seam.readMemoryCached = SIM_ReadMemoryCached;
    seam.writeMemoryCached = SIM_WriteMemoryCached;
    seam.invalidateInstructionModel = SIM_InvalidateInstructionModel;
    seam.now = SIMUL_TimeCell();
    seam.timeStep = SIM_TimeStep;
    seam.stopBookkeeping = SIM_StopBookkeeping;
    seam.notifyReset = SIM_NotifyReset;
    seam.coreInputs = SIM_CoreInputs;
    seam.setLine = SIM_SetLine;
    seam.requestStop = SIM_RequestStop;
    seam.stopAll = SIM_StopAll;
    seam.startRun = SIM_StartRun;
    seam.sliceStart = SIM_SliceStart;
    seam.keepRunning = SIM_KeepRunning;
    seam.realTimeThrottle = SIM_RealTimeThrottle;
    seam.resetHost = SIM_ResetHost;
    seam.configuredCores = EMU_CoreCount;
    seam.loadCpuConfig = LoadCpuConfig;

    ISS_Seam().transport = SIM_HandleMessage;
    IssServices &services = ISS_Services();
    services.requestStop = SIM_RequestStop;
    services.resetCoreModel = SIM_ResetCoreModel;
    services.tlbWrite = MMU_TlbWrite;
    SIM_InstallMemoryHooks();
}

void APP_ApplyMemoryMapToSimulator(const std::vector<MapRange> &ranges) {
    std::vector<SimulMapRegion> regions;
    for (const MapRange &r : ranges) {
        const bool protect = (r.flags & MAP_ATTR_PROTECT) != 0;
        const std::uint32_t bus = r.flags & MAP_ATTR_BUS_WIDTH;
        if (!bus && !protect && !r.waitStates)
            continue;
        SimulMapRegion region;
        region.start = static_cast<std::uint32_t>(r.start.address);
        region.end = static_cast<std::uint32_t>(r.end.address);
        region.busWidth = bus;
        region.protect = protect;
        region.wait = static_cast<int>(r.waitStates);
        regions.push_back(region);
    }
    SIM_ApplyMemoryMap(std::move(regions));
}
