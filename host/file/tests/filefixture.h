// A temporary directory that the file layer takes as its current and temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "host/drivers/filesys.h"
#include "host/drivertable.h"
#include "host/error.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/file/textfile.h"
#include "win/message.h"

class FileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetDriverTable();
        WIN_ResetMessages();
        FILE_PathReset();
        FILE_ErrorReset();
        FILE_Init();
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("qvx-file-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        FILE_SetHostText(FILE_TEXT_CWD, dir_.c_str());
        FILE_SetHostText(FILE_TEXT_TEMP, dir_.c_str());
    }
    void TearDown() override {
        FILE_ResetOpenFiles();
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }
    void Put(const std::string &name, const std::string &bytes) const {
        std::filesystem::create_directories((dir_ / name).parent_path());
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string &name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir_;
};

// Runs the call and returns the identifier it raised, or "" when it returned.
template <typename F> std::string RaisedId(F &&call) {
    try {
        call();
    } catch (const HostErrorUnwind &e) {
        return e.Id();
    }
    return "";
}
