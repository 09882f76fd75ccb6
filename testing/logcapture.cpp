#include "testing/logcapture.h"

#include <algorithm>

#include "remote/logger.h"

QvxLogCapture::QvxLogCapture() : options_(LOG_GetOptions()) {
    LOG_SetOptions(LOG_SINK_TELNET);
    TELNET_SetLoggerConnection(this, Take);
}

QvxLogCapture::~QvxLogCapture() {
    TELNET_SetLoggerConnection(nullptr, nullptr);
    LOG_SetOptions(options_);
}

bool QvxLogCapture::Has(const std::string &line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

void QvxLogCapture::Take(void *self, const char *text, std::size_t length) {
    std::string line(text, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    static_cast<QvxLogCapture *>(self)->lines_.push_back(std::move(line));
}
