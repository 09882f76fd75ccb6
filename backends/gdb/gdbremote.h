// A client connection to a GDB server over the remote serial protocol: the packet layer, the
// start-up handshake and feature negotiation, register, memory and breakpoint access and the
// all-stop run control the back end needs. One record per connection; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Hex helpers shared by the GDB modules -------------------------------------------------------

// Lower case, no leading zeros, at least one digit.
std::string GDB_Hex(std::uint64_t value);
// Exactly digits lower-case digits.
std::string GDB_HexFixed(std::uint64_t value, int digits);
std::string GDB_HexBytes(const std::uint8_t *bytes, std::size_t length);
// 0-15, or -1 for a character that is no hex digit (either case).
int GDB_HexDigit(char c);
// Reads hex digits up to the first other character; returns the position after the last digit.
const char *GDB_ParseHex(const char *text, std::uint64_t *value);
// Hex text to bytes, at most room; the number of bytes (an odd trailing digit is dropped).
std::size_t GDB_HexToBytes(const char *text, std::uint8_t *out, std::size_t room);

// The text after the last '/', cut at the first blank (a program's name from its command line).
std::string GDB_BaseName(const std::string &path);

// ---- Framing -----------------------------------------------------------------------------------

// "$data#cs"; empty when data would exceed the 4090 bytes one packet may carry.
std::string GDB_Frame(const char *data, std::size_t length);
// Escapes '#', '$' and '}' into out (at most room bytes); stops before a byte that would not fit.
// Returns the bytes written; *consumed gets the input bytes taken.
std::size_t GDB_EscapeBinary(const std::uint8_t *in, std::size_t length, char *out, std::size_t room,
                             std::size_t *consumed);
// Undoes the escape; the length, or -1 when the input ends right after a '}'.
long GDB_UnescapeBinary(const char *in, std::size_t length, std::uint8_t *out, std::size_t room);

// ---- The connection record --------------------------------------------------------------------

inline constexpr int GDB_BUFFER_SIZE = 4095;
inline constexpr int GDB_MAX_PACKET_DATA = 4090;
inline constexpr int GDB_DEFAULT_PACKET_SIZE = 4091;
inline constexpr int GDB_MAX_REGISTERS = 512;

enum GdbPacket : int {
    GDB_PKT_VCONT,
    GDB_PKT_X,
    GDB_PKT_P_WRITE,
    GDB_PKT_P_READ,
    GDB_PKT_Z0,
    GDB_PKT_VFILE_OPEN,
    GDB_PKT_VFILE_PREAD,
    GDB_PKT_VFILE_PWRITE,
    GDB_PKT_VFILE_CLOSE,
    GDB_PKT_VFILE_UNLINK,
    GDB_PKT_XFER_AUXV,
    GDB_PKT_XFER_FEATURES,
    GDB_PKT_XFER_LIBRARIES,
    GDB_PKT_XFER_MEMORY_MAP,
    GDB_PKT_XFER_SPU_READ,
    GDB_PKT_XFER_SPU_WRITE,
    GDB_PKT_XFER_OSDATA,
    GDB_PKT_XFER_THREADS,
    GDB_PKT_QSUPPORTED,
    GDB_PKT_QPASSSIGNALS,
    GDB_PKT_VATTACH,
    GDB_PKT_VRUN,
    GDB_PKT_QSTARTNOACKMODE,
    GDB_PKT_VKILL,
    GDB_PKT_XFER_SIGINFO_READ,
    GDB_PKT_XFER_SIGINFO_WRITE,
    GDB_PKT_CONDITIONAL_TRACEPOINTS,
    GDB_PKT_FAST_TRACEPOINTS,
    GDB_PKT_BC,
    GDB_PKT_BS,
    GDB_PKT_OWN_MEMORY_READ,
    GDB_PKT_OWN_MEMORY_WRITE,
    GDB_PKT_COUNT
};
enum GdbSupport : std::uint8_t { GDB_SUPPORT_UNKNOWN = 0, GDB_SUPPORT_YES = 1, GDB_SUPPORT_NO = 2 };

struct GdbLinkConfig {
    int pcRegister = 32;
    int registerSize = 4;
    int socket = 0;        // 0 for a serial link
    bool datagram = false; // a UDP socket: reads take whole datagrams
    int serial = -1;       // -1 for a socket link
    int targetKind = 0;
    int readTimeout = 500;
    bool littleEndian = true;
    char architecture[33] = {};
    int extensions = 1;
};

enum GdbStopKind : int {
    GDB_STOP_EXITED = 0,
    GDB_STOP_SIGNAL = 1,
    GDB_STOP_TERMINATED = 2,
    GDB_STOP_NONE = 11
};

