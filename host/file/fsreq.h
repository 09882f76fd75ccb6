// One request to the file-system driver (slot 3) and its reply, as the file layer sends them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/drivers/filesys.h"

struct FileFsReply {
    std::uint32_t status;      // the reply's status word; 8 when no reply came
    const std::uint8_t *reply; // at the length word
    std::size_t length;        // the reply length (status word included)
    const std::uint8_t *At(std::size_t offset) const { return reply + 2 + offset; }
    // The text of a text reply, or "" when it holds none.
    const char *Text() const;
};

FileFsReply FILE_FsSend(CHostFsRequest &request);
