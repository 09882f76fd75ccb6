// Work buffers: name buffers at their limit, the argument store's kinds, and the character put
// in front of a string.
#include "cmd/par/tests/partest.h"

#include "cmd/par/scanner.h"
#include "cmd/par/workbuf.h"

namespace {

// Runs fn inside a pass so that PAR_Error has a pass to end; returns the error raised.
template <typename Fn> std::string InPass(Fn fn) {
    PAR_BeginPass("x", 0, true);
    try {
        fn();
    } catch (const HostErrorUnwind &e) {
        return e.Id();
    }
    return "";
}

} // namespace

TEST_F(ParTest, NameBufferLimit) {
    std::string part(4000, 'a');
    EXPECT_EQ(InPass([&] {
                  PAR_AppendNameTextA(part.data(), int(part.size()));
                  PAR_AppendNameTextA(part.data(), 95);
              }),
              "");
    EXPECT_EQ(std::strlen(PAR_NameA()), 4095u);
    EXPECT_EQ(InPass([&] {
                  PAR_AppendNameTextB(part.data(), int(part.size()));
                  PAR_AppendNameTextB(part.data(), 96);
              }),
              "@(=)##PAR_267");
}

TEST_F(ParTest, PrependCharacter) {
    struct Case {
        int character;
        const char *string;
        const char *expected;
    } cases[] = {{'a', "bc", "abc"}, {0, "bc", "bc"}};
    for (const Case &c : cases) {
        PAR_SetUnsigned(PAR_PoppedResult(), PAR_OP_ASCII, uint64_t(c.character));
        PAR_SetString(PAR_Result(), c.string, std::strlen(c.string));
        PAR_PrependCharacter(nullptr);
        EXPECT_STREQ(PAR_Result().value.s, c.expected);
        EXPECT_EQ(PAR_Result().length, std::strlen(c.expected) + 1);
    }
    std::string full(4095, 'x');
    PAR_SetUnsigned(PAR_PoppedResult(), PAR_OP_ASCII, 'a');
    PAR_SetString(PAR_Result(), full.data(), full.size());
    EXPECT_EQ(InPass([] { PAR_PrependCharacter(nullptr); }), "@(=)##PAR_266");
}

TEST_F(ParTest, ArgumentStoreRoundTrip) {
    EXPECT_EQ(InPass([] {
                  PAR_SetString(PAR_Result(), "text", 4);
                  uint32_t mark = PAR_ArgumentStoreMark();
                  PAR_StoreArgument();
                  PAR_SetUnsigned(PAR_Result(), PAR_OP_HEX, 7);
                  EXPECT_EQ(PAR_FetchArgument(mark, PAR_OP_STRING), PAR_OP_STRING);
                  EXPECT_STREQ(PAR_Result().value.s, "text");
                  // A stored integer keeps its radix for an integer kind.
                  PAR_SetUnsigned(PAR_Result(), PAR_OP_BINARY, 5);
                  uint32_t second = PAR_ArgumentStoreMark();
                  PAR_StoreArgument();
                  EXPECT_EQ(PAR_FetchArgument(second, PAR_OP_INTEGER), PAR_OP_BINARY);
                  EXPECT_EQ(ParLow64(), 5u);
              }),
              "");
    // Only operand codes 1..13 can be stored.
    EXPECT_EQ(InPass([] {
                  PAR_Result().value.type = PAR_OP_FUNCTION;
                  PAR_StoreArgument();
              }),
              "@(=)##PAR_258");
}
