#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backends/gdb/diagsink.h"
#include "testing/fixture.h"

namespace {

using namespace TCPPLUG;

std::vector<std::pair<int, std::string>> &Delivered() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
}

class DiagSinkTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        Delivered().clear();
        DiagOutputSeam() = {[](const char *t) {
                                Delivered().push_back({0, t});
                            },
                            [](const char *t) {
                                Delivered().push_back({1, t});
                            },
                            [](const char *t) {
                                Delivered().push_back({2, t});
                            }};
    }
    void TearDown() override {
        DiagOutputSeam() = {};
        QvxTest::TearDown();
    }
};

TEST_F(DiagSinkTest, AreaSinkMarksWarningsAndErrors) {
    CDiagFunctionsArea sink;
    sink.SetPrefix("P ");
    DiagWarning(&sink, "%s", "x");
    DiagError(&sink, "code %d", 7);
    DiagInfo(&sink, "plain");
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "!!P x"}, {2, "!!P code 7"}, {0, "P plain"}};
    EXPECT_EQ(Delivered(), expected);
}

TEST_F(DiagSinkTest, MultiThreadSinkQueuesUntilFlushed) {
    CDiagFunctionsAreaMultiThread sink;
    std::thread first([&] { DiagError(&sink, "one"); });
    first.join();
    std::thread second([&] { DiagError(&sink, "two"); });
    second.join();
    DiagInfo(&sink, "three");
    EXPECT_TRUE(Delivered().empty()); // nothing reaches the outputs from the printing threads
    EXPECT_TRUE(sink.Pending());
    sink.Flush();
    const std::vector<std::pair<int, std::string>> expected = {{2, "!!one"}, {2, "!!two"}, {0, "three"}};
    EXPECT_EQ(Delivered(), expected);
    EXPECT_FALSE(sink.Pending());
    sink.Flush();
    EXPECT_EQ(Delivered().size(), 3u);
}

TEST_F(DiagSinkTest, ProxyForwardsWithTheClientPrefix) {
    CDiagFunctions *server = nullptr;
    CDiagFunctionsProxy proxy(&server);
    DiagError(&proxy, "dropped"); // no server sink: dropped without failing
    CDiagFunctionsArea area;
    server = &area;
    DiagWarning(&proxy, "as is %d", 1);
    proxy.SetPrefix("Client at Port 20000: ");
    DiagWarning(&proxy, "late");
    const std::vector<std::pair<int, std::string>> expected = {{1, "!!as is 1"},
                                                               {1, "!!Client at Port 20000: late"}};
    EXPECT_EQ(Delivered(), expected);
}

TEST_F(DiagSinkTest, StartupSinkCollectsLines) {
    char buffer[64] = "";
    CDiagFunctionsQVXStartup sink(buffer, sizeof buffer);
    DiagError(&sink, "a");
    DiagWarning(&sink, "b");
    EXPECT_STREQ(buffer, " ERROR: a\n WARNING: b");
    DiagInfo(&sink, "%s", std::string(100, 'z').c_str()); // cut at the buffer's capacity
    EXPECT_EQ(std::string(buffer).size(), sizeof buffer - 1);
    EXPECT_TRUE(Delivered().empty());
}

} // namespace
