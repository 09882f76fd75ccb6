#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emu/config/modules.h"
#include "emu/core/notify.h"
#include "emu/sysconfig.h"
#include "host/error.h"
#include "host/zrtl/alloc.h"
#include "testing/fixture.h"

namespace {

std::vector<std::string> g_calls;
int g_destroyed = 0;

// A module that records every call with its name and answers with the statuses it was given.
class Probe : public CModuleInterface {
public:
    Probe(const char *name, int status = 1) : CModuleInterface(0, name), status(status) {}
    ~Probe() override { ++g_destroyed; }

    int Record(const char *what) {
        g_calls.push_back(std::string(name) + "." + what);
        if (throwOn == what)
            HOST_Unwind("##test");
        return status;
    }
    bool Init() override { return Record("Init") == 1; }
    void Exit() override { Record("Exit"); }
    void PreExit() override { Record("PreExit"); }
    void OnReset(std::uint32_t kind) override {
        Record("OnReset");
        resetKinds.push_back(kind);
        if (requestApplyOnReset)
            SYS_ModulesRequestReapply();
    }
    int OnConfigChanged() override { return Record("OnConfigChanged"); }
    int OnModeChange(int, bool) override { return Record("OnModeChange"); }
    int Apply() override {
        ++applies;
        if (alwaysReapply)
            SYS_ModulesRequestReapply();
        if (onApply)
            onApply();
        return Record("Apply");
    }
    int UpdatePending() override {
        ++updates;
        return updateStatus;
    }

    int status = 1;
    int updateStatus = 1;
    int applies = 0;
    int updates = 0;
    bool alwaysReapply = false;
    bool requestApplyOnReset = false;
    std::string throwOn;
    std::vector<std::uint32_t> resetKinds;
    void (*onApply)() = nullptr;
};

class ModuleRegistryTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_calls.clear();
        g_destroyed = 0;
        // The registry owns what the creators register after phase 0.
        SYS_ModulesSetPhase(1);
    }
    void TearDown() override {
        ZRTL::MemResetState();
        QvxTest::TearDown();
    }
    Probe *Add(const char *name, int status = 1) {
        auto *probe = new Probe(name, status);
        EXPECT_TRUE(SYS_ModuleInterfaceRegister(probe));
        return probe;
    }
};

// Each pass that combines results: the first non-1 status stays, an error replaces a non-fatal
// status, and no module is called after an error.
TEST_F(ModuleRegistryTest, PassesCombineResultsInListOrder) {
    struct Case {
        std::vector<int> statuses;
        int result;
        int called;
    };
    const Case cases[] = {
        {{1, 1, 1}, 1, 3},       {{5, 3, 1}, 5, 3},  {{5, 200, 1}, 200, 2},
        {{1, 200, 130}, 200, 2}, {{130, 5}, 130, 1},
    };
    const struct {
        const char *op;
        int (*pass)();
    } passes[] = {
        {"OnConfigChanged", SYS_ModulesConfigChanged},
        {"OnModeChange", [] { return SYS_ModulesModeChange(4, true); }},
        {"Apply", SYS_ModulesApplyAll},
    };
    static const char *const names[] = {"A", "B", "C"};
    for (const auto &pass : passes)
        for (const auto &c : cases) {
            SYS_ResetModules();
            SYS_ModulesSetPhase(1);
            g_calls.clear();
            for (std::size_t i = 0; i < c.statuses.size(); ++i)
                Add(names[i], c.statuses[i]);
            EXPECT_EQ(pass.pass(), c.result) << pass.op << " with " << c.statuses.size() << " modules";
            std::vector<std::string> expected;
            for (int i = 0; i < c.called; ++i)
                expected.push_back(std::string(names[i]) + "." + pass.op);
            EXPECT_EQ(g_calls, expected) << pass.op;
        }
}

TEST_F(ModuleRegistryTest, ApplyWhileSuspendedIsCollectedAndRunByApplyPending) {
    Probe *probe = Add("A");
    SYS_ModulesSuspendApply(true);
    SYS_ModulesSuspendApply(true);
    EXPECT_EQ(SYS_ModulesApplyAll(), 1);
    EXPECT_EQ(probe->applies, 0);
    // ApplyPending clears every suspension level at once.
    EXPECT_EQ(SYS_ModulesApplyPending(), 1);
    EXPECT_EQ(probe->applies, 1);
    EXPECT_EQ(SYS_ModulesApplyAll(), 1);
    EXPECT_EQ(probe->applies, 2);
    // Nothing requested: nothing applied.
    EXPECT_EQ(SYS_ModulesApplyPending(), 1);
    EXPECT_EQ(probe->applies, 2);
}

TEST_F(ModuleRegistryTest, EndlessReapplyRequestsAreBounded) {
    Probe *looping = Add("A");
    Probe *pending = Add("B");
    Add("C");
    looping->alwaysReapply = true;
    pending->pending = 1;
    // A C module asks for its update through its descriptor.
    ModuleInterfaceDescriptor descriptor{};
    descriptor.name = "D";
    SYS_ModuleInterfaceFromC(&descriptor);
    SYS_ModuleInterfaceCRequestUpdate(&descriptor);
    EXPECT_EQ(SYS_ModulesApplyAll(), 1);
    // Four modules: 4 x 4 + 1 iterations, one pending-update pass.
    EXPECT_EQ(looping->applies, 17);
    EXPECT_EQ(pending->updates, 1);
    EXPECT_EQ(descriptor.module->pending, 0);
}

