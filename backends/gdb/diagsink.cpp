#include "backends/gdb/diagsink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/messages.h"

namespace TCPPLUG {

namespace {

constexpr std::size_t kScratch = 4096;

// The formatted message; false when it would not fit the scratch area (it is then dropped).
bool Format(const char *format, va_list args, std::string *out) {
    char scratch[kScratch];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(scratch, sizeof scratch, format, copy);
    va_end(copy);
    if (n < 0 || static_cast<std::size_t>(n) >= kScratch)
        return false;
    out->assign(scratch, static_cast<std::size_t>(n));
    return true;
}

void ShowError(const char *text) {
    HOST_ErrorText(text);
}

void Deliver(int kind, const std::string &text) {
    const DiagOutputs &o = DiagOutputSeam();
    if (kind == 1)
        (o.warning ? o.warning : HOST_ShowWarningMessage)(text.c_str());
    else if (kind == 2)
        (o.error ? o.error : ShowError)(text.c_str());
    else
        (o.info ? o.info : HOST_ShowInfoMessage)(text.c_str());
}

void PrintVia(CDiagFunctions *sink, int kind, const char *format, va_list args) {
    sink->Print(kind, format, args);
}

} // namespace

DiagOutputs &DiagOutputSeam() {
    static DiagOutputs outputs;
    return outputs;
}

void DiagInfo(CDiagFunctions *sink, const char *format, ...) {
    va_list args;
    va_start(args, format);
    PrintVia(sink, 0, format, args);
    va_end(args);
}

void DiagWarning(CDiagFunctions *sink, const char *format, ...) {
    va_list args;
    va_start(args, format);
    PrintVia(sink, 1, format, args);
    va_end(args);
}

void DiagError(CDiagFunctions *sink, const char *format, ...) {
    va_list args;
    va_start(args, format);
    PrintVia(sink, 2, format, args);
    va_end(args);
}

void CDiagFunctionsArea::Print(int kind, const char *format, va_list args) {
    // "!!" makes the warning and error outputs show the text as it is, not look it up.
    std::string text = kind == 1 || kind == 2 ? "!!" : "";
    text += prefix_;
    std::string message;
    if (Format(format, args, &message))
        text += message;
    Deliver(kind, text);
}

CDiagFunctionsAreaMultiThread::CDiagFunctionsAreaMultiThread() {
    HOST_LockInit(&lock_);
}

CDiagFunctionsAreaMultiThread::~CDiagFunctionsAreaMultiThread() {
    HOST_LockDestroy(&lock_);
}

void CDiagFunctionsAreaMultiThread::SetPrefix(const char *text) {
    HOST_Lock(&lock_);
    prefix_ = text ? text : "";
    HOST_Unlock(&lock_);
}

void CDiagFunctionsAreaMultiThread::Print(int kind, const char *format, va_list args) {
    std::string text = kind == 1 || kind == 2 ? "!!" : "";
    std::string message;
    if (Format(format, args, &message))
        text += message;
    HOST_Lock(&lock_);
    queue_.push_back({std::move(text), kind});
    pending_ = true;
    HOST_Unlock(&lock_);
}

void CDiagFunctionsAreaMultiThread::Flush() {
    if (!pending_)
        return;
    HOST_Lock(&lock_);
    while (!queue_.empty()) {
        Deliver(queue_.front().kind, queue_.front().text);
        queue_.pop_front();
    }
    pending_ = false;
    HOST_Unlock(&lock_);
}

void CDiagFunctionsProxy::Print(int kind, const char *format, va_list args) {
    CDiagFunctions *target = server_ ? *server_ : nullptr;
    if (!target)
        return;
    if (prefix_.empty()) {
        target->Print(kind, format, args);
        return;
    }
    std::string message;
    if (!Format(format, args, &message))
        message.clear();
    DiagPrint(target, kind, "%s%s", prefix_.c_str(), message.c_str());
}

CDiagFunctionsQVXStartup::CDiagFunctionsQVXStartup(char *buffer, std::size_t capacity)
    : buffer_(buffer), capacity_(capacity) {}

void CDiagFunctionsQVXStartup::Print(int kind, const char *format, va_list args) {
    if (!buffer_ || capacity_ == 0)
        return;
    std::string text = buffer_;
    if (!text.empty())
        text += '\n';
    text += ' ';
    if (kind == 1)
        text += "WARNING: ";
    else if (kind == 2)
        text += "ERROR: ";
    std::string message;
    if (Format(format, args, &message))
        text += message;
    const std::size_t n = std::min(text.size(), capacity_ - 1);
    std::memcpy(buffer_, text.data(), n);
    buffer_[n] = 0;
}

void DiagPrint(CDiagFunctions *sink, int kind, const char *format, ...) {
    va_list args;
    va_start(args, format);
    sink->Print(kind, format, args);
    va_end(args);
}

} // namespace TCPPLUG
