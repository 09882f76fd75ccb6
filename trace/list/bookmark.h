// The bookmarks of the trace listing as the argument parser looks them up until the listing is
// built. At start-up there are none; the listing keeps its bookmarks here when it is built (and
// tests put some in).
#pragma once

#include <map>
#include <string>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

struct BookmarkSeam {
    std::map<std::string, ParAddress> marks;
};

inline BookmarkSeam &BOOKMARK_Seam() {
    static BookmarkSeam seam;
    return seam;
}
// False when no bookmark has the name.
inline bool BOOKMARK_Find(const char *name, ParAddress *address) {
    auto it = BOOKMARK_Seam().marks.find(name ? name : "");
    if (it == BOOKMARK_Seam().marks.end())
        return false;
    *address = it->second;
    return true;
}
inline void BOOKMARK_ResetSeam() {
    BOOKMARK_Seam() = BookmarkSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_BOOKMARK_ResetSeam{"BOOKMARK_ResetSeam", BOOKMARK_ResetSeam,
                                                                    QVX_RESET_SUBSYSTEM};