struct GdbStopRecord {
    long process = 0;
    long thread = 0;
    std::uint8_t signal = 0;
    int core = -1;
    bool libraryChanged = false;
    std::int64_t pc = -1;
    int kind = GDB_STOP_NONE;
};

struct GdbBreakpointEntry {
    std::uint32_t address = 0;
    long thread = 0;
    int length = 4;
    int type = 0;
    std::uint8_t instruction[8] = {};
    std::uint8_t saved[4] = {};
};

struct GdbRegisterEntry {
    std::string name;
    int number = -1;
    int bits = 0;
    int offset = 0;
};

struct GdbThreadEntry {
    long process = 0;
    long thread = 0;
    bool stopped = false;
};

struct GdbProcessEntry {
    long process = -1;
    std::string name;
    int flag = 0;
};

struct GdbConnectResult {
    long process = -1;
    long thread = -1;
    bool stopped = false;
};

struct GdbPollState {
    bool running = false;
    bool exited = false;
    int signal = 0;
    int events = 0;
};

class CGdbRemote {
public:
    explicit CGdbRemote(const GdbLinkConfig &config);

    // Packet layer.
    int PutPacket(const char *data, std::size_t length);
    int GetPacket(char *buffer, int size, bool singleAttempt, bool notificationWait, int attempts);
    int SendCommand(char *text, int size);
    int ReadFrame(char *buffer, int size);
    int ReadChar(int timeoutMs, char *out);
    long ReadBytes(void *buffer, std::size_t count, int timeoutMs);
    int WriteRaw(const void *bytes, std::size_t length);
    void SkipPacket();
    void Log(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void LogText(const char *prefix, const char *trailer, const char *text);

    // Set-up and negotiation.
    int Connect(std::string *errorText, GdbConnectResult *result, int attachProcess, int *threadModel);
    int QuerySupported();
    void SetModes(bool nonStop, bool extended);
    void SetOptions(std::uint8_t options);
    void SendPassSignals();
    void SetSignalHandling(int action, int signal);
    void Disconnect(bool detach);
    int PacketOk(const char *reply, int entry);

    // Registers, memory, breakpoints.
    int ReadTargetDescription();
    int QueryRegisterInfo(int index, std::string *name);
    int ReadAllRegisters(std::uint8_t *buffer, int size, int *length, int threadIndex);
    int ReadRegister(int index, std::uint8_t *buffer, int length, int threadIndex);
    int WriteRegister(int index, const std::uint8_t *buffer, int length, int threadIndex);
    long ReadMemory(std::uint32_t address, std::uint8_t *buffer, std::uint32_t length, int threadIndex);
    long WriteMemory(std::uint32_t address, const std::uint8_t *buffer, std::uint32_t length,
                     int threadIndex);
    long ReadPhysical(std::uint32_t address, std::uint32_t access, std::uint8_t *buffer, std::uint32_t length,
                      int threadIndex);
    long WritePhysical(std::uint32_t address, std::uint32_t access, const std::uint8_t *buffer,
                       std::uint32_t length, int threadIndex);
    bool PhysicalAvailable(bool write) const;
    int InsertBreakpoints(long process, long thread, int count, const GdbBreakpointEntry *entries);
    int RemoveBreakpoints(long process, long thread);
    int InsertSoftwareBreakpoint(std::uint32_t address, std::uint8_t *saved, const std::uint8_t *instruction,
                                 int length, long thread);
    int RemoveSoftwareBreakpoint(std::uint32_t address, const std::uint8_t *saved, int length, long thread);

    // Run control and stop replies (all-stop).
    int Resume(long process, long thread);
    int RunToAddress(long process, long thread, std::uint32_t address, const std::uint8_t *instruction,
                     int length);
    int Stop(long process, long thread);
    void PollStop(GdbPollState *state, long *process, long *thread);
    void WaitAllStop(GdbPollState *state);
    void WaitNonStop(GdbPollState *state);
    // Collects the pending stop notification and the further stops with vStopped.
    void DrainStops();
    int DumpPcHistory();
    int ParseStopReply(const char *text, GdbStopRecord *record);
    int SelectThread(long process, long thread, bool forG);
    void UpdateThreads(long process, long thread, bool resumed, bool remove);
    void AddProcess(long process, long thread, const std::string &name, int flag);
    void QueueEvent(const std::uint8_t *bytes, int length);
    int CollectEvents(std::uint8_t *out, int room);
    int MonitorCommand(const char *text);
    std::string ProcessName(long process);

    // Task lists for the awareness layer: entries of 17 bytes and a name, one after the other.
    // ListTasks and ListThreads return the length written; ReadOsProcesses -1 when the remote has
    // no process list (without an output buffer it only fills the thread list).
    int ListTasks(std::uint8_t *out, int room);
    int ReadOsProcesses(std::uint8_t *out, int room);
    int ListThreads(long process, int offset, const std::string &processName, std::uint8_t *out, int room);
    // The thread's own name, empty when it has none or shares the process's name.
    std::string ThreadName(long process, long thread, const std::string &processName);

    // Remote files.
    int FileOpen(const char *name, bool write);
    long FilePread(std::uint8_t *buffer, int count);
    int FileClose();
    long FilePwrite(const std::uint8_t *data, int count);
    int FileUnlink(const char *name);

    // Processes.
    int Kill(long process);
    int DetachProcess(long process);
    int SelectProcess(long process, long thread);
    int Attach(long process, std::string *name);
    int RunProgram(const char *text, std::string *baseName);

    // The thread id in the protocol's notation.
    std::string ThreadIdText(long process, long thread) const;
    const char *Reply() const { return reply_; }

    // ---- State (read by the back end and by tests) ----
    int socket;
    int serial;
    bool isSocket;
    int readTimeout;
    int packetSize = GDB_DEFAULT_PACKET_SIZE;
    std::uint8_t debugFlags = 0;
    bool dead = false;
    bool targetRunning = false;
    bool multiprocess = false;
    bool linkClosed = false;
    bool stopPending = false;
    GdbStopRecord pendingStop;
    std::vector<GdbStopRecord> stopQueue;
    int lastSerialTimeout = -1;
    bool datagram = false;
    std::string received; // the unread rest of the last datagram

    int pcRegister;
    int registerSize;
    bool littleEndian;
    std::string architecture;
    int targetKind;
    int extensionsOffered;
    std::uint8_t support[GDB_PKT_COUNT] = {};
    bool remoteNonStop = false, conditionalTracepoints = false, fastTracepoints = false,
         disconnectedTracing = false, extensionsActive = false, reverseExtensions = false, vContStop = false;
    bool extended = false, nonStop = false, allThreadsBreak = false, connected = false;
    int threadModel = 2;
    int attachProcess = 0;
    long currentProcess = -1, currentThread = -1, selectedG = -1, selectedC = -1;
    int threadBase = 1;
    bool running = false;
    int runningCount = 0;
    std::vector<GdbProcessEntry> processes;
    std::vector<GdbThreadEntry> threads;
    std::vector<std::vector<std::uint8_t>> events;
    int eventsPending = 0;
    std::vector<GdbRegisterEntry> registers;
    bool descriptionRead = false;
    int memoryFormat = 0;
    std::vector<GdbBreakpointEntry> breakpoints;
    int breakpointsSet = 0;
    std::uint8_t stopSignals[256], printSignals[256], passSignals[256];
    std::string lastPassSignals;
    bool tempPending = false;
    long tempProcess = 0;
    std::uint32_t tempAddress = 0;
    int tempLength = 0;
    std::uint8_t tempSaved[4] = {};
    int fileDescriptor = -1;
    std::uint32_t fileOffset = 0;

private:
    void HandleNotification(const char *text);
    int SelectForAccess(int threadIndex);
    int ReadRegisterFromAll(int index, std::uint8_t *buffer, int length, int threadIndex);
    int ReadXfer(const char *object, const char *annex, std::string *out);
    void ParseRegisterTags(const std::string &document, int *nextNumber);
    void ForgetSelection();
    int ReadThreadList();
    int QueryCurrentThread();
    int AppendTask(std::uint8_t *out, int room, int offset, long process, long thread,
                   const std::string &name);
    bool BreakpointApplies(const GdbBreakpointEntry &entry, long process, long thread, bool forInsert) const;

    char text_[GDB_BUFFER_SIZE + 1] = {};
    char reply_[GDB_BUFFER_SIZE + 1] = {};
};

CGdbRemote *GDB_CreateRemote(const GdbLinkConfig &config);
void GDB_FreeRemote(CGdbRemote *remote);

// Where the protocol log and the information texts go (the information message line by default);
// tests put their own in. Null restores the default.
using GdbTextSink = void (*)(const char *text);
void GDB_SetTextSink(GdbTextSink sink);
void GDB_ShowInfo(const char *text);
// The link time-out factor of the serial line (SETUP.TIMEOUT), 1 unless set.
void GDB_SetLinkTimeoutFactor(int factor);
