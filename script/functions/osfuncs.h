// The script functions of the host: file names and attributes, the program's directories, the
// operating system and network identity, clocks, stored preferences, the language setting, a few
// build facts and the entry point of program files.
#pragma once

#include <cstddef>
#include <cstdint>

struct KelFunctionRecord;
struct ParResult;
struct FileObject;

// The table rows (end row last; its link may chain a further table).
KelFunctionRecord *FCT_OsFunctionTable();
// Links the OS functions and the tokenizer and directory functions (tokenfuncs.h) at the end of
// the general chain; safe to call again.
void FCT_InstallOsFunctionTables();

// Asks the operating-system driver for an environment variable: false when the driver is older
// than level 20 or the value is empty; otherwise the value (cut to size - 1) in buffer.
bool FCT_GetEnvironmentVariable(char *buffer, std::size_t size, const char *name);

// Readers of program-file formats, asked in order by FILE.auto.ENTRYPOINT.
class IFileFormat {
public:
    virtual ~IFileFormat() = default;
    virtual int HeaderSize() const = 0;
    virtual bool IsMyFormat(const std::uint8_t *bytes, int count) const = 0;
    // The program entry point, -1 when it cannot be read.
    virtual std::int64_t GetEntryPoint(FileObject *file) const = 0;
};

class CFileElf : public IFileFormat {
public:
    int HeaderSize() const override { return 4; }
    bool IsMyFormat(const std::uint8_t *bytes, int count) const override;
    std::int64_t GetEntryPoint(FileObject *file) const override;
};

// Reads a field of the ELF header ("e_entry" only); -1 when the header is short or the field
// unknown.
std::int64_t ELF_ReadHeaderField(FileObject *file, const char *field);

// The host's locale name as the script functions see it ("en-US", "ja-JP" ...); a test may set
// it (null: the host's own again).
const char *FCT_LocaleName();
void FCT_SetLocaleNameForTest(const char *name);

// The diagnostic state the DIAG.* functions read: the set of active loggers and four value texts.
void FCT_SetDiagLoggers(std::uint32_t mask);
void FCT_SetDiagValueText(int n, const char *text, std::size_t length);

// Start-up state: no file-format readers, no diagnostic values.
void FCT_OsFuncsResetState();
