#include <cstring>

#include "cmd/scan.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/loaderror.h"
#include "sym/load/loadformat.h"

void ELF_LoadOptions() {
    if (LOAD_DriverSeam().scanLoadAddress)
        LOAD_DriverSeam().scanLoadAddress();
    const ElfLoadEnvironment &env = ELF_Environment();
    ELF_LockRelocType(!(env.awarenessSupports && env.awarenessSupports(255)));
    CBF_ScanOptions(ELF_OptionTable());
}

const LoadFormatDescriptor &ELF_LoadDescriptor() {
    static const LoadFormatDescriptor descriptor = [] {
        LoadFormatDescriptor d{};
        d.loadReset = ELF_LoadResetOptions;
        d.loadParseOptions = ELF_LoadOptions;
        d.loadOpen = LOAD_OpOne;
        d.loadStep = ELF_LoadStep;
        d.loadFinish = ELF_LoadFinish;
        d.saveReset = LOAD_OpNotImplemented;
        d.saveParseOptions = LOAD_OpNotImplemented;
        d.saveOpen = LOAD_OpMinusOne;
        d.saveStep = LOAD_OpMinusOne;
        d.saveFinish = LOAD_OpNothing;
        d.fileTypeCode = 0x19;
        std::strcpy(d.tag, "ELF");
        return d;
    }();
    return descriptor;
}

void ELF_RegisterFormat() {
    LOAD_RegisterFormat(LOAD_FORMAT_ELF, &ELF_LoadDescriptor(), nullptr);
}
