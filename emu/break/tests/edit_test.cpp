// Editing breakpoints: delete and enable by range against a reference model, the cases the list
// must split, temporaries and suspension, the CPU access rules, and edits of a running core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "emu/break/commit.h"
#include "emu/break/edit.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/message.h"
#include "emu/targetstatus.h"
#include "testing/fixture.h"

namespace {

ParAddress At(std::uint32_t offset) {
    return ParAddress{offset, PAR_ACC_GENERIC, 0};
}

void Set(std::uint32_t from, std::uint32_t to, std::uint32_t types, std::uint32_t options = 0,
         std::uint32_t actions = BREAK_ACT_STOP) {
    const ParAddress a = At(from), b = At(to);
    BREAK_Set(a, from == to ? nullptr : &b, 0, types, options, actions, nullptr, nullptr, nullptr, nullptr,
              nullptr, 0, 0, 0, 0, 0);
}

void Delete(std::uint32_t from, std::uint32_t to, std::uint32_t types) {
    const ParAddress a = At(from), b = At(to);
    BREAK_DeleteRange(&a, &b, 0, types, 0, 0xFFFFFFFFu);
}

void Enable(std::uint32_t from, std::uint32_t to, std::uint32_t types, bool disable) {
    const ParAddress b = At(to);
    BREAK_EnableRange(At(from), &b, 0, types, 0, 0, 0, disable);
}

// One breakpoint as the reference model and the comparison see it.
struct Bp {
    std::uint32_t lo, hi, types;
    bool disabled;
    auto Key() const { return std::tie(lo, hi, types, disabled); }
    bool operator<(const Bp &o) const { return Key() < o.Key(); }
    bool operator==(const Bp &o) const { return Key() == o.Key(); }
};

std::string Text(const std::vector<Bp> &bps) {
    std::ostringstream out;
    for (const Bp &b : bps) {
        out << std::hex << b.lo << "--" << b.hi << " t" << b.types << (b.disabled ? " dis" : "") << "; ";
    }
    return out.str();
}

std::vector<Bp> Listed() {
    std::vector<Bp> out;
    for (const BreakpointRecord *r : BREAK_List().committed) {
        out.push_back({static_cast<std::uint32_t>(r->start.address),
                       static_cast<std::uint32_t>(r->end.address), r->typeMask,
                       (r->options & BREAK_OPT_DISABLED) != 0});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The semantics of the edits on plain ranges, for comparison with the list.
struct Model {
    std::vector<Bp> bps;

    static bool Overlaps(const Bp &b, std::uint32_t lo, std::uint32_t hi) { return b.lo <= hi && b.hi >= lo; }
    bool Conflicts(std::uint32_t lo, std::uint32_t hi, std::uint32_t types) const {
        return std::any_of(bps.begin(), bps.end(),
                           [&](const Bp &b) { return (b.types & types) != 0 && Overlaps(b, lo, hi); });
    }
    void Delete(std::uint32_t lo, std::uint32_t hi, std::uint32_t types) {
        std::vector<Bp> out;
        for (Bp b : bps) {
            if ((b.types & types) == 0 || !Overlaps(b, lo, hi)) {
                out.push_back(b);
                continue;
            }
            if (b.lo < lo) {
                out.push_back({b.lo, lo - 1, b.types, b.disabled});
            }
            if (b.hi > hi) {
                out.push_back({hi + 1, b.hi, b.types, b.disabled});
            }
            b.lo = std::max(b.lo, lo);
            b.hi = std::min(b.hi, hi);
            b.types &= ~types;
            if (b.types != 0) {
                out.push_back(b);
            }
        }
        bps = out;
    }
    void Enable(std::uint32_t lo, std::uint32_t hi, std::uint32_t types, bool disable) {
        for (Bp &b : bps) {
            if ((b.types & types) != 0 && Overlaps(b, lo, hi)) {
                b.disabled = disable;
            }
        }
    }
    std::vector<Bp> Sorted() const {
        std::vector<Bp> out = bps;
        std::sort(out.begin(), out.end());
        return out;
    }
};

class BreakEditTest : public QvxClockTest {
protected:
    void SetRunning(bool running) { EMU_CurrentCoreState().xrunning = running ? 1 : 0; }
    // The waits for a stop see time pass with every poll instead of sleeping.
    static void ClockRunsWithPolls() {
        EmuWaitServices wait = EMU_WaitServices();
        wait.pollDisplay = [] { AdvanceMs(10); };
        EMU_SetWaitServices(wait);
    }
};

// Random sequences of set, delete by range, enable and disable by range, and delete or disable of
// one record. Breakpoints that share a type never overlap in these sequences, so no two records
// ever become equal and the commit's merge of duplicates does not enter the comparison.
TEST_F(BreakEditTest, RandomEditsAgreeWithTheReferenceModel) {
    constexpr std::uint32_t BASE = 0x4000, SPAN = 64;
    const std::uint32_t setTypes[] = {BREAK_TYPE_PROGRAM, BREAK_TYPE_READ, BREAK_TYPE_WRITE,
                                      BREAK_TYPE_READ | BREAK_TYPE_WRITE};
    const std::uint32_t editTypes[] = {BREAK_TYPE_PROGRAM, BREAK_TYPE_READ, BREAK_TYPE_WRITE,
                                       BREAK_TYPE_READ | BREAK_TYPE_WRITE, 0x19};
    std::mt19937 random(20261217);
    const auto below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    for (int sequence = 0; sequence < 20; ++sequence) {
        QVX_TestResetAll();
        Model model;
        for (int step = 0; step < 60; ++step) {
            const std::uint32_t lo = BASE + below(SPAN);
            const std::uint32_t hi = std::min(BASE + SPAN - 1, lo + below(16));
            const int kind = static_cast<int>(below(6));
            std::string what;
            if (kind <= 1) {
                const std::uint32_t types = setTypes[below(4)];
                if (model.Conflicts(lo, hi, types)) {
                    continue;
                }
                Set(lo, hi, types);
                model.bps.push_back({lo, hi, types, false});
                what = "set";
            } else if (kind == 2) {
                const std::uint32_t types = editTypes[below(5)];
                Delete(lo, hi, types);
                model.Delete(lo, hi, types);
                what = "delete";
            } else if (kind == 3 || kind == 4) {
                const std::uint32_t types = editTypes[below(5)];
                Enable(lo, hi, types, kind == 3);
                model.Enable(lo, hi, types, kind == 3);
                what = kind == 3 ? "disable" : "enable";
            } else {
                if (BREAK_List().committed.empty()) {
                    continue;
                }
                BreakpointRecord &r = *BREAK_List().committed[below(BREAK_List().committed.size())];
                const Bp picked{static_cast<std::uint32_t>(r.start.address),
                                static_cast<std::uint32_t>(r.end.address), r.typeMask,
                                (r.options & BREAK_OPT_DISABLED) != 0};
                auto it = std::find(model.bps.begin(), model.bps.end(), picked);
                ASSERT_NE(it, model.bps.end()) << Text(model.Sorted());
                if (below(2) == 0) {
                    BREAK_DeleteEntry(r);
                    model.bps.erase(it);
                    what = "delete one";
                } else {
                    BREAK_SetEntryEnabled(r, picked.disabled);
                    it->disabled = !picked.disabled;
                    what = "toggle one";
                }
            }
            ASSERT_EQ(Listed(), model.Sorted()) << "sequence " << sequence << " step " << step << ": " << what
                                                << std::hex << " 0x" << lo << "--0x" << hi;
        }
    }
}

TEST_F(BreakEditTest, DeleteByRangeSplitsWhatSticksOut) {
    const std::uint32_t P = BREAK_TYPE_PROGRAM, R = BREAK_TYPE_READ, W = BREAK_TYPE_WRITE;
    const struct {
        const char *name;
        std::vector<Bp> before;
        std::uint32_t lo, hi, types;
        std::vector<Bp> after;
    } cases[] = {
        {"middle of a range",
         {{0x1000, 0x1FFF, P, false}},
         0x1400,
         0x14FF,
         P,
         {{0x1000, 0x13FF, P, false}, {0x1500, 0x1FFF, P, false}}},
        {"one type of two",
         {{0x1000, 0x10FF, R | W, false}},
         0x1000,
         0x10FF,
         R,
         {{0x1000, 0x10FF, W, false}}},
        {"one type in the middle",
         {{0x1000, 0x10FF, R | W, false}},
         0x1010,
         0x101F,
         R,
         {{0x1000, 0x100F, R | W, false}, {0x1010, 0x101F, W, false}, {0x1020, 0x10FF, R | W, false}}},
        {"overlapping the end",
         {{0x1000, 0x10FF, P, false}},
         0x10FF,
         0x2000,
         P,
         {{0x1000, 0x10FE, P, false}}},
        {"overlapping the start",
         {{0x1000, 0x10FF, P, false}},
         0x0F00,
         0x1000,
         P,
         {{0x1001, 0x10FF, P, false}}},
        {"other type untouched",
         {{0x1000, 0x10FF, W, false}},
         0x1000,
         0x10FF,
         P,
         {{0x1000, 0x10FF, W, false}}},
        {"disabled pieces stay disabled",
         {{0x1000, 0x10FF, P, true}},
         0x1080,
         0x1080,
         P,
         {{0x1000, 0x107F, P, true}, {0x1081, 0x10FF, P, true}}},
        {"top of the space",
         {{0xFFFFFF00u, 0xFFFFFFFFu, P, false}},
         0xFFFFFFF0u,
         0xFFFFFFFFu,
         P,
         {{0xFFFFFF00u, 0xFFFFFFEFu, P, false}}},
        {"bottom of the space", {{0x0, 0xFF, P, false}}, 0x0, 0x0F, P, {{0x10, 0xFF, P, false}}},
        {"only bit 31 left counts as empty",
         {{0x1000, 0x1000, P | 0x80000000u, false}},
         0x1000,
         0x1000,
         P,
         {}},
    };
    for (const auto &c : cases) {
        QVX_TestResetAll();
        for (const Bp &b : c.before) {
            Set(b.lo, b.hi, b.types, b.disabled ? std::uint32_t{BREAK_OPT_DISABLED} : 0u);
        }
        Delete(c.lo, c.hi, c.types);
        std::vector<Bp> want = c.after;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Listed(), want) << c.name << ": " << Text(Listed());
        for (const BreakpointRecord *r : BREAK_List().committed) {
            EXPECT_EQ(r->start.address >> 32, 0u) << c.name;
            EXPECT_EQ(r->end.address >> 32, 0u) << c.name;
        }
    }
}

TEST_F(BreakEditTest, DeleteEverywhereAndByImplementationOrAction) {
    Set(0x1000, 0x1000, BREAK_TYPE_PROGRAM);
    Set(0x2000, 0x2000, BREAK_TYPE_PROGRAM, BREAK_OPT_ONCHIP);
    Set(0x3000, 0x3000, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_SPOT);
    Set(0x4000, 0x4000, BREAK_TYPE_WRITE);

    BREAK_DeleteRange(nullptr, nullptr, 0, BREAK_TYPE_PROGRAM, BREAK_OPT_ONCHIP, 0xFFFFFFFFu);
    EXPECT_EQ(Listed().size(), 3u);
    BREAK_DeleteRange(nullptr, nullptr, 0, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_SPOT);
    EXPECT_EQ(Listed(), (std::vector<Bp>{{0x1000, 0x1000, BREAK_TYPE_PROGRAM, false},
                                         {0x4000, 0x4000, BREAK_TYPE_WRITE, false}}));
    BREAK_DeleteRange(nullptr, nullptr, 0, BREAK_TYPE_PROGRAM, 0, 0xFFFFFFFFu);
    EXPECT_EQ(Listed(), (std::vector<Bp>{{0x4000, 0x4000, BREAK_TYPE_WRITE, false}}));
}

TEST_F(BreakEditTest, EnableAndDisableChangeOnlyWhatIsNotAlreadySo) {
    Set(0x1000, 0x1000, BREAK_TYPE_PROGRAM);
    BreakpointRecord &r = *BREAK_List().committed[0];
    const std::uint32_t options = r.options;
    Enable(0x1000, 0x1000, BREAK_TYPE_PROGRAM, false);
    EXPECT_EQ(r.options, options);
    BREAK_SetEntryEnabled(r, true);
    EXPECT_EQ(r.options, options);

    BREAK_SetEntryEnabled(r, false);
    EXPECT_EQ(r.options, options | BREAK_OPT_DISABLED);
    Enable(0x1000, 0x1000, BREAK_TYPE_PROGRAM, true);
    EXPECT_EQ(r.options, options | BREAK_OPT_DISABLED);
    BREAK_SetEntryEnabled(r, true);
    EXPECT_EQ(r.options, options);
}

TEST_F(BreakEditTest, EnableByCoreTouchesOnlyThatCoresBreakpoints) {
    const ParAddress a = At(0x1000);
    for (std::int32_t core : {0, 1}) {
        BREAK_Set(a, nullptr, 0, BREAK_TYPE_PROGRAM, BREAK_OPT_CORE, BREAK_ACT_STOP, nullptr, nullptr,
                  nullptr, nullptr, nullptr, 0, 0, 0, core, 0);
    }
    BREAK_EnableRange(a, nullptr, 0, BREAK_TYPE_PROGRAM, BREAK_OPT_CORE, 0, 1, true);
    for (const BreakpointRecord *r : BREAK_List().committed) {
        EXPECT_EQ((r->options & BREAK_OPT_DISABLED) != 0, r->core == 1) << r->core;
    }
}

TEST_F(BreakEditTest, SuspensionAndTemporaries) {
    Set(0x1000, 0x1000, BREAK_TYPE_PROGRAM);
    Set(0x1004, 0x1004, BREAK_TYPE_PROGRAM, BREAK_OPT_DISABLED);
    Set(0x1008, 0x1008, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_SPOT);
    EXPECT_FALSE(BREAK_TemporariesExist());

    BREAK_SuspendSpots();
    EXPECT_TRUE(BREAK_TemporariesExist());
    std::vector<std::uint32_t> suspended;
    for (const BreakpointRecord *r : BREAK_List().committed) {
        if (r->options & BREAK_OPT_SUSPENDED) {
            suspended.push_back(static_cast<std::uint32_t>(r->start.address));
        }
    }
    EXPECT_EQ(suspended, std::vector<std::uint32_t>{0x1008});

    // Every suspended breakpoint comes back, even though no temporary one existed; the disabled
    // one was never suspended.
    BREAK_SuspendAll();
    BREAK_DeleteTemporary();
    EXPECT_FALSE(BREAK_TemporariesExist());
    for (const BreakpointRecord *r : BREAK_List().committed) {
        EXPECT_EQ(r->options & BREAK_OPT_SUSPENDED, 0u) << std::hex << r->start.address;
    }
    EXPECT_EQ(Listed().size(), 3u);

    // A temporary is deleted, a suspended temporary survives and keeps the flag set.
    Set(0x2000, 0x2000, BREAK_TYPE_PROGRAM, BREAK_OPT_TEMPORARY);
    EXPECT_TRUE(BREAK_TemporariesExist());
    BREAK_DeleteTemporary();
    EXPECT_EQ(Listed().size(), 3u);
    Set(0x2000, 0x2000, BREAK_TYPE_PROGRAM, BREAK_OPT_TEMPORARY);
    BREAK_SuspendAll();
    BREAK_DeleteTemporary();
    EXPECT_EQ(Listed().size(), 4u);
    EXPECT_TRUE(BREAK_TemporariesExist());
    BREAK_DeleteTemporary();
    EXPECT_EQ(Listed().size(), 3u);
    EXPECT_FALSE(BREAK_TemporariesExist());

    // Run control's own temporaries go regardless of the flag.
    Set(0x3000, 0x3000, BREAK_TYPE_PROGRAM, BREAK_OPT_RUN_TEMPORARY);
    Set(0x3004, 0x3004, BREAK_TYPE_PROGRAM, BREAK_OPT_RUN_TEMPORARY | BREAK_OPT_DISABLED);
    BREAK_DeleteRunTemporaries();
    EXPECT_EQ(Listed().size(), 3u);
}

TEST_F(BreakEditTest, DeleteHitMarksTheBreakpointOfTheLastStop) {
    Set(0x1000, 0x1000, BREAK_TYPE_PROGRAM);
    BREAK_MarkHitTemporary(); // no stop at a breakpoint: nothing to mark
    EXPECT_FALSE(BREAK_TemporariesExist());
    BREAK_SetLastHitRecord(BREAK_List().committed[0]);
    BREAK_MarkHitTemporary();
    BREAK_DeleteTemporary();
    EXPECT_TRUE(Listed().empty());
}

TEST_F(BreakEditTest, CpuAccessRulesDisableWhatTheCpuNoLongerAllows) {
    Set(0x1000, 0x1000, BREAK_TYPE_PROGRAM);
    Set(0x1004, 0x1004, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_SPOT);
    Set(0x1008, 0x1008, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_ALPHA);

    // Running: nothing may be taken out, the first offending record ends the operation.
    SYS_State().options.CpuBreak = 0;
    SetRunning(true);
    BREAK_ApplyCpuAccessRules();
    EXPECT_TRUE(QVX_AreaHas("EMU_BPNONSTOP")) << ::testing::PrintToString(QVX_AreaLines());
    for (const Bp &b : Listed()) {
        EXPECT_FALSE(b.disabled);
    }

    SetRunning(false);
    BREAK_ApplyCpuAccessRules();
    EXPECT_EQ(Listed(), (std::vector<Bp>{{0x1000, 0x1000, BREAK_TYPE_PROGRAM, true},
                                         {0x1004, 0x1004, BREAK_TYPE_PROGRAM, false},
                                         {0x1008, 0x1008, BREAK_TYPE_PROGRAM, false}}));
    SYS_State().options.CpuSpot = 0;
    BREAK_ApplyCpuAccessRules();
    EXPECT_EQ(Listed()[1].disabled, true);
    EXPECT_EQ(Listed()[2].disabled, false);
}

TEST_F(BreakEditTest, InitResetsCountersAndMarksEveryBreakpointForPlacement) {
    const ParAddress a = At(0x1000);
    BREAK_Set(a, nullptr, 0, BREAK_TYPE_PROGRAM, BREAK_OPT_COUNT, BREAK_ACT_STOP, nullptr, nullptr, nullptr,
              nullptr, nullptr, 0, 0, 0, 0, 10);
    BreakpointRecord &r = *BREAK_List().committed[0];
    BREAK_CounterTable()[static_cast<std::size_t>(r.counterIndex)].current = 7;
    r.state |= BREAK_STATE_SOFT_FAILED;
    BREAK_Init();
    EXPECT_EQ(BREAK_CounterTable()[static_cast<std::size_t>(r.counterIndex)].current, 0);
    EXPECT_EQ(BREAK_CounterTable()[static_cast<std::size_t>(r.counterIndex)].target, 10);
    EXPECT_EQ(r.state & BREAK_STATE_SOFT_FAILED, 0);
}

TEST_F(BreakEditTest, DisableSpaceDisablesOnlyThatSpace) {
    const ParAddress a{0x1000, PAR_ACC_GENERIC | 7, 0}, b{0x1000, PAR_ACC_GENERIC | 8, 0};
    for (const ParAddress &address : {a, b}) {
        BREAK_Set(address, nullptr, 0, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP, nullptr, nullptr, nullptr,
                  nullptr, nullptr, 0, 0, 0, 0, 0);
    }
    BREAK_DisableSpace(7);
    for (const BreakpointRecord *r : BREAK_List().committed) {
        EXPECT_EQ((r->options & BREAK_OPT_DISABLED) != 0, BREAK_SpaceKeyOf(r->start) == 7);
    }
}

// While the core runs, a removed software breakpoint whose code another record at the same address
// shares hands the code over instead of restoring memory.
TEST_F(BreakEditTest, RunningRemovalHandsSharedBreakCodeOver) {
    Set(0x1000, 0x1000, BREAK_TYPE_PROGRAM);
    Set(0x1000, 0x1000, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP | BREAK_ACT_ALPHA);
    ASSERT_EQ(BREAK_List().committed.size(), 2u);
    BreakpointRecord &owner = *BREAK_List().committed[0];
    BreakpointRecord &sharer = *BREAK_List().committed[1];
    owner.state = BREAK_STATE_SOFT | BREAK_STATE_IN_MEMORY;
    owner.breakCodeLength = 4;
    owner.savedCode = {0x3A, 0x88, 0x00, 0x00};
    owner.patchAddress = At(0x1000);
    sharer.state = BREAK_STATE_SOFT | BREAK_STATE_SHARED_CODE;
    SYS_State().commit.bpRuntimeAccess = true;

    SetRunning(true);
    BREAK_DeleteEntry(owner);
    ASSERT_EQ(BREAK_List().committed.size(), 1u);
    BreakpointRecord &heir = *BREAK_List().committed[0];
    EXPECT_EQ(&heir, &sharer);
    EXPECT_EQ(heir.state & (BREAK_STATE_IN_MEMORY | BREAK_STATE_SHARED_CODE), BREAK_STATE_IN_MEMORY);
    EXPECT_EQ(heir.breakCodeLength, 4);
    EXPECT_EQ(heir.savedCode[0], 0x3A);
    EXPECT_EQ(heir.savedCode[1], 0x88);
    EXPECT_EQ(BREAK_RemovalList().recordCount, 0u);
}

// An edit that cannot reach the running target is rolled back: the removed breakpoint returns as it
// was, the records the edit made or changed are disabled.
TEST_F(BreakEditTest, RunningEditsRollBackWhenTheTargetCannotBeChanged) {
    const std::vector<Bp> whole{{0x1000, 0x1FFF, BREAK_TYPE_PROGRAM, false}};
    const auto placeSoftware = [] {
        for (BreakpointRecord *r : BREAK_List().committed) {
            r->state = BREAK_STATE_SOFT | BREAK_STATE_IN_MEMORY;
            r->breakCodeLength = 4;
        }
    };

    // No permission to stop the core for the update and no access while it runs.
    Set(0x1000, 0x1FFF, BREAK_TYPE_PROGRAM);
    placeSoftware();
    SYS_State().options.CpuSpot = 0;
    SYS_State().commit.bpRuntimeAccess = false;
    SetRunning(true);
    Delete(0x1400, 0x14FF, BREAK_TYPE_PROGRAM);
    EXPECT_EQ(EMU_TargetStatus().code, 8);
    EXPECT_EQ(BREAK_LastCommitResult(), 1); // the roll back committed the restored list
    std::vector<Bp> want{{0x1000, 0x13FF, BREAK_TYPE_PROGRAM, true},
                         {0x1000, 0x1FFF, BREAK_TYPE_PROGRAM, false},
                         {0x1500, 0x1FFF, BREAK_TYPE_PROGRAM, true}};
    EXPECT_EQ(Listed(), want) << Text(Listed());
    EXPECT_EQ(BREAK_RemovalList().recordCount, 0u);

    // Permission to stop, but the core does not stop within 500 ms.
    QVX_TestResetAll();
    ClockRunsWithPolls();
    Set(0x1000, 0x1FFF, BREAK_TYPE_PROGRAM);
    placeSoftware();
    SYS_State().commit.bpRuntimeAccess = false;
    SetRunning(true);
    Delete(0x1400, 0x14FF, BREAK_TYPE_PROGRAM);
    EXPECT_EQ(Listed(), want) << Text(Listed());
    EXPECT_EQ(EMU_TargetStatus().code, 6);

    // The commit fails while the core runs: the disabled breakpoint comes back enabled.
    QVX_TestResetAll();
    Set(0x1000, 0x1FFF, BREAK_TYPE_PROGRAM);
    BREAK_ProcessorCallbacks().software = [](BreakpointList &, std::uint32_t) { return -417; };
    SetRunning(true);
    Enable(0x1000, 0x1000, BREAK_TYPE_PROGRAM, true);
    EXPECT_EQ(Listed(), whole) << Text(Listed());

    // Stopped, the same edit simply stands: the target is updated at the next Go.
    SetRunning(false);
    Enable(0x1000, 0x1000, BREAK_TYPE_PROGRAM, true);
    EXPECT_EQ(Listed(), (std::vector<Bp>{{0x1000, 0x1FFF, BREAK_TYPE_PROGRAM, true}}));
}

} // namespace
