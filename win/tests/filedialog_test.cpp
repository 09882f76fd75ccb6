// The chooser requests as the screen driver receives them: each block is read back field by field
// here (kind, filter pairs, default filter, directory), against a real directory tree that the file
// layer takes as its current directory.
#include "win/displaylist.h"
#include "win/filedialog.h"

#include "cmd/filetypes.h"
#include "host/drivertable.h"
#include "host/file/fileerror.h"
#include "host/file/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> g_blocks;
Bytes g_buffer(1 << 16);
std::uint8_t *Open() {
    return g_buffer.data();
}
void Send(std::size_t length) {
    g_blocks.emplace_back(g_buffer.begin() + 2, g_buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}
void Release() {}

// Reads a request block the way a driver does.
struct Reader {
    const Bytes &b;
    std::size_t at = 0;
    int Byte() { return at < b.size() ? b[at++] : -1; }
    std::string Text() {
        std::string s;
        while (at < b.size() && b[at] != 0)
            s += static_cast<char>(b[at++]);
        EXPECT_LT(at, b.size()) << "text not terminated";
        ++at;
        return s;
    }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }
    bool AtEnd() const { return at == b.size(); }
};

struct FileRequest {
    int kind = 0, pairs = 0, defaultFilter = -1;
    std::string title, directory;
    std::vector<std::pair<std::string, std::string>> filters;
};
FileRequest ReadFileRequest(const Bytes &b) {
    Reader r{b};
    EXPECT_EQ(r.Byte(), 0x00);
    EXPECT_EQ(r.Byte(), '#');
    EXPECT_EQ(r.Byte(), 0x16);
    FileRequest f;
    f.kind = r.Byte();
    f.pairs = r.Byte();
    f.defaultFilter = r.Byte();
    f.title = r.Text();
    f.directory = r.Text();
    for (int i = 0; i < f.pairs; ++i) {
        std::string name = r.Text();
        f.filters.emplace_back(name, r.Text());
    }
    EXPECT_TRUE(r.AtEnd()) << "bytes behind the last filter pair";
    return f;
}

class Choosers : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetDriverTable();
        FILE_PathReset();
        FILE_ErrorReset();
        FILE_Init();
        FILE_SetHostProperties({'/', false, 0, 24});
        CBF_ResetFileTypes();
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("qvx-chooser-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_ / "sub");
        std::ofstream(dir_ / "plain.txt") << "x";
        FILE_SetHostText(FILE_TEXT_CWD, dir_.c_str());
        static const WinDisplayBlockIo io{Open, Send, Release, (1 << 16) - 2, 1024};
        WIN_SetDisplayBlockIo(&io);
        WIN_ResetDisplayList();
        g_blocks.clear();
    }
    void TearDown() override {
        WIN_ResetDisplayList();
        WIN_SetDisplayBlockIo(nullptr);
        CBF_ResetFileTypes();
        FILE_PathReset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Dir(const std::string &name = "") const {
        return name.empty() ? dir_.string() : (dir_ / name).string();
    }
    FileRequest Ask(const std::string &path, int type, int kind = WIN_CHOOSER_OPEN) {
        g_blocks.clear();
        EXPECT_TRUE(WIN_FileDialog(path.c_str(), type, "Open File", kind));
        EXPECT_EQ(g_blocks.size(), 1u);
        return g_blocks.empty() ? FileRequest{} : ReadFileRequest(g_blocks.back());
    }
    std::filesystem::path dir_;
};

