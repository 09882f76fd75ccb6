// Garbage-collection lists: objects created during a pass live until the next pass of the same
// kind empties the list they were registered in, so that what the softkeys of the last typing
// pass refer to stays alive while the next one runs.
#pragma once

#include "host/zrtl/containers.h"
#include "host/zrtl/observer.h"

class CCBFGarbageCollection : public ZRTL::IDeletable {
public:
    explicit CCBFGarbageCollection(bool owning = true) : owning_(owning) {}
    CCBFGarbageCollection(const CCBFGarbageCollection &) = delete;
    CCBFGarbageCollection &operator=(const CCBFGarbageCollection &) = delete;
    ~CCBFGarbageCollection() override;

    // Appends the object; false when the array cannot grow (the object is then not registered).
    bool Add(ZRTL::IDeletable *object);
    // Deletes every registered object (when owning) and empties the list.
    void DeleteAll();
    std::uint32_t Count() const { return items_.Count(); }

private:
    ZRTL::PtrArray<ZRTL::IDeletable *> items_;
    bool owning_;
};

// The five lists: 0 executed lines, 1 and 2 typing passes of the main line, 3 and 4 typing passes
// of window command lines.
inline constexpr int CBF_GARBAGE_LISTS = 5;

void CBF_CreateGarbageLists();
void CBF_DeleteAllGarbageLists();
// Appends the object to the list of the current kind of pass; a null object is ignored. False
// when it could not be registered: the caller still owns it.
bool CBF_RegisterGarbage(ZRTL::IDeletable *object);
// Empties the list that a pass of the given line source uses (called at the start of every pass).
void CBF_EmptyPassGarbage(int source);
// Switches the alternating list of the main line (each softkey snapshot of the main line).
void CBF_SwitchMainLineGarbage();
// One of the five lists (null before they are created or after they were deleted).
CCBFGarbageCollection *CBF_GarbageList(int index);
