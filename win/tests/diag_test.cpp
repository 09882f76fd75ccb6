#include "win/diag.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> g_calls;

template <int N> int Recorder(int code, int, int, std::int64_t) {
    g_calls.push_back(std::to_string(N) + ":" + std::to_string(code));
    return code;
}

int SelfRemover(int code, int, int, std::int64_t) {
    g_calls.push_back("remover");
    HOST_UnregisterDiagHandler(SelfRemover);
    HOST_UnregisterDiagHandler(Recorder<2>);
    return code;
}

struct DiagTableTest : ::testing::Test {
    void SetUp() override {
        HOST_ResetDiagHandlers();
        g_calls.clear();
    }
    void TearDown() override { HOST_ResetDiagHandlers(); }
};

TEST_F(DiagTableTest, HandlersAreCalledOnceEachInTableOrder) {
    EXPECT_EQ(HOST_RegisterDiagHandler(Recorder<1>), 0);
    EXPECT_EQ(HOST_RegisterDiagHandler(Recorder<2>), 1);
    EXPECT_EQ(HOST_RegisterDiagHandler(Recorder<1>), 0); // no duplicate
    HOST_CallDiagHandlers(0x10, 1, 0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1:16", "2:16"}));
}

TEST_F(DiagTableTest, FreedSlotIsReusedAndAFullTableRefuses) {
    HOST_RegisterDiagHandler(Recorder<1>);
    HOST_RegisterDiagHandler(Recorder<2>);
    HOST_RegisterDiagHandler(Recorder<3>);
    EXPECT_EQ(HOST_UnregisterDiagHandler(Recorder<2>), 0);
    EXPECT_EQ(HOST_UnregisterDiagHandler(Recorder<2>), -1);
    EXPECT_EQ(HOST_RegisterDiagHandler(Recorder<4>), 1);
    HOST_CallDiagHandlers(1, 0, 0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1:1", "4:1", "3:1"}));

    HOST_ResetDiagHandlers();
    // Distinct handlers: the table holds 100.
    auto fill = []<int... I>(std::integer_sequence<int, I...>) {
        return ((HOST_RegisterDiagHandler(Recorder<I + 10>) >= 0) + ...);
    };
    EXPECT_EQ(fill(std::make_integer_sequence<int, HOST_DIAG_HANDLER_MAX>{}), HOST_DIAG_HANDLER_MAX);
    EXPECT_EQ(HOST_RegisterDiagHandler(Recorder<1>), -1);
    EXPECT_EQ(HOST_RegisterDiagHandler(Recorder<10>), 0); // already present: still found
    EXPECT_EQ(HOST_RegisterDiagHandler(nullptr), -1);
}

TEST_F(DiagTableTest, HandlerMayUnregisterDuringTheCall) {
    HOST_RegisterDiagHandler(Recorder<1>);
    HOST_RegisterDiagHandler(SelfRemover);
    HOST_RegisterDiagHandler(Recorder<2>);
    HOST_CallDiagHandlers(5, 0, 0, 0);
    HOST_CallDiagHandlers(6, 0, 0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1:5", "remover", "1:6"}));
}

} // namespace
