#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/execute.h"
#include "host/error.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "sym/db/tests/srcline_fixture.h"
#include "sym/load/loaderror.h"

namespace {

class SrcFileTest : public SrcLineTest {};

// ---- Path conversion

struct PathCase {
    const char *name;
    bool driveLetters;
    SymPathSettings settings;
    std::vector<const char *> patterns;
    bool before;
    const char *path;
    const char *expect;
};

TEST_F(SrcFileTest, PathConversion) {
    const PathCase cases[] = {
        {"cygdrive with drive letters", true, {true}, {}, false, "/cygdrive/d/src/a.c", "d:/src/a.c"},
        {"cygdrive without drive letters", false, {true}, {}, false, "/cygdrive/d/src/a.c", "src/a.c"},
        {"cygdrive behind a drive prefix", false, {true}, {}, false, "c:\\cygdrive\\e\\x\\b.c", "x/b.c"},
        {"cygdrive off", false, {}, {}, false, "/cygdrive/d/src/a.c", "/cygdrive/d/src/a.c"},
        {"backslashes to the host separator", false, {}, {}, false, "src\\sub\\a.c", "src/sub/a.c"},
        {"lower case", false, {false, true}, {}, false, "C:\\Src\\A.C", "c:/src/a.c"},
        {"strip 2 counts the empty leading component",
         false,
         {false, false, 2},
         {},
         false,
         "/home/user/src/a.c",
         "user/src/a.c"},
        {"a doubled separator counts once", false, {false, false, 2}, {}, false, "a//b/c.c", "c.c"},
        {"fewer separators than the count", false, {false, false, 9}, {}, false, "/x/y/z.c", "z.c"},
        {"no separator at all", false, {false, false, 1}, {}, false, "z.c", "z.c"},
        {"strip pattern and what precedes it",
         false,
         {},
         {"build/"},
         false,
         "/home/ci/build/src/a.c",
         "src/a.c"},
        {"strip only what precedes the pattern",
         false,
         {},
         {"src"},
         true,
         "/home/ci/build/src/a.c",
         "src/a.c"},
        {"pattern separators match either kind",
         false,
         {},
         {"ci\\build"},
         false,
         "/home/ci/build/src/a.c",
         "src/a.c"},
        {"a star stops at the separator", false, {}, {"/b*/"}, false, "/home/build7/src/a.c", "src/a.c"},
        {"the first pattern in order wins at a position",
         false,
         {},
         {"nomatch", "home"},
         false,
         "/home/u/a.c",
         "u/a.c"},
        {"no pattern matches", false, {}, {"zz"}, false, "/home/u/a.c", "/home/u/a.c"},
        {"strip to the file name", false, {false, false, 0, true}, {}, false, "[dir]file.c;3", "file.c"},
        {"dots folded", false, {}, {}, false, "/a/b/../c/./d.c", "/a/c/d.c"},
    };
    for (const PathCase &c : cases) {
        FileHostProperties props = FILE_GetHostProperties();
        props.separator = '/';
        props.lineEndKind = c.driveLetters ? 1 : 0;
        FILE_SetHostProperties(props);
        SYM_PathSettings() = c.settings;
        SYM_ClearStripPatterns();
        for (const char *p : c.patterns)
            ASSERT_TRUE(SYM_AddStripPattern(p, c.before)) << c.name;
        char out[SYM_CONVERTED_PATH];
        SYM_ConvertSourcePath(out, c.path);
        EXPECT_STREQ(out, c.expect) << c.name;
    }
}

TEST_F(SrcFileTest, StripPatternsAreBoundedAndOfOneKind) {
    ASSERT_TRUE(SYM_AddStripPattern("a", false));
    EXPECT_THROW(SYM_AddStripPattern("b", true), HostErrorUnwind);
    SYM_ClearStripPatterns();
    int added = 0;
    while (SYM_AddStripPattern("p", false))
        ++added;
    EXPECT_EQ(added, SYM_MAX_STRIP_PATTERNS);
    SYM_ClearStripPatterns();
    const std::string long1(3000, 'x'), long2(1500, 'y');
    EXPECT_TRUE(SYM_AddStripPattern(long1.c_str(), false));
    EXPECT_FALSE(SYM_AddStripPattern(long2.c_str(), false)) << "4200 characters together at most";
}

TEST_F(SrcFileTest, AnOverlongPathIsCutNotOverrun) {
    const std::string path = "/" + std::string(3000, 'd') + "/a.c";
    char out[SYM_CONVERTED_PATH + 16];
    std::memset(out, 0x55, sizeof out);
    SYM_ConvertSourcePath(out, path.c_str());
    EXPECT_LE(std::strlen(out), SYM_CONVERTED_PATH - 1);
    EXPECT_EQ(static_cast<unsigned char>(out[SYM_CONVERTED_PATH]), 0x55);
}

// ---- Per-file line tables

struct RowSpec {
    std::uint32_t start, end;
    int line, column;
};
struct TableCase {
    const char *name;
    std::uint32_t options;
    std::vector<RowSpec> rows;
    std::vector<std::string> ranges; // first-last of the kept rows
    std::vector<std::pair<int, int>> columnSpans;
};

TEST_F(SrcFileTest, LineTablesFromRows) {
    const TableCase cases[] = {
        {"a repeated line is dropped",
         0,
         {{0x100, 0x103, 3, 0}, {0x104, 0x107, 3, 0}, {0x108, 0x10B, 7, 0}},
         {"1-3", "4-7"},
         {}},
        {"0x02 keeps the repeated row",
         0x02,
         {{0x100, 0x103, 3, 0}, {0x108, 0x10B, 3, 0}, {0x110, 0x113, 7, 0}},
         {"1-3", "1-3", "4-7"},
         {}},
        {"0x82 drops a repeat that continues the range",
         0x82,
         {{0x100, 0x103, 3, 0}, {0x104, 0x107, 3, 0}, {0x110, 0x113, 3, 0}, {0x120, 0x123, 9, 0}},
         {"1-3", "1-3", "4-9"},
         {}},
        {"other column without column mode", 0, {{0x100, 0x103, 5, 1}, {0x104, 0x107, 5, 9}}, {"1-5"}, {}},
        {"column mode spans",
         0x01,
         {{0x100, 0x103, 5, 1}, {0x104, 0x107, 5, 9}, {0x108, 0x10B, 6, 0}},
         {"1-5", "5-5", "6-6"},
         {{-1, 1}, {2, 9}, {-1, -1}}},
        {"column mode split at every column",
         0x09,
         {{0x100, 0x103, 5, 1}, {0x104, 0x107, 5, 9}},
         {"1-5", "5-5"},
         {{-1, 8}, {9, -1}}},
        {"0x40 keeps the rows as they are",
         0x40,
         {{0x100, 0x103, 3, 0}, {0x104, 0x107, 3, 0}},
         {"3-0", "3-0"},
         {}},
    };
    for (const TableCase &c : cases) {
        QVX_TestResetAll();
        SYM_NewLoadContext(false);
        SymSourceFile *file = File("/src/a.c");
        std::vector<SymLineRecord *> rows;
        for (const RowSpec &r : c.rows)
            rows.push_back(Row(r.start, r.end, r.line, file, r.column));
        Generate(c.options);
        EXPECT_EQ(SYM_PrepareSourceFile(file), 1) << c.name;
        EXPECT_EQ(Ranges(file), c.ranges) << c.name;
        if (!c.columnSpans.empty()) {
            int count = 0;
            SymLineRecord **cells = SYM_FileLineArray(file, &count);
            for (std::size_t i = 0; i < c.columnSpans.size(); ++i) {
                EXPECT_EQ(cells[i]->firstColumn, c.columnSpans[i].first) << c.name << " row " << i;
                EXPECT_EQ(cells[i]->lastColumn, c.columnSpans[i].second) << c.name << " row " << i;
            }
        }
        // Dropped rows leave the line table; a dropped row's range goes to the row before it.
        int kept = 0;
        const SymRecordTable &t = SYM_LineTable();
        for (int i = 0; i < t.count; ++i) {
            auto *l = static_cast<SymLineRecord *>(t.cells[i]);
            EXPECT_EQ(l->sourceFile, file) << c.name;
            ++kept;
        }
        EXPECT_EQ(kept, static_cast<int>(c.ranges.size())) << c.name;
    }
}

TEST_F(SrcFileTest, ADroppedRowsRangeGoesToTheRowBeforeIt) {
    SymSourceFile *file = File("/src/a.c");
    SymLineRecord *first = Row(0x100, 0x103, 3, file);
    Row(0x104, 0x107, 3, file);
    Row(0x108, 0x10B, 7, file);
    Generate();
    SYM_ResolvePendingLineTables();
    EXPECT_EQ(first->end, 0x107u);
    EXPECT_EQ(SYM_LineTable().count, 2);
    const ParAddress a = At(0x105);
    EXPECT_EQ(SYM_FindLineRecordCovering(&a), first);
}

TEST_F(SrcFileTest, LineMarksGroupRowsOfOneLine) {
    SymSourceFile *file = File("/src/a.c");
    Row(0x100, 0x103, 3, file);
    Row(0x200, 0x203, 3, file);
    Row(0x300, 0x303, 3, file);
    Row(0x400, 0x403, 4, file);
    Generate(0x02);
    ASSERT_EQ(SYM_PrepareSourceFile(file), 1);
    int count = 0;
    SymLineRecord **cells = SYM_FileLineArray(file, &count);
    ASSERT_EQ(count, 5) << "four rows and the closing row";
    EXPECT_EQ(SYM_LineCellFlags(&cells[0]), 0x01u) << "a head whose members lie elsewhere";
    EXPECT_EQ(SYM_LineCellFlags(&cells[1]), 0x02u);
    EXPECT_EQ(SYM_LineCellFlags(&cells[2]), 0x04u);
    EXPECT_EQ(SYM_LineCellFlags(&cells[3]), 0x41u);
    EXPECT_EQ(cells[4]->start, 0xFFFFFFFFu);
    EXPECT_EQ(cells[4]->line, 5);
    EXPECT_EQ(cells[5], nullptr);
    bool exists = true;
    SymLineRecord *stray = nullptr;
    SYM_LineCellFlags(&stray, &exists);
    EXPECT_FALSE(exists);
}

int g_callbackRuns = 0;
int CountingCallback(SymSourceFile *) {
    ++g_callbackRuns;
    return 1;
}
int FailingCallback(SymSourceFile *) {
    LOAD_RaiseError("#load_memov");
}

TEST_F(SrcFileTest, TheLineCallbackRunsOnceWhenTheTableIsFirstNeeded) {
    g_callbackRuns = 0;
    SymSourceFile *file = File("/src/a.c");
    file->lineCallback = CountingCallback;
    SymLineRecord *row = Row(0x100, 0x10F, 12, file);
    Generate();
    EXPECT_EQ(g_callbackRuns, 0);
    int count = 0;
    const ParAddress a = At(0x104);
    EXPECT_EQ(SYM_FindLineAtAddress(&a, &count, 0), row);
    EXPECT_EQ(g_callbackRuns, 1);
    EXPECT_EQ(count, 12) << "lines 1-12 of the file belong to the first row";
    EXPECT_EQ(SYM_FindLineAtAddress(&a, &count, 0), row);
    EXPECT_EQ(SYM_RunLineCallback(file), 0);
    EXPECT_EQ(g_callbackRuns, 1);
}

TEST_F(SrcFileTest, ALoaderErrorInTheCallbackLeavesTheFileUnavailable) {
    SymSourceFile *bad = File("/src/bad.c");
    bad->lineCallback = FailingCallback;
    Row(0x100, 0x10F, 12, bad);
    SymSourceFile *good = File("/src/good.c");
    SymLineRecord *row = Row(0x200, 0x20F, 4, good);
    Generate();
    EXPECT_EQ(SYM_PrepareSourceFile(bad), -1);
    EXPECT_EQ(bad->textState, -2);
    EXPECT_EQ(SYM_FileLineArray(bad, nullptr), nullptr);
    EXPECT_EQ(SYM_PrepareSourceFile(bad), 0) << "the callback does not run again";
    int count = 0;
    const ParAddress a = At(0x200);
    EXPECT_EQ(SYM_FindLineAtAddress(&a, &count, 0), row);
}

// ---- The source-text index

class SrcTextTest : public SrcFileTest {
protected:
    // Reads the index file at the record's text offset: the line there.
    static std::string TextAt(const SymLineRecord *r) {
        FileObject *index = SYM_GetSourceTextFile();
        if (!index || r->textOffset < 0)
            return "<none>";
        char buffer[8192];
        FILE_Seek64(index, r->textOffset);
        const std::int64_t n = FILE_ReadUntil(index, buffer, sizeof buffer - 1, '\n');
        return n < 0 ? "<error>" : std::string(buffer, static_cast<std::size_t>(n));
    }
};

TEST_F(SrcTextTest, EveryRecordFindsTheTextOfItsFirstLine) {
    const std::string longLine(5000, 'L');
    const std::string a = WriteFile("a.c", "int a;\r\nint b;\n" + longLine + "\nline4\nline5\nline6\n");
    const std::string b = WriteFile("b.c", "b1\nb2\n");
    SymSourceFile *fa = File(a);
    SymSourceFile *fb = File(b);
    SymLineRecord *r2 = Row(0x100, 0x103, 2, fa);
    SymLineRecord *r4 = Row(0x104, 0x107, 4, fa);
    SymLineRecord *r9 = Row(0x108, 0x10B, 9, fa);
    SymLineRecord *r20 = Row(0x10C, 0x10F, 20, fa); // lines 10-20 lie behind the text
    SymLineRecord *b2 = Row(0x200, 0x203, 2, fb);
    Generate();
    ASSERT_EQ(SYM_PrepareSourceFile(fa), 1);
    ASSERT_EQ(SYM_PrepareSourceFile(fb), 1);
    ASSERT_EQ(SYM_LoadSourceText(fa), 1);
    ASSERT_EQ(SYM_LoadSourceText(fb), 1);
    EXPECT_EQ(TextAt(r2), "int a;") << "the first row stands for lines 1-2";
    EXPECT_EQ(TextAt(r4), longLine.substr(0, 3999)) << "lines 3-4: a long line is cut, the next one intact";
    EXPECT_EQ(TextAt(r9), "line5") << "lines 5-9: the text ends inside the record";
    EXPECT_EQ(r20->textOffset, -1);
    int count = 0;
    SymLineRecord **cells = SYM_FileLineArray(fa, &count);
    EXPECT_EQ(count, 4) << "the closing row behind the text is gone";
    EXPECT_EQ(cells[count], nullptr);
    EXPECT_EQ(TextAt(b2), "b1") << "the second file goes behind the first in the same index";
    EXPECT_EQ(fa->highestLine, 6);
    EXPECT_EQ(fa->textState, reinterpret_cast<std::intptr_t>(SYM_GetSourceTextFile()));

    // The listing reads the same text through the cursor.
    int line = SYM_SetListingLine(fa, 4);
    ASSERT_EQ(line, 4);
    char text[100];
    EXPECT_EQ(SYM_ReadListingText(text, sizeof text), 5);
    EXPECT_STREQ(text, "line4") << "from the record's first line, one line on";
}

TEST_F(SrcTextTest, AMissingFileStaysUnavailableUntilTheSourcePathChanges) {
    SymSourceFile *missing = File((TempDir() / "missing.c").string());
    Row(0x100, 0x103, 1, missing);
    SymSourceFile *bare = File("/src/none.c"); // no line records
    Generate();
    SYM_LoadAllSourceTexts();
    EXPECT_EQ(missing->textState, -2);
    EXPECT_EQ(bare->textState, -3);
    SYM_LoadAllSourceTexts();
    EXPECT_EQ(missing->textState, -2);
    std::ofstream(TempDir() / "missing.c") << "now here\n";
    SYM_RetrySourceTexts();
    EXPECT_EQ(missing->textState, -1);
    SYM_LoadAllSourceTexts();
    EXPECT_GE(missing->textState, 0);
}

TEST_F(SrcTextTest, ReloadReadsTheTextsAgain) {
    const std::string a = WriteFile("a.c", "old1\nold2\n");
    SymSourceFile *fa = File(a);
    SymLineRecord *r = Row(0x100, 0x103, 1, fa);
    Generate();
    ASSERT_EQ(SYM_LoadNextSourceText(0, nullptr), 1);
    EXPECT_EQ(SYM_LoadNextSourceText(1, nullptr), -1);
    EXPECT_EQ(TextAt(r), "old1");
    std::strcpy(fa->workingPath, "/elsewhere/a.c");
    WriteFile("a.c", "new1\n");
    SYM_ReloadSourceTexts();
    EXPECT_EQ(r->textOffset, -1);
    EXPECT_EQ(fa->textState, -1);
    EXPECT_EQ(std::string(fa->workingPath), a) << "the converted path comes back";
    SYM_LoadAllSourceTexts();
    EXPECT_EQ(TextAt(r), "new1");
}

TEST_F(SrcTextTest, APatternSelectsTheFilesToRead) {
    const std::string a = WriteFile("a.c", "a\n");
    const std::string b = WriteFile("b.h", "b\n");
    SymSourceFile *fa = File(a);
    SymSourceFile *fb = File(b);
    Row(0x100, 0x103, 1, fa);
    Row(0x104, 0x107, 1, fa);
    Row(0x108, 0x10B, 1, fb);
    Generate();
    int index = 0;
    while ((index = SYM_LoadNextSourceText(index, "*.h")) >= 0) {
    }
    EXPECT_EQ(fa->textState, -1);
    EXPECT_GE(fb->textState, 0);
}

TEST_F(SrcTextTest, TextEncodings) {
    // EUC-JP "a", HIRAGANA A, "b" becomes the Shift JIS pair 0x82 0xA0.
    const std::string euc = "a\xA4\xA2"
                            "b";
    const std::string a = WriteFile("j.c", euc + "\n");
    SymSourceFile *fa = File(a);
    SymLineRecord *r = Row(0x100, 0x103, 1, fa);
    const std::string u = WriteFile("u.c", "caf\xC3\xA9 \xE2\x82\xAC\n");
    SymSourceFile *fu = File(u);
    SymLineRecord *ru = Row(0x200, 0x203, 1, fu);
    Generate();
    SYM_ResolvePendingLineTables();
    SYM_SetSourceEncoding(1);
    ASSERT_EQ(SYM_LoadSourceText(fa), 1);
    EXPECT_EQ(TextAt(r), "a\x82\xA0"
                         "b");
    SYM_SetSourceEncoding(2);
    ASSERT_EQ(SYM_LoadSourceText(fu), 1);
    EXPECT_EQ(TextAt(ru), "caf\xE9 ?") << "Latin-1 shown, the rest as '?'";
}

// ---- Stickers

TEST_F(SrcFileTest, Stickers) {
    SymSourceFile *file = File("/src/a.c");
    Row(0x100, 0x103, 3, file);
    Row(0x104, 0x107, 8, file);
    Generate();
    SymLineRecord *none = nullptr;
    EXPECT_EQ(SYM_AddSticker(&none, 0, 0, "x", 1, nullptr), nullptr) << "a cell without line marks";
    ASSERT_EQ(SYM_PrepareSourceFile(file), 1);
    int count = 0;
    SymLineRecord **cells = SYM_FileLineArray(file, &count);
    const std::uint32_t address[5] = {0x100, 0, 0, 0, 7};
    SymSticker *s = SYM_AddSticker(&cells[0], 1, 2, "note", 4, address);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->text, "note");
    EXPECT_EQ(s->extra, 7u);
    EXPECT_EQ(s->columns, 0u);
    EXPECT_TRUE(SYM_LineCellFlags(&cells[0]) & 0x20);
    const std::uint32_t first = s->number;
    SYM_MoveSticker(s, &cells[1], 1, 2);
    EXPECT_FALSE(SYM_LineCellFlags(&cells[0]) & 0x20);
    EXPECT_TRUE(SYM_LineCellFlags(&cells[1]) & 0x20);
    EXPECT_EQ(s->cell, &cells[1]);

    // Many stickers: the array grows; the index holds every live one once, same-line ones linked.
    for (int i = 0; i < 600; ++i)
        ASSERT_NE(SYM_AddSticker(&cells[i % 2], static_cast<std::uint32_t>(i), 0, "n", 1, nullptr), nullptr);
    int live = 0;
    SymSticker *const *index = SYM_StickerIndex(&live);
    EXPECT_EQ(live, 601);
    int linked = 0;
    for (int i = 0; i < live; ++i) {
        EXPECT_NE(index[i]->text, nullptr);
        if (index[i]->next) {
            EXPECT_EQ(index[i]->next->cell, index[i]->cell);
            ++linked;
        }
    }
    EXPECT_EQ(linked, live - 2) << "two lines, each a chain";
    EXPECT_GT(index[live - 1]->number, first);
    SYM_RemoveSticker(index[0]);
    SYM_StickerIndex(&live);
    EXPECT_EQ(live, 600);
}

} // namespace
