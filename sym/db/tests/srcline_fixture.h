// A fixture for source files and line tables: one program with source files and line records,
// generated into the tables on demand.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "sym/db/gentables.h"
#include "sym/db/linelookup.h"
#include "sym/db/srcfile.h"
#include "sym/db/tables.h"
#include "sym/db/tests/symdbtest.h"

class SrcLineTest : public SymDbTest {
protected:
    static SymSourceFile *File(const std::string &path) {
        return SYM_NewSourceFile(path.c_str(), path.size());
    }
    // A row of [start, end] for a line (and column) of the file.
    static SymLineRecord *Row(std::uint32_t start, std::uint32_t end, int line, SymSourceFile *file,
                              int column = 0, std::uint32_t access = 0) {
        SymLineRecord t{};
        t.start = start;
        t.end = end;
        t.access = access;
        t.line = line;
        t.column = column;
        t.firstColumn = t.lastColumn = -1;
        t.textOffset = -1;
        t.sourceFile = file;
        return SYM_AddLineRecord(&t);
    }
    // Generates the tables with the loader's line options.
    void Generate(std::uint32_t lineOptions = 0) {
        SYM_SortLoadedSymbolsOptionsOnly(lineOptions);
        SymGenerateTables();
    }
    static ParAddress At(std::uint32_t offset) { return ParAddress{offset, 0, 0}; }
    // The kept rows of a file's line array as "first-last" texts (the closing row left out).
    static std::vector<std::string> Ranges(SymSourceFile *file) {
        int count = 0;
        SymLineRecord **cells = SYM_FileLineArray(file, &count);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            if (cells[i]->start != 0xFFFFFFFFu)
                out.push_back(std::to_string(cells[i]->line) + "-" + std::to_string(cells[i]->column));
        return out;
    }

private:
    // The line options join the program's without sorting the rows again (their ends are given).
    static void SYM_SortLoadedSymbolsOptionsOnly(std::uint32_t options) {
        SymLoadContext scratch{};
        SYM_SortLoadedSymbols(&scratch, options);
    }
};
