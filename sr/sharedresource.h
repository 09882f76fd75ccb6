// The shared-resource client entries as the script functions read them until the framework is
// built. At start-up this instance has no entry and sees no others; the framework fills this in
// when it is built (and tests put values in).
#pragma once

#include "host/zrtl/resetreg.h"
#include <cstdint>
#include <string>
#include <vector>

struct SrClientEntry {
    uint32_t port = 0;    // first word
    uint32_t sortKey = 0; // third word
    uint32_t group = 0;
    bool gone = false;
    std::string name;
};

struct SrSharedResourceSeam {
    bool hasOwnEntry = false; // this instance has a VadarUdo entry
    SrClientEntry own;
    std::vector<SrClientEntry> others; // the entries of the other instances
    // The VadarUdo instance services: the number of instances on the box (null: the services are
    // not installed).
    int (*countInstances)() = nullptr;
    // Commits the pending shared-resource changes (null: nothing to commit).
    void (*commitChanges)() = nullptr;
    // Exchanges pending shared-resource changes with the box before the target starts
    // (SR_Synchronize); 1 on success. Null: the framework is not running, nothing to exchange.
    int (*synchronize)(int what) = nullptr;
    // The feature modules' factory items and UID names, entered when the component tree first builds
    // its registry, after the built-in ones (null: no modules).
    void (*registerModuleFactoryItems)() = nullptr;
    void (*declareModuleUIDNames)() = nullptr;
};

// The shared-resource client lock that serialises this instance's changes of the shared tree with
// the other instances on the box. This build has no client and so no lock node: both succeed (1).
inline int SR_LockAcquire(int /*mode*/) {
    return 1;
}
inline int SR_LockRelease() {
    return 1;
}

inline SrSharedResourceSeam &SR_SharedResourceSeam() {
    static SrSharedResourceSeam seam;
    return seam;
}
inline void SR_ResetSharedResourceSeam() {
    SR_SharedResourceSeam() = SrSharedResourceSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_SR_ResetSharedResourceSeam{
    "SR_ResetSharedResourceSeam", SR_ResetSharedResourceSeam, QVX_RESET_SUBSYSTEM};
