#include "host/eventlist.h"

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <vector>

namespace {
struct EventListState {
    std::vector<std::uint16_t> events;
};
EventListState g_list;
} // namespace

std::size_t HOST_EventCount() {
    return g_list.events.size();
}

std::uint16_t HOST_PeekEvent() {
    return g_list.events.empty() ? 0 : g_list.events.front();
}

void HOST_ConsumeEvent() {
    HOST_ConsumeEvents(1);
}

const std::uint16_t *HOST_EventWords() {
    return g_list.events.data();
}

void HOST_ConsumeEvents(std::size_t n) {
    auto &events = g_list.events;
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(std::min(n, events.size())));
}

void HOST_AppendEvents(const std::uint16_t *words, std::size_t count) {
    g_list.events.insert(g_list.events.end(), words, words + count);
}

void HOST_ResetEventList() {
    g_list = EventListState{};
}

QVX_REGISTER_RESET(HOST_ResetEventList, QVX_RESET_HOST)