TEST_F(Choosers, FileRequestCarriesDirectoryAndFourFilterPairs) {
    // Runs of '*' collapse; the type's extension and patterns fill the second and third pair.
    const FileRequest f = Ask(Dir("sub") + "/**.kph;*.txt", 3, WIN_CHOOSER_OPEN_VARIANT);
    EXPECT_EQ(f.kind, 11);
    EXPECT_EQ(f.pairs, 4);
    EXPECT_EQ(f.defaultFilter, 1);
    EXPECT_EQ(f.title, "Open File");
    EXPECT_EQ(f.directory, Dir("sub"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Current", "*.kph;*.txt"},
        {"Extension", "*.kph"},
        {"KELPHORN script", "*.kph"},
        {"All Files", "*.*"},
    };
    EXPECT_EQ(f.filters, expected);
}

TEST_F(Choosers, DefaultFilterIsTheListThatEqualsThePathsPatterns) {
    struct Case {
        std::string name; // behind the directory
        int type;
        bool ignoreCase;
        int defaultFilter;
        std::string current;
    };
    const Case cases[] = {
        {"*.kph", 3, false, 2, "*.kph"},
        {"*.kph;*.kph", 3, false, 2, "*.kph"},          // duplicates dropped before comparing
        {"*.KPH", 3, true, 2, "*.KPH"},                 // the host's names ignore case
        {"*.KPH", 3, false, 1, "*.KPH"},                // they do not
        {"*.ort;*.orti", 26, false, 2, "*.ort;*.orti"}, // sets: order does not count
        {"*/demo/*/kernel/*.qvx", 24, false, 3, "*/demo/*/kernel/*.qvx"},
        {"*.c;*.h;*.s;*.x;*.y", 38, false, 1, "*.c;*.h;*.s;*.x"}, // at most four patterns
        {"", 3, false, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FILE_SetHostProperties({'/', c.ignoreCase, 0, 24});
        const FileRequest f = Ask(c.name.empty() ? Dir() : Dir() + "/" + c.name, c.type);
        EXPECT_EQ(f.defaultFilter, c.defaultFilter);
        ASSERT_EQ(f.filters.size(), 4u);
        EXPECT_EQ(f.filters[0].second, c.current);
        EXPECT_EQ(f.directory, Dir());
    }
    // A type without patterns has no name: its pair is "Default" with an empty list.
    const FileRequest none = Ask(Dir() + "/*", 0);
    EXPECT_EQ(none.filters[2], (std::pair<std::string, std::string>{"Default", ""}));
    EXPECT_EQ(none.filters[1].second, "");
}

TEST_F(Choosers, DirectoryIsCutAtTheWildcardAndReplacedWhenItIsNoDirectory) {
    struct Case {
        std::string path;
        std::string directory;
        std::string current;
    };
    const Case cases[] = {
        {Dir("sub") + "/*.c", Dir("sub"), "*.c"},
        {Dir() + "/su*/x.c", Dir(), "su*/x.c"}, // cut back from the first wildcard
        {"sub/*.c", Dir("sub"), "*.c"},         // relative: expanded
        {Dir("missing") + "/*.c", Dir(), "*.c"},
        {Dir("plain.txt") + "/*.c", Dir(), "*.c"},
        {Dir("sub") + "/new.txt", Dir("sub"), "new.txt"}, // a file name keeps its directory
        {Dir("sub"), Dir("sub"), ""},
        {"/*.c", "/", "*.c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const FileRequest f = Ask(c.path, 0, WIN_CHOOSER_SAVE);
        EXPECT_EQ(f.kind, 2);
        EXPECT_EQ(f.directory, c.directory);
        ASSERT_EQ(f.filters.size(), 4u);
        EXPECT_EQ(f.filters[0].second, c.current);
    }
}

TEST_F(Choosers, DirectoryAndSaveRequests) {
    struct Case {
        std::string path;
        std::string directory;
    };
    const Case cases[] = {
        {Dir("sub"), Dir("sub")},
        {Dir("sub") + "/*", Dir("sub")},
        {Dir("sub") + "/x*/y", Dir("sub")},
        {Dir("missing"), Dir()},
        {Dir("plain.txt"), Dir()}, // a file is no directory
        {"sub", Dir("sub")},
        {"", Dir()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        g_blocks.clear();
        WIN_DirectoryDialog(c.path.c_str(), "Pick");
        ASSERT_EQ(g_blocks.size(), 1u);
        Reader r{g_blocks[0]};
        EXPECT_EQ(r.Byte(), 0x00);
        EXPECT_EQ(r.Byte(), '#');
        EXPECT_EQ(r.Byte(), 0x16);
        EXPECT_EQ(r.Byte(), 8);
        EXPECT_EQ(r.Text(), "Pick");
        EXPECT_EQ(r.Text(), c.directory);
        EXPECT_TRUE(r.AtEnd());
    }

    static int saved = -1;
    g_blocks.clear();
    WIN_SaveDialog((Dir("missing") + "/out*.bin").c_str(), "Save", 0x12345678u, [](int v) { saved = v; });
    WIN_SaveDialog("sub/out.bin", "Save", 7, [](int v) { saved = v; });
    ASSERT_EQ(g_blocks.size(), 2u);
    struct Expected {
        std::string path;
        int wildcard;
        std::uint32_t value;
    };
    const Expected expected[] = {{Dir() + "/out*.bin", 1, 0x12345678u}, {Dir("sub") + "/out.bin", 0, 7}};
    for (std::size_t i = 0; i < 2; ++i) {
        Reader r{g_blocks[i]};
        r.Byte();
        r.Byte();
        EXPECT_EQ(r.Byte(), 0x16);
        EXPECT_EQ(r.Byte(), 10);
        EXPECT_EQ(r.Text(), expected[i].path);
        EXPECT_EQ(r.Text(), "Save");
        EXPECT_EQ(r.Byte(), expected[i].wildcard);
        EXPECT_EQ(r.U32(), expected[i].value);
        EXPECT_TRUE(r.AtEnd());
    }
    // The driver's answer to the save comes as a value, like a message box's.
    WIN_AnswerMessageBox(1);
    EXPECT_EQ(saved, 1);
}

TEST_F(Choosers, OtherKindsSendNothingAndAnswersReachTheLastChooser) {
    for (int kind : {0, 3, 8, 10, 12, 17, 19})
        EXPECT_FALSE(WIN_FileDialog("*.c", 0, "t", kind)) << kind;
    EXPECT_TRUE(g_blocks.empty());

    static std::vector<std::string> names;
    names.clear();
    EXPECT_FALSE(WIN_AnswerFileDialog("nobody waits"));
    ASSERT_TRUE(WIN_FileDialog("*.c", 0, "t", WIN_CHOOSER_BROWSE, [](const char *n) { names.push_back(n); }));
    EXPECT_TRUE(WIN_AnswerFileDialog("/tmp/a.c"));
    EXPECT_FALSE(WIN_AnswerFileDialog("/tmp/late.c")) << "one answer per request";
    WIN_DirectoryDialog("", "t", [](const char *n) { names.push_back("dir:" + std::string(n)); });
    EXPECT_TRUE(WIN_AnswerFileDialog(""));
    EXPECT_EQ(names, (std::vector<std::string>{"/tmp/a.c", "dir:"}));
}

TEST(FilterTexts, DuplicatesAndSetsFollowTheHostsCaseRule) {
    FILE_SetHostProperties({'/', true, 0, 24});
    WinFilterList list = {"*.c", "*.C", "*.h", "*.c"};
    WIN_RemoveDuplicates(list, WIN_CompareFilterTexts);
    EXPECT_EQ(list, (WinFilterList{"*.c", "*.h"}));
    EXPECT_TRUE(WIN_SameSets({"*.H", "*.c"}, {"*.c", "*.h"}, WIN_CompareFilterTexts));
    FILE_SetHostProperties({'/', false, 0, 24});
    list = {"*.c", "*.C", "*.c"};
    WIN_RemoveDuplicates(list, WIN_CompareFilterTexts);
    EXPECT_EQ(list, (WinFilterList{"*.c", "*.C"}));
    EXPECT_FALSE(WIN_SameSets({"*.H", "*.c"}, {"*.c", "*.h"}, WIN_CompareFilterTexts));
    EXPECT_FALSE(WIN_SameSets({"*.c"}, {"*.c", "*.h"}, WIN_CompareFilterTexts));
    EXPECT_TRUE(WIN_SameSets({}, {}, WIN_CompareFilterTexts));
    FILE_PathReset();
}

} // namespace
