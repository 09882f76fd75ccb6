#include "host/drivers/tcpserver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/drivertable.h"
#include "remote/tcpsrv.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct StartCall {
    int port = -1, retry = -1, instance = -1;
    bool server = false;
};
StartCall g_call;
int g_startResult = 0;

int RecordingStart(TcpSrvInterface *server, TcpSrvInstanceRecord *record, int portRetry, int instance) {
    g_call = {record->port, portRetry, instance, server != nullptr};
    return g_startResult;
}

class TcpServerDriver : public ::testing::Test {
protected:
    void SetUp() override {
        TCPSRV_ResetDriver();
        TCPSRV_SetStartHook(RecordingStart);
        g_call = {};
        g_startResult = 0;
    }
    void TearDown() override {
        TCPSRV_SetStartHook(nullptr);
        TCPSRV_ResetDriver();
    }
    Bytes Request(HostWord state, int code, const std::string &payload = "") {
        Bytes request(payload.size() + 5), reply(HOST_DRIVER_BLOCK_BYTES);
        HOST_BuildDriverRequest(request.data(), 0, code, payload.c_str(),
                                payload.empty() ? 0 : payload.size() + 1);
        HOST_PutU16(request.data() + 1, static_cast<std::uint16_t>(HOST_GetU16(request.data()) - 1));
        TCPSRV_Driver(request.data() + 1, reply.data(), &state);
        return Bytes(reply.begin() + 2, reply.begin() + 2 + HOST_GetU16(reply.data()));
    }
};

} // namespace

TEST_F(TcpServerDriver, StartsTheServerWithTheConfiguredPort) {
    struct Case {
        const char *line; // null: no configuration
        int port, retry;
    } cases[] = {{nullptr, 10000, 1}, {"PORT=4711", 4711, 0}, {"OTHER=1", 10000, 1}};
    for (const Case &c : cases) {
        TCPSRV_ResetDriver();
        if (c.line) {
            EXPECT_TRUE(Request(2, HDRV_ConfigLine, c.line).empty());
        }
        EXPECT_TRUE(Request(2, HDRV_Init).empty());
        EXPECT_EQ(g_call.port, c.port) << (c.line ? c.line : "none");
        EXPECT_EQ(g_call.retry, c.retry);
        EXPECT_EQ(g_call.instance, 2);
        EXPECT_TRUE(g_call.server);
    }
}

TEST_F(TcpServerDriver, RepliesAndFailures) {
    Bytes info = Request(0, HDRV_Describe);
    ASSERT_EQ(info.size(), 68u);
    EXPECT_EQ(info[0], '6');
    EXPECT_EQ(info[1], 0x10);
    EXPECT_STREQ(reinterpret_cast<const char *>(info.data() + 3), "TCP Server");

    Bytes unknown = Request(0, 7);
    ASSERT_GE(unknown.size(), 2u);
    EXPECT_EQ(HOST_GetU16(unknown.data()), 32);
    EXPECT_STREQ(reinterpret_cast<const char *>(unknown.data() + 2), "syntax error");

    g_startResult = -1;
    Bytes failed = Request(0, HDRV_Init);
    ASSERT_GE(failed.size(), 2u);
    EXPECT_EQ(HOST_GetU16(failed.data()), 32);
    EXPECT_STREQ(reinterpret_cast<const char *>(failed.data() + 2), "initialize TCP server error");

    // Stop frees the instance: its settings are gone.
    Request(0, HDRV_ConfigLine, "PORT=5000");
    int port = 0, retry = 0;
    ASSERT_TRUE(TCPSRV_InstanceSettings(0, &port, &retry));
    EXPECT_EQ(port, 5000);
    Request(0, HDRV_Stop);
    EXPECT_FALSE(TCPSRV_InstanceSettings(0, &port, &retry));
}

TEST_F(TcpServerDriver, InstanceTableOverrunEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Request(5, HDRV_Describe), "");
}
