#include "cmd/garbage.h"

#include <memory>

#include "cmd/execute.h"

namespace {

struct GarbageState {
    std::unique_ptr<CCBFGarbageCollection> lists[CBF_GARBAGE_LISTS];
    int mainLineList = 1; // 1 or 2, switched by each snapshot of the main line
};
GarbageState &G() {
    static GarbageState s;
    return s;
}

int ListOfSource(int source) {
    return source == CBF_SOURCE_MAINLINE ? G().mainLineList : 0;
}

} // namespace

CCBFGarbageCollection::~CCBFGarbageCollection() {
    DeleteAll();
}

bool CCBFGarbageCollection::Add(ZRTL::IDeletable *object) {
    return items_.Append(object);
}

void CCBFGarbageCollection::DeleteAll() {
    // Detach the array first: a destructor may register further objects.
    ZRTL::PtrArray<ZRTL::IDeletable *> items(std::move(items_));
    if (owning_) {
        for (ZRTL::IDeletable *object : items) {
            delete object;
        }
    }
}

void CBF_CreateGarbageLists() {
    for (auto &list : G().lists) {
        if (!list) {
            list = std::make_unique<CCBFGarbageCollection>(true);
        }
    }
    G().mainLineList = 1;
}

void CBF_DeleteAllGarbageLists() {
    for (auto &list : G().lists) {
        list.reset();
    }
}

bool CBF_RegisterGarbage(ZRTL::IDeletable *object) {
    if (object == nullptr) {
        return true;
    }
    CCBFGarbageCollection *list = G().lists[ListOfSource(CBF_GetLineSource())].get();
    return list != nullptr && list->Add(object);
}

void CBF_EmptyPassGarbage(int source) {
    if (CCBFGarbageCollection *list = G().lists[ListOfSource(source)].get()) {
        list->DeleteAll();
    }
}

void CBF_SwitchMainLineGarbage() {
    G().mainLineList = G().mainLineList == 1 ? 2 : 1;
}

CCBFGarbageCollection *CBF_GarbageList(int index) {
    return index >= 0 && index < CBF_GARBAGE_LISTS ? G().lists[index].get() : nullptr;
}
