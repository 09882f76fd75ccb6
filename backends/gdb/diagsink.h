// Where the classes of the MCI link report: a sink takes a message of a kind (0 information,
// 1 warning, 2 error) and delivers it to the message output, to a queue the main thread empties,
// to a caller's error text, or on to another sink with a prefix naming the client.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <deque>
#include <string>

#include "host/threads.h"

namespace TCPPLUG {

// The three outputs a sink delivers to; app/ puts the message area's line output in for kind 0.
struct DiagOutputs {
    void (*info)(const char *text) = nullptr;
    void (*warning)(const char *text) = nullptr;
    void (*error)(const char *text) = nullptr;
};
DiagOutputs &DiagOutputSeam();

class CDiagFunctions {
public:
    virtual void SetPrefix(const char *text) = 0;
    virtual void Print(int kind, const char *format, va_list args) = 0;
    virtual ~CDiagFunctions() = default;
};

void DiagInfo(CDiagFunctions *sink, const char *format, ...) __attribute__((format(printf, 2, 3)));
void DiagWarning(CDiagFunctions *sink, const char *format, ...) __attribute__((format(printf, 2, 3)));
void DiagError(CDiagFunctions *sink, const char *format, ...) __attribute__((format(printf, 2, 3)));
void DiagPrint(CDiagFunctions *sink, int kind, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Messages of the main thread, straight to the outputs.
class CDiagFunctionsArea : public CDiagFunctions {
public:
    void SetPrefix(const char *text) override { prefix_ = text ? text : ""; }
    void Print(int kind, const char *format, va_list args) override;

private:
    std::string prefix_;
};

// Messages of any thread, queued until the main thread flushes them.
class CDiagFunctionsAreaMultiThread : public CDiagFunctions {
public:
    CDiagFunctionsAreaMultiThread();
    ~CDiagFunctionsAreaMultiThread() override;
    CDiagFunctionsAreaMultiThread(const CDiagFunctionsAreaMultiThread &) = delete;
    CDiagFunctionsAreaMultiThread &operator=(const CDiagFunctionsAreaMultiThread &) = delete;
    void SetPrefix(const char *text) override;
    void Print(int kind, const char *format, va_list args) override;
    // Main thread only: delivers the queued messages oldest first.
    void Flush();
    bool Pending() const { return pending_; }

private:
    struct Entry {
        std::string text;
        int kind;
    };
    HostLock lock_{};
    std::string prefix_;
    std::deque<Entry> queue_;
    volatile bool pending_ = false;
};

// A client thread's sink: forwards to whatever sink the server holds, with the client's prefix.
class CDiagFunctionsProxy : public CDiagFunctions {
public:
    explicit CDiagFunctionsProxy(CDiagFunctions **server) : server_(server) {}
    void SetPrefix(const char *text) override { prefix_ = text ? text : ""; }
    void Print(int kind, const char *format, va_list args) override;

private:
    CDiagFunctions **server_;
    std::string prefix_;
};

// Collects the messages of a start-up into the caller's text buffer, one line each.
class CDiagFunctionsQVXStartup : public CDiagFunctions {
public:
    CDiagFunctionsQVXStartup(char *buffer, std::size_t capacity);
    void SetPrefix(const char *) override {}
    void Print(int kind, const char *format, va_list args) override;

private:
    char *buffer_;
    std::size_t capacity_;
};

} // namespace TCPPLUG
