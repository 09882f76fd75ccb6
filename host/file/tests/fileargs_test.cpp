#include "host/file/fileargs.h"

#include <functional>

#include "cmd/execute.h"
#include "cmd/tests/cmd_fixture.h"
#include "filefixture.h"

namespace {

std::function<void()> body;
int RunBody(std::intptr_t) {
    body();
    CBF_EndOfArguments();
    return 1;
}

CBF_entry root[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPECOMMAND, "X", "X", "X", 0, RunBody, nullptr, nullptr},
    CBF_TEST_END,
};

constexpr std::uint32_t kScript = 3; // "*.kph"
constexpr int kTextOffset = 5;       // "T::X "

class FileArgs : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        CBF_Reset();
        HOST_MessagesReset();
        FILE_ArgsReset();
        QVX_UseTestRootTable(root);
    }
    void TearDown() override {
        CBF_Reset();
        FileFixture::TearDown();
    }
    // Runs "X <text>"; the result of the scanner, or -1 after an error (then error names it).
    int Run(const std::string &text, std::function<int()> scan) {
        int result = -1;
        body = [&] { result = scan(); };
        ran = false;
        // As typed by the user, so the error position is kept: an offset in "T::X " + text.
        if (CBF_ExecuteTypedLine(("X " + text).c_str()) == 0) {
            error = CBF_GetLastError() ? CBF_GetLastError() : "";
            errorAt = CBF_GetErrorPosition() - kTextOffset;
            return -1;
        }
        ran = true;
        return result;
    }
    std::string error;
    int errorAt = 0;
    bool ran = false;
    char out[FILE_PATH_BUFFER] = {};
};

TEST_F(FileArgs, FileNamesGetTheTypesExtension) {
    struct Case {
        const char *text;
        std::uint32_t flags;
        int result;
        const char *path; // relative to the test directory, or the error identifier
        int errorAt;
    } cases[] = {
        {"run", kScript, 2, "run.kph", 0},
        {"run.", kScript, 2, "run", 0},
        {"run.cmm", kScript, 2, "run.cmm", 0},
        {"run", kScript | CBF_FILE_NO_EXTENSION, 2, "run", 0},
        {"\"my file\"", kScript, 2, "my file.kph", 0},
        {"sub/../a", kScript, 2, "a.kph", 0},
        {"...", kScript, -1, "##cbf_serror", 0},
        {"a//b", kScript, -1, "##file_errsyntax", 2},
        {"ab*.kph", kScript | CBF_FILE_NO_WILDCARDS, -1, "##file_errsyntax", 2},
        {"", kScript, -1, "##cbf_morearg", 0},
        {"", kScript | CBF_FILE_OMIT_QVX, 2, "qvx.kph", 0},
        {"", kScript | CBF_FILE_OMIT_EMPTY, 0, "", 0},
        {"", kScript | CBF_FILE_OMIT_EMPTY3, 3, "", 0},
    };
    for (const Case &c : cases) {
        const int r = Run(c.text, [&] { return CBF_ScanFileName(out, c.flags); });
        EXPECT_EQ(r, c.result) << c.text;
        if (r < 0) {
            EXPECT_EQ(error, c.path) << c.text;
            EXPECT_EQ(errorAt, c.errorAt) << c.text;
        } else {
            EXPECT_EQ(out, c.path[0] ? Path(c.path) : std::string()) << c.text;
        }
    }
    std::string tooLong(509, 'n');
    EXPECT_EQ(Run(tooLong, [&] { return CBF_ScanFileName(out, kScript); }), -1);
    EXPECT_EQ(error, "##cbf_toolongspec");
}

TEST_F(FileArgs, LeftOutNameTakesTheDefault) {
    FILEARG_SetDefaultFileName(kScript, "start.kph");
    bool omitted = false;
    EXPECT_EQ(Run("",
                  [&] {
                      return CBF_ScanFileNameEx(out, kScript | CBF_FILE_OMIT_DEFAULT, nullptr, nullptr,
                                                &omitted);
                  }),
              2);
    EXPECT_TRUE(omitted);
    EXPECT_EQ(out, Path("start.kph"));
}

TEST_F(FileArgs, WildcardsOpenTheBrowserInsteadOfRunning) {
    EXPECT_EQ(Run("*.kph", [&] { return CBF_ScanFileName(out, kScript | CBF_FILE_BROWSE_11); }), -1);
    EXPECT_EQ(FILEARG_LastBrowse().kind, 1);
    EXPECT_EQ(FILEARG_LastBrowse().mode, 11);
    EXPECT_EQ(FILEARG_LastBrowse().text, Path("*.kph"));
    EXPECT_EQ(FILEARG_LastBrowse().offset, kTextOffset);
}

TEST_F(FileArgs, ChangeDirectoryPrefix) {
    struct Restore {
        std::filesystem::path path = std::filesystem::current_path();
        ~Restore() { FILE_ChangeDirectory(path.c_str(), 0); }
    } restore;
    std::filesystem::create_directories(dir_ / "scripts");
    FILEARG_SetChangeDirRequest(1);
    EXPECT_EQ(Run("scripts/go", [&] { return CBF_ScanFileName(out, kScript); }), 2);
    EXPECT_EQ(FILEARG_GetChangeDirRequest(), 2);
    EXPECT_EQ(std::string(FILE_GetCurrentDirectory()), Path("scripts"));
    EXPECT_EQ(std::string(FILE_GetPreviousDirectory()), dir_.string());
}

TEST_F(FileArgs, Directories) {
    std::filesystem::create_directories(dir_ / "d");
    FILE_SetLastUsedDirectory(Path("d").c_str());
    struct Case {
        const char *text;
        int result;
        std::string out;
    } cases[] = {
        {"..", 1, dir_.string() + "/"},
        {".", 1, Path("d") + "/"},
        {"--", 1, "--"},
        {"+", 1, "+"},
        {"", 0, ""},
        {"x", 1, Path("d/x")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.text, [&] { return CBF_ScanDirectoryName(out); }), c.result) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
    EXPECT_EQ(Run("y", [&] { return CBF_ScanDirectoryNameEx(out, "/base"); }), 1);
    EXPECT_STREQ(out, "/base/y");
    EXPECT_EQ(CBF_GetFileScanContext(), -1);
}

TEST_F(FileArgs, FileOrUrl) {
    Put("there.txt", "x");
    struct Case {
        const char *text;
        int result;
        const char *urlOrError; // the URL handed on, the error, or "" for a file
    } cases[] = {
        {"there.txt", 2, ""},
        {"\"https://example.org/x\"", 0, "https://example.org/x"},
        {"\"www.example.org\"", 0, "http://www.example.org"},
        {"\"ftp.example.org\"", 0, "ftp://ftp.example.org"},
        {"\"someone@example.org\"", 0, "mailto:someone@example.org"},
        {"https://example.org/x", -1, "!#URL not embraced in double quotes"},
        {"missing.txt", -1, "#FILE_ERRNFD"},
    };
    for (const Case &c : cases) {
        FILE_ArgsReset();
        const int r = Run(c.text, [&] { return CBF_ScanFileOrUrl(out); });
        EXPECT_EQ(r, c.result) << c.text;
        if (r == 0)
            EXPECT_STREQ(FILEARG_LastBrowse().text, c.urlOrError) << c.text;
        else if (r < 0)
            EXPECT_EQ(error, c.urlOrError) << c.text;
        else
            EXPECT_EQ(out, Path(c.text));
    }
}

} // namespace
