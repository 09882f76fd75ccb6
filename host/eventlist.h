// The main thread's event list: the input events taken from the host input queue each turn,
// waiting to be handled by the main loop and the window system. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The list holds at most this many words; its filler puts one overflow marker for the rest.
inline constexpr std::size_t HOST_EVENT_LIST_WORDS = 16384;

std::size_t HOST_EventCount();
// The first word; 0 when the list is empty.
std::uint16_t HOST_PeekEvent();
void HOST_ConsumeEvent();
// The words of the list from its head (HOST_EventCount of them), removing n words from the head,
// and appending words at the end.
const std::uint16_t *HOST_EventWords();
void HOST_ConsumeEvents(std::size_t n);
void HOST_AppendEvents(const std::uint16_t *words, std::size_t count);
void HOST_ResetEventList();