TEST_F(ModuleRegistryTest, NestedApplyBecomesAnotherIteration) {
    Probe *probe = Add("A");
    static bool once;
    once = true;
    probe->onApply = [] {
        if (once) {
            once = false;
            EXPECT_EQ(SYS_ModulesApplyAll(), 1);
            SYS_ModulesRequestReapply();
        }
    };
    EXPECT_EQ(SYS_ModulesApplyAll(), 1);
    EXPECT_EQ(probe->applies, 2);
}

TEST_F(ModuleRegistryTest, FailedPendingUpdateIsRetriedByTheNextApply) {
    Probe *a = Add("A");
    Probe *b = Add("B");
    a->pending = b->pending = 1;
    ModuleInterfaceDescriptor descriptor{};
    SYS_ModuleInterfaceFromC(&descriptor);
    SYS_ModuleInterfaceCRequestUpdate(&descriptor);
    a->updateStatus = 200;
    EXPECT_EQ(SYS_ModulesApplyAll(), 200);
    EXPECT_EQ(a->updates, 1);
    // After the failure B is not updated but stays pending, as does A.
    EXPECT_EQ(b->updates, 0);
    EXPECT_EQ(a->pending, 1);
    EXPECT_EQ(b->pending, 1);
    a->updateStatus = 1;
    EXPECT_EQ(SYS_ModulesApplyAll(), 1);
    EXPECT_EQ(a->updates, 2);
    EXPECT_EQ(b->updates, 1);
    EXPECT_EQ(a->pending + b->pending, 0);
}

int g_lockStatus = 1;
int g_releaseStatus = 1;
int g_lockCalls = 0;
int g_releaseCalls = 0;

TEST_F(ModuleRegistryTest, ApplyRunsUnderTheClientLock) {
    SYS_SetApplyLock({[](int mode) {
                          EXPECT_EQ(mode, 0);
                          ++g_lockCalls;
                          return g_lockStatus;
                      },
                      [] {
                          ++g_releaseCalls;
                          return g_releaseStatus;
                      }});
    Probe *probe = Add("A");
    struct Case {
        int lock, release, result, applies;
    };
    // A lock that fails with an error keeps every module out, and is released all the same; the
    // release's status is the result of an otherwise successful pass.
    const Case cases[] = {{1, 1, 1, 1}, {200, 1, 200, 0}, {5, 1, 5, 1}, {1, 7, 7, 1}, {5, 7, 5, 1}};
    for (const auto &c : cases) {
        g_lockStatus = c.lock;
        g_releaseStatus = c.release;
        g_lockCalls = g_releaseCalls = probe->applies = 0;
        EXPECT_EQ(SYS_ModulesApplyAll(), c.result) << c.lock << "/" << c.release;
        EXPECT_EQ(probe->applies, c.applies);
        EXPECT_EQ(g_lockCalls, 1);
        EXPECT_EQ(g_releaseCalls, 1);
    }
}

TEST_F(ModuleRegistryTest, ModuleErrorsAreContainedWhereThePassHasATrap) {
    Probe *a = Add("A", 5);
    Probe *b = Add("B");
    Add("C");
    b->throwOn = "OnModeChange";
    EXPECT_EQ(SYS_ModulesModeChange(11, false), 5);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.OnModeChange", "B.OnModeChange"}));
    // The configuration-change pass has no trap: the error reaches the caller.
    b->throwOn = "OnConfigChanged";
    EXPECT_THROW(SYS_ModulesConfigChanged(), HostErrorUnwind);
    // An error inside an apply still releases the pass: the next one runs.
    b->throwOn = "Apply";
    SYS_ModulesApplyAll();
    b->throwOn.clear();
    a->applies = 0;
    SYS_ModulesApplyAll();
    EXPECT_EQ(a->applies, 1);
    // Each shut-down call has its own trap: every module is told.
    g_calls.clear();
    b->throwOn = "PreExit";
    SYS_ModulesPreExitAll();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.PreExit", "B.PreExit", "C.PreExit"}));
}

