#include "hostcmd/store.h"

// Placeholder until the writer is built: nothing is written.
void COM_StoreLine(const char *) {}
void COM_StorePrintf(const char *, ...) {}
void COM_StoreEmptyLine() {}
void COM_StoreOnOff(const char *, bool) {}
void COM_StoreDecimal(const char *, std::int32_t) {}
void COM_StoreDecimal64(const char *, std::int64_t) {}
void COM_StoreHex64(const char *, std::uint64_t, const char *) {}
void COM_StoreBeginIf(const char *) {}
void COM_StoreEndBlock() {}
void COM_StoreIfLine(const char *) {}
