// The shared fixture of the component-tree tests: every module reset, then the tree started as at
// program start (registry, tables, standard nodes).
#pragma once

#include <gtest/gtest.h>

#include "sr/component.h"
#include "sr/startup.h"
#include "testing/fixture.h"

class SrTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        ASSERT_EQ(SR_InitComponentTree(0), SR_OK);
        root = SR_GetRoot();
        target = SR_GetTargetSystemNode();
    }
    // A plain component of the type under parent.
    static CSRComponent *Make(CSRComponent *parent, std::uint32_t uid, std::uint32_t index,
                              std::int32_t typeId = 3, std::uint32_t flags = 0) {
        SRComponentCreateInfo info;
        info.typeId = typeId;
        info.uid = uid;
        info.index = index;
        info.parent = parent;
        info.flags = flags;
        return new CSRComponent(info);
    }

    CSRComponent *root = nullptr;
    CSRComponent *target = nullptr;
};
