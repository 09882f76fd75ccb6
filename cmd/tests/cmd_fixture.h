// A command-line context of its own for the framework's tests: device "T::" with a root table
// that the test supplies, and a clean framework and message state around every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "host/messages.h"
#include "testing/testdevice.h"
#include "win/message.h"

// The first record of every test root table: the device qualifier "T::".
#define CBF_TEST_QUALIFIERS                                                                                  \
    {                                                                                                        \
        CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()),        \
            nullptr, nullptr, nullptr                                                                        \
    }

class CmdFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CBF_Reset();
        HOST_MessagesReset();
        WIN_ResetMessages();
    }
    void TearDown() override {
        CBF_Reset();
        WIN_ResetMessages();
    }
    // Makes the device with this root table the current and the main line's context.
    static void UseRoot(CBF_entry *root) { QVX_UseTestRootTable(root); }
    // Runs a typing pass of the main line over the text left of the cursor (the whole text when
    // the cursor is -1), as the editor does for every key.
    static int Type(const std::string &text, int cursor = -1) {
        CBF_EditText() = text;
        CBF_EditCursor() = 3 + (cursor < 0 ? static_cast<int>(text.size()) : cursor);
        CBF_SetMessageMode(0);
        return CBF_RunEditLine();
    }
    static std::string Shown() { return WIN_MessageState().text; }
};