TEST_F(ModuleRegistryTest, DestroyedModuleLeavesAGapUntilTheNextApply) {
    Add("A");
    Probe *b = Add("B");
    Add("C");
    delete b;
    ASSERT_EQ(SYS_ModuleListCount(), 3);
    EXPECT_EQ(SYS_ModuleListEntry(1), nullptr);
    EXPECT_EQ(SYS_ModulesConfigChanged(), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.OnConfigChanged", "C.OnConfigChanged"}));
    SYS_ModulesApplyAll();
    EXPECT_EQ(SYS_ModuleListCount(), 2);
    EXPECT_STREQ(SYS_ModuleListEntry(1)->name, "C");
}

TEST_F(ModuleRegistryTest, ShutDownDestroysOwnedModulesAndClosesTheRegistry) {
    Add("A");
    Add("B")->throwOn = "Exit";
    // Made in phase 0: it registers itself and belongs to its maker.
    SYS_ModulesSetPhase(0);
    auto foreign = std::make_unique<Probe>("F");
    EXPECT_EQ(foreign->owned, 0);
    EXPECT_EQ(SYS_ModuleListCount(), 3);

    SYS_ModulesSetPhase(6);
    SYS_ModulesExitAll();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.Exit", "B.Exit", "F.Exit"}));
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_TRUE(SYS_ModulesClosed());
    ASSERT_EQ(SYS_ModuleListCount(), 1);
    EXPECT_EQ(SYS_ModuleListEntry(0), foreign.get());

    // Closed: passes do nothing, registrations are refused (and an owned module refused is
    // deleted, nobody else would) until phase 1 of a new start-up.
    EXPECT_EQ(SYS_ModulesConfigChanged(), 1);
    EXPECT_EQ(g_calls.size(), 3u);
    SYS_ModulesSetPhase(4);
    EXPECT_FALSE(SYS_ModuleInterfaceRegister(new Probe("late")));
    EXPECT_EQ(g_destroyed, 3);
    SYS_ModulesSetPhase(1);
    Add("again");
    EXPECT_FALSE(SYS_ModulesClosed());
    foreign.reset();
    EXPECT_EQ(SYS_ModuleInterfaceFindById(0)->name, std::string("again"));
}

TEST_F(ModuleRegistryTest, OwnedModuleThatCannotBeListedIsDeleted) {
    Add("A");
    // The list has room for one: the next registration must grow it, and that fails.
    ZRTL::MemFailAfter(0);
    EXPECT_FALSE(SYS_ModuleInterfaceRegister(new Probe("B")));
    ZRTL::MemResetState();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(SYS_ModuleListCount(), 1);
    // A C descriptor whose module cannot be listed is left without one.
    ModuleInterfaceDescriptor descriptor{};
    ZRTL::MemFailAfter(0);
    SYS_ModuleInterfaceFromC(&descriptor);
    ZRTL::MemResetState();
    EXPECT_EQ(descriptor.module, nullptr);
    EXPECT_EQ(SYS_ModuleListCount(), 1);
}

TEST_F(ModuleRegistryTest, SecondRegistrationKeepsTheOneEntry) {
    Probe *a = Add("A");
    EXPECT_TRUE(SYS_ModuleInterfaceRegister(a));
    EXPECT_EQ(SYS_ModuleListCount(), 1);
    SYS_ModulesConfigChanged();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.OnConfigChanged"}));
    EXPECT_EQ(g_destroyed, 0);
}

ModuleInterfaceDescriptor *g_seen = nullptr;

TEST_F(ModuleRegistryTest, CDescriptorMakesOneModuleWithDefaultsForNullCallbacks) {
    ModuleInterfaceDescriptor plain{};
    plain.id = 15;
    SYS_ModuleInterfaceFromC(&plain);
    CModuleInterfaceC *first = plain.module;
    SYS_ModuleInterfaceFromC(&plain);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(plain.module, first);
    EXPECT_EQ(SYS_ModuleListCount(), 1);
    EXPECT_STREQ(first->name, "");
    EXPECT_EQ(SYS_ModuleInterfaceFindById(15), first);
    EXPECT_TRUE(SYS_ModulesInitAll());
    EXPECT_TRUE(SYS_ModulesPostInitAll());
    EXPECT_EQ(SYS_ModulesConfigChanged(), 1);
    EXPECT_EQ(SYS_ModulesModeChange(11, true), 1);
    EXPECT_EQ(SYS_ModulesTargetSystemBinding(true, 4, 0), 1);
    EXPECT_EQ(SYS_ModulesTraceInit(nullptr, 0), 1);
    EXPECT_EQ(SYS_ModulesApplyAll(), 1);

    ModuleInterfaceDescriptor traced{};
    traced.name = "TRACE";
    traced.Apply = [](ModuleInterfaceDescriptor *d) {
        g_seen = d;
        return 9;
    };
    traced.Init = [] { return false; };
    SYS_ModuleInterfaceFromC(&traced);
    EXPECT_EQ(SYS_ModulesApplyAll(), 9);
    EXPECT_EQ(g_seen, &traced);
    EXPECT_FALSE(SYS_ModulesInitAll());
}

// The debugger core's global reset tells the modules with its flags, collects the applies they
// ask for and makes them once at its end.
TEST_F(ModuleRegistryTest, GlobalResetReachesTheModules) {
    Probe *a = Add("A");
    a->requestApplyOnReset = true;
    EMU_GlobalReset(0);
    ASSERT_GE(a->resetKinds.size(), 2u);
    EXPECT_EQ(a->resetKinds[0], 0u);
    EXPECT_EQ(a->resetKinds[1], 0x20u);
    EXPECT_EQ(a->resetKinds.back(), 0x40u);
    EXPECT_EQ(a->applies, 1);
}

} // namespace
