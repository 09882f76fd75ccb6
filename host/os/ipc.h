// Named shared memory between program instances of this user, and anonymous pipes.
#pragma once

#include <cstddef>
#include <cstdint>

// Creates or opens the named region, grows it to at least size bytes and maps size bytes for reading
// and writing. Characters of the name outside letters, digits, '_', '-' and '.' are replaced. The
// region lives while any process has it mapped: the last one to unmap it removes the name.
// 0 with *fd and *address set; -1 on failure (nothing left open).
int OS_SharedMemoryMap(const char *name, std::size_t size, int *fd, void **address);
void OS_SharedMemoryUnmap(const char *name, int fd, void *address, std::size_t size);

// An anonymous pipe, closed on exec: ends[0] reads, ends[1] writes. 0 or -1.
int OS_PipeCreate(int ends[2]);
// 0 or -1 (broken pipe or closed end).
int OS_PipeWriteByte(int fd, std::uint8_t byte);
// The byte read (blocking), or -1 when the pipe is broken or closed.
int OS_PipeReadByte(int fd);
void OS_CloseHandle(int fd);
