// The load write path: every byte a Data.LOAD format produces goes through LOAD_WriteBlock. Data
// transforms, the host VM image, access-width alignment with read-modify-write, the write-back and
// verify queues, block-size learning, the combining buffer and the progress indication.
//
// The link has no asynchronous message slots; a queued write or compare is carried out when the
// queue is serviced (between steps and at the end), which keeps the order and the timing of the
// verification that the options ask for.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

int LOAD_WriteBlock(const ParAddress &address, std::uint32_t length, const std::uint8_t *data);
int LOAD_WriteBuffered(const ParAddress &address, std::uint32_t length, const std::uint8_t *data);
int LOAD_FlushBuffered();
void LOAD_PrepareRange();
void LOAD_ServiceQueues();
void LOAD_ArmVerifyQueue();
// The end of the download; 1 when interrupted by the break key.
int LOAD_FinishEngine(bool abort);
void LOAD_UpdateProgress();
void LOAD_LearnBlockSize(std::uint32_t length, std::uint64_t elapsed);
// Empties both queues and the combining buffer (start of a command).
void LOAD_ClearQueues();
// Entries waiting in the write-back and the verify queue.
int LOAD_WriteBackQueueLength();
int LOAD_VerifyQueueLength();
// DIFF: whether a difference was found, and the address of the first one.
bool LOAD_FoundDifference(ParAddress *address);
