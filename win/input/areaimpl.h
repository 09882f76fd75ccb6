// The AREA records as the AREA module's two files share them (area.cpp: rings and writers;
// areacmds.cpp: commands, functions and windows). Not for other modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/input/area.h"
#include "win/output/cells.h"

struct AreaRecord {
    bool inUse = false;
    bool changed = false;
    bool lineDone = false;
    char name[64] = {};
    std::string outputName;
    bool hasOutputName = false;
    int columns = 0;
    int lines = 0;
    int column = 0;
    int currentLine = 0;
    int ringStart = 0;
    int validLines = 0;
    std::vector<WinCell> cells;       // lines x columns
    std::vector<std::int64_t> stamps; // one per slot, 0 = never written
    AreaOutputs out;                  // file, pipe and the console bits
    std::string consoleLine;          // the line being extended, for the console copy of AREA 0
};

struct AreaModule {
    AreaRecord records[AREA_COUNT];
    int order[AREA_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    int count = 0;
    int nameCounter = 0;
    int selected = 0;
    int diagnostic = 0;
    int logArea = -1;
    int initialLines = 0; // 0: the default
    bool started = false; // AREA 0 allocated
    bool consoleCopy = false;
    bool errorLine = false; // the line being written is an error (console copy to stderr)
    std::string lineText;   // AREA_Line's result
};

AreaModule &AREA_Module();
AreaRecord *AREA_Record(int area);
void AREA_SortList();

// Window side (areacmds.cpp).
// The oldest line of a full ring dropped out: marks of its windows move up.
void AREA_NoteOldestLineDropped(int area);
void AREA_ResetWindowsOf(int area);
void AREA_CloseWindowsOf(int area);
void AREA_BroadcastFlush();
void AREA_ResetCommands();
int AREA_ScreenColumns();
int AREA_ScreenLines();
