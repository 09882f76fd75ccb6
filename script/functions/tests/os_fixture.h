// A temporary directory that the file layer takes as its current and temporary directory, with
// the OS, tokenizer and directory functions installed behind the EVAL command of EvalFixture.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "host/drivertable.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "script/functions/osfuncs.h"
#include "script/functions/tests/eval_fixture.h"
#include "script/functions/tokenfuncs.h"
#include "win/message.h"

namespace qvx_fct_test {

class OsFixture : public EvalFixture {
protected:
    void SetUp() override {
        HOST_ResetDriverTable();
        WIN_ResetMessages();
        FILE_PathReset();
        FILE_ErrorReset();
        FILE_Init();
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("qvx-fct-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        FILE_SetHostText(FILE_TEXT_CWD, dir_.c_str());
        FILE_SetHostText(FILE_TEXT_TEMP, dir_.c_str());
        EvalFixture::SetUp();
        FCT_OsFuncsResetState();
        FCT_TokenFuncsResetState();
        FCT_InstallOsFunctionTables();
    }
    void TearDown() override {
        FCT_TokenFuncsResetState();
        FCT_OsFuncsResetState();
        EvalFixture::TearDown();
        FILE_ResetOpenFiles();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }
    void Put(const std::string &name, const std::string &bytes) const {
        std::filesystem::create_directories((dir_ / name).parent_path());
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::filesystem::path dir_;
};

struct Case {
    std::string expression;
    std::string value; // as EvalFixture::Value writes it
};

inline void Check(std::initializer_list<Case> cases) {
    for (const Case &c : cases)
        EXPECT_EQ(EvalFixture::Value(c.expression), c.value) << c.expression;
}

} // namespace qvx_fct_test
