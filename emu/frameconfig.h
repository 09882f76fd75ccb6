// The program-wide settings of the frame analysis (Frame.CONFIG) as the symbol settings reset puts
// them back, until the frame commands are built and keep them themselves.
#pragma once

#include <cstdint>

#include "host/zrtl/resetreg.h"

enum FrameEpilogMode : int { FRAME_EPILOG_OFF = 0, FRAME_EPILOG_ON = 1, FRAME_EPILOG_UNRESTRICTED = 2 };

struct FrameAnalysisConfig {
    bool useAsm = true;           // Asm
    bool useSymbols = true;       // sYmbol
    bool prolog = true;           // PROLOG
    int epilog = FRAME_EPILOG_ON; // EPILOG: OFF, ON (= RESTRICTED), UNRESTRICTED
    bool eabi = false;            // EABI
    int maxInstructions = 500;    // MaxInstr
    std::uint32_t forceMask = 0;  // Force
    int forceLevel = 0;           // Forcelevel
};

inline FrameAnalysisConfig &FRAME_AnalysisConfig() {
    static FrameAnalysisConfig config;
    return config;
}
inline void FRAME_ResetAnalysisConfig() {
    FRAME_AnalysisConfig() = FrameAnalysisConfig{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_FRAME_ResetAnalysisConfig{
    "FRAME_ResetAnalysisConfig", FRAME_ResetAnalysisConfig, QVX_RESET_SUBSYSTEM};
