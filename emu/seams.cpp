#include "emu/seams.h"

namespace {

EmuSeams &State() {
    static EmuSeams seams;
    return seams;
}

} // namespace

EmuSeams &EMU_Seams() {
    return State();
}

void EMU_SeamsResetState() {
    State() = EmuSeams{};
}
