// The options every Data.LOAD and every Data.SAVE format accepts behind its own arguments. Each
// handler only records a setting; LOAD_ResetOptionState puts them back at the start of a command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"

struct LoadOptionState {
    // Verification, target and transport.
    int verifyMode = 0; // 1 Verify, 2 ComPare, 3 DIFF
    bool partialVerify = false;
    bool loadCode = true;
    std::uint8_t vmMode = 0; // 1 VM only, 2 VM and target
    bool flashOnly = false;
    bool dualPort = false;
    bool goAfterLoad = false;
    std::string hiperName;
    std::uint32_t hiperHandle = 0;
    int pxmDma = -1;
    int pxmOffset = 0;
    std::uint32_t pxmHandle = 0;
    int diffMode = 0;
    bool diffRequested = false;
    bool zipLoad = false;
    int checkKind = 0;
    bool noAgentVerify = false;
    // Memory access and data layout.
    int accessWidth = 0;
    int splitStride = 0;
    int splitOffset = 0;
    int splitWidth = 1;
    bool transformActive = false;
    int swapKind = 0; // 1 16-bit, 2 32-bit, 3 64-bit units
    bool bitSwap = false;
    bool noIncrement = false;
    int fixedBlockSize = 0;
    bool skipErrors = false;
    // Symbols and program.
    bool clearSymbols = true;
    bool loadSymbols = true;
    bool typesOnly = false;
    bool transposeName = true;
    bool merge = false;
    std::string mergeTarget;
    bool moreFollows = false;
    int setRegisters = 1; // 0 never, 1 when code went to the target, 2 always
    bool noBreak = false;
    std::uint32_t taskMagic = 0;
    std::string programName;
    bool recordMap = true;
    // Source paths and debug information.
    bool haveSourcePath = false;
    std::string sourcePath;
    std::vector<std::string> pathList;
    bool stripPath = false;
    std::uint32_t stripCount = 0;
    std::vector<std::string> stripParts;
    int stripMode = 0; // 0 none yet, 1 StripBeforePART, 2 StripPART
    bool cutPath = false;
    bool lowerPath = false;
    bool fixPath = false;
    bool cygDrive = false;
    bool loadMacros = false;
    bool loadFrames = true;
    bool lineColumns = false;
    bool includeLines = true;
    bool singleLine = false;
    bool singleLineAdjacent = false;
    bool multiLine = false;
    // Diagnostics.
    bool learnDiag = false;
    int diffDiag = 0;
};
LoadOptionState &LOAD_Options();
void LOAD_ResetOptionState();

CBF_entry *LOAD_LoadOptionTable();
CBF_entry *LOAD_SaveOptionTable();
// Reads the common options of the load or the save table from the command line.
void LOAD_ScanCommonOptions(bool forSaving);
// PXMDMALOAD is only offered when the shared-resource root has the DMA-capable type.
void LOAD_LockPxmDma(bool locked);
