// The task lists the awareness layer reads from a GDB connection: the processes the remote knows
// (its own process list when it offers one) and their threads, with names read from the remote's
// /proc or its thread descriptions.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "backends/gdb/gdbremote.h"

namespace {

constexpr int kTaskHeader = 17;
constexpr int kMaxListedThreads = 512;
constexpr int kMaxOsItems = 512;
constexpr std::size_t kMaxThreadName = 511;

void PutU32(std::uint8_t *at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The text of a column of one osdata item ("<column name="pid">12</column>"); empty when absent.
std::string Column(const std::string &item, const char *name) {
    const std::string open = std::string("<column name=\"") + name + "\">";
    const std::size_t at = item.find(open);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + open.size();
    const std::size_t end = item.find("</column>", start);
    return item.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A process name from the command column: the program's base name, kept whole for kernel threads
// ("[kworker/0:1]"), at most 63 characters.
std::string CommandName(const std::string &command) {
    std::string name = command;
    if (name.empty() || name[0] != '[') {
        const std::size_t stop = name.find_first_of(" :");
        const std::size_t slash = name.rfind('/', stop == std::string::npos ? std::string::npos : stop);
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
    }
    const std::size_t blank = name.find(' ');
    if (blank != std::string::npos)
        name.resize(blank);
    if (name.size() > 63)
        name.resize(63);
    return name;
}

} // namespace

// One task entry at offset: zero, the thread id (the process id for a process), the low half of the
// process id, the stopped flag, the entry's kind and the name. The offset after it; unchanged when
// it does not fit.
int CGdbRemote::AppendTask(std::uint8_t *out, int room, int offset, long process, long thread,
                           const std::string &name) {
    const int length = kTaskHeader + static_cast<int>(name.size()) + 1;
    if (!out || offset + length > room)
        return offset;
    bool stopped = !running;
    if (multiprocess) {
        const auto own = std::find_if(threads.begin(), threads.end(),
                                      [&](const GdbThreadEntry &t) { return t.thread == thread; });
        if (own != threads.end()) {
            stopped = own->stopped;
        } else {
            const auto parent = std::find_if(threads.begin(), threads.end(),
                                             [&](const GdbThreadEntry &t) { return t.process == process; });
            stopped = parent != threads.end() && parent->stopped;
            threads.push_back({process, thread, stopped});
        }
    }
    std::uint8_t *entry = out + offset;
    std::memset(entry, 0, kTaskHeader);
    PutU32(entry + 4, static_cast<std::uint32_t>(thread));
    entry[8] = static_cast<std::uint8_t>(process);
    entry[9] = static_cast<std::uint8_t>(process >> 8);
    entry[10] = stopped ? 1 : 0;
    PutU32(entry + 11, 0x00001605);
    std::memcpy(entry + kTaskHeader, name.c_str(), name.size() + 1);
    return offset + length;
}

std::string CGdbRemote::ThreadName(long process, long thread, const std::string &processName) {
    std::string name;
    if (targetKind == 5) {
        std::snprintf(text_, sizeof text_, "qThreadExtraInfo,%lx", static_cast<unsigned long>(thread));
        SendCommand(text_, GDB_BUFFER_SIZE);
        std::uint8_t decoded[kMaxThreadName + 1] = {};
        const std::size_t n = GDB_HexToBytes(text_, decoded, kMaxThreadName);
        name.assign(reinterpret_cast<const char *>(decoded),
                    strnlen(reinterpret_cast<const char *>(decoded), n));
    }
    if (name.empty()) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/task/%ld/comm", process, thread);
        if (FileOpen(path, false) >= 0) {
            std::uint8_t data[100] = {};
            const long n = FilePread(data, 99);
            if (n > 0)
                name.assign(reinterpret_cast<const char *>(data),
                            strnlen(reinterpret_cast<const char *>(data), n));
            FileClose();
        }
        // The kernel ends the name with a line feed, which is no part of it.
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
    }
    return name == processName ? std::string() : name;
}

int CGdbRemote::ListThreads(long process, int offset, const std::string &processName, std::uint8_t *out,
                            int room) {
    std::vector<std::pair<long, long>> listed;
    const char *request = "qfThreadInfo";
    while (listed.size() < kMaxListedThreads) {
        std::strcpy(text_, request);
        SendCommand(text_, GDB_BUFFER_SIZE);
        if (text_[0] != 'm')
            break;
        const char *p = text_ + 1;
        while (*p && listed.size() < kMaxListedThreads) {
            std::uint64_t owner = static_cast<std::uint64_t>(currentProcess);
            bool namedOwner = false;
            if (*p == 'p') {
                p = GDB_ParseHex(p + 1, &owner);
                namedOwner = true;
                if (*p == '.')
                    ++p;
            }
            std::uint64_t id = 0;
            const char *end = GDB_ParseHex(p, &id);
            if (end == p)
                break;
            long owningProcess = static_cast<long>(owner);
            if (namedOwner && owner == 0)
                owningProcess = process;
            listed.emplace_back(owningProcess, static_cast<long>(id));
            p = *end == ',' ? end + 1 : end;
        }
        request = "qsThreadInfo";
    }
    for (const auto &[owner, thread] : listed) {
        if (owner != process || thread == process)
            continue;
        std::string name = ThreadName(process, thread, processName);
        if (name.empty())
            name = processName + ":" + std::to_string(thread);
        offset = AppendTask(out, room, offset, process, thread, name);
    }
    return offset;
}

int CGdbRemote::ReadOsProcesses(std::uint8_t *out, int room) {
    if (support[GDB_PKT_XFER_OSDATA] == GDB_SUPPORT_NO)
        return -1;
    std::string document;
    if (ReadXfer("osdata", "processes", &document) < 0)
        return -1;
    int offset = 0;
    int items = 0;
    for (std::size_t at = document.find("<item>"); at != std::string::npos && items < kMaxOsItems;
         at = document.find("<item>", at)) {
        const std::size_t end = document.find("</item>", at);
        const std::string item = document.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? document.size() : end;
        ++items;
        const std::string pidText = Column(item, "pid");
        char *after = nullptr;
        const long pid = std::strtol(pidText.c_str(), &after, 10);
        const std::string name = CommandName(Column(item, "command"));
        if (pidText.empty() || after == pidText.c_str() || name.empty())
            continue;
        if (!out) {
            threads.push_back({pid, 0, false});
            continue;
        }
        offset = AppendTask(out, room, offset, pid, pid, name);
        const bool known = std::any_of(processes.begin(), processes.end(),
                                       [&](const GdbProcessEntry &p) { return p.process == pid; });
        if (known)
            offset = ListThreads(pid, offset, name, out, room);
    }
    return offset;
}

int CGdbRemote::ListTasks(std::uint8_t *out, int room) {
    const bool stopped = !running;
    if (stopped || (multiprocess && (nonStop || currentProcess < 0))) {
        if (!processes.empty())
            QueryCurrentThread(); // when qC answers, its ids become current
        const int length = ReadOsProcesses(out, room);
        if (length >= 0)
            return length;
    }
    int offset = 0;
    for (const GdbProcessEntry &process : processes) {
        if (process.process < 0)
            continue;
        if (targetKind != 5)
            offset = AppendTask(out, room, offset, process.process, process.process, process.name);
        if (stopped || (multiprocess && nonStop))
            offset = ListThreads(process.process, offset, process.name, out, room);
    }
    return offset;
}
