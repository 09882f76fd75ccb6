#include "host/file/fsreq.h"

#include "host/drivertable.h"

const char *FileFsReply::Text() const {
    if (length <= 2)
        return "";
    // Trust the text only when its terminator lies inside the reply.
    const char *text = reinterpret_cast<const char *>(reply + 4);
    for (std::size_t i = 0; i < length - 2; ++i)
        if (text[i] == '\0')
            return text;
    return "";
}

FileFsReply FILE_FsSend(CHostFsRequest &request) {
    const std::uint8_t *reply = HOST_SendDriverRequest(request.Data());
    FileFsReply r{};
    r.reply = reply;
    r.length = HFS_ReplyLength(reply);
    r.status = r.length >= 2 ? HOST_GetU16(reply + 2) : 8u;
    return r;
}
