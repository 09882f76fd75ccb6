// Naming the format of a file from its first bytes, for Data.LOAD.AUTO and FILE.TYPE().

#include "sym/load/detect.h"

#include <cctype>
#include <cstring>

#include "cmd/par/functable.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "script/functions/conventions.h"
#include "sym/load/loaderror.h"
#include "sym/load/loadformat.h"

namespace {

constexpr int kBudget = 100000;

constexpr char STX = 0x02;
constexpr char DC2 = 0x12;

// Byte reader with the scan budget: -1 at the end of the file or when the budget is used up.
class Reader {
public:
    explicit Reader(FileObject *file) : file_(file) {}
    int Next() {
        if (used_ >= kBudget)
            return -1;
        ++used_;
        return FILE_ReadByte(file_);
    }

private:
    FileObject *file_;
    int used_ = 0;
};

const char *SRecordScan(Reader &r, int current) {
    while (current >= 0) {
        if (current == 'S') {
            const int digit = r.Next();
            if (digit >= '1' && digit <= '4') {
                static const char *const names[] = {"S1", "S2", "S3", "S4"};
                return names[digit - '1'];
            }
            current = digit;
        }
        while (current >= 0 && current != '\n')
            current = r.Next();
        if (current < 0)
            return nullptr;
        current = r.Next();
    }
    return nullptr;
}

const char *TransferScan(Reader &r, int current) {
    while (current >= 0 && current != STX && current != DC2)
        current = r.Next();
    if (current < 0)
        return nullptr;
    const int start = current;
    if (r.Next() != '$' || r.Next() != 'A')
        return nullptr;
    bool hex = false;
    int digits = 0;
    for (;;) {
        const int c = r.Next();
        if (c < 0)
            return nullptr;
        if (c == '\r' || c == '\n')
            continue;
        if (c >= '0' && c <= '7') {
            ++digits;
            continue;
        }
        if (c == '8' || c == '9' || (c >= 'A' && c <= 'F')) {
            ++digits;
            hex = true;
            continue;
        }
        if (c == ',') {
            digits = 0;
            continue;
        }
        const bool hexVariant = hex || digits == 2;
        switch (c) {
        case ' ':
            return hexVariant ? "ASCIIHEX" : "ASCIIOCT";
        case '%':
            return hexVariant ? "ASCIIHEXP" : "ASCIIOCTP";
        case '\'':
            if (start == STX)
                return hexVariant ? "ASCIIHEXA" : "ASCIIOCTA";
            return hexVariant ? "ASCIIHEXS" : "ASCIIOCTS";
        case '.':
            return "ASCIIHEXC";
        default:
            return nullptr;
        }
    }
}

// The keyword the content names, or null when it is not recognised.
const char *Detect(FileObject *file) {
    Reader r(file);
    const int first = r.Next();
    switch (first) {
    case -1:
        return nullptr;
    case 0x01:
        return r.Next() == 0xDF ? "XCOFF" : "COFF";
    case '$':
    case 'S':
        return SRecordScan(r, first);
    case ':':
        return "IH";
    case 'A': {
        for (const char *p = "SAP2"; *p != '\0'; ++p) {
            const int c = r.Next();
            if (c != *p)
                return TransferScan(r, c);
        }
        return "ASAP2";
    }
    case 'E': {
        for (const char *p = "ST"; *p != '\0'; ++p) {
            const int c = r.Next();
            if (c != *p)
                return TransferScan(r, c);
        }
        return "ESTFB";
    }
    case 'J':
        return "ROF";
    case 'M':
        return r.Next() == 'Z' ? "EXE" : "UBROF";
    case 0x7F:
        return "ELF";
    case 0xA5:
        return "UBROF";
    case 0xB2:
        return "OMF";
    case 0xE0:
        return "I";
    default:
        return TransferScan(r, first);
    }
}

} // namespace

const LoadFormatDescriptor *LOAD_FindFormatByKeyword(const char *keyword) {
    if (keyword == nullptr)
        return nullptr;
    for (int i = 0; i < LOAD_FORMAT_COUNT; ++i) {
        const char *longName = LOAD_FormatKeyword(i);
        const char *shortName = LOAD_FormatShortKeyword(i);
        if (std::strcmp(longName, keyword) != 0 && std::strcmp(shortName, keyword) != 0)
            continue;
        LoadState &s = LOAD_State();
        s.formatKeyword = longName[0] != '\0' ? longName : shortName;
        return s.registry != nullptr ? (*s.registry)[static_cast<std::size_t>(i)] : nullptr;
    }
    return nullptr;
}

int LoadFormatDetect(FileObject *file, LoadFormatDescriptor *out) {
    const char *keyword = Detect(file);
    const bool recognised = keyword != nullptr;
    const LoadFormatDescriptor *d = LOAD_FindFormatByKeyword(recognised ? keyword : "B");
    if (LOAD_State().registry == nullptr)
        return recognised ? 1 : 0;
    if (recognised && d == nullptr)
        LOAD_RaiseWrongForm();
    if (d != nullptr && out != nullptr)
        *out = *d;
    return recognised ? 1 : 0;
}

bool LOAD_FileType(const char *name, std::string *out) {
    LoadState &s = LOAD_State();
    s.registry = nullptr;
    FileObject *file = FILE_Open(name, FILE_OPEN_READ);
    if (file == nullptr)
        return false;
    std::string result = "BINARY";
    if (LoadFormatDetect(file, nullptr) != 0) {
        result = s.formatKeyword;
    } else if (FILE_Seek64(file, 0) == 0) {
        char head[1024];
        const std::int64_t n = FILE_Read(file, head, sizeof head);
        std::size_t i = 0;
        const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
        while (i < length && std::strchr(" \t\n\v\f\r", head[i]) != nullptr && head[i] != '\0')
            ++i;
        if (length - i >= 6) {
            std::string start(head + i, 5);
            for (char &c : start)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (start == "<?xml")
                result = "XML";
        }
    }
    FILE_Close(file);
    *out = result.substr(0, 4095);
    return true;
}

namespace {

void FileType(ParResult *result, const ParResult *const *args) {
    std::string type;
    if (!LOAD_FileType(FCT_ArgText(args[0]), &type)) {
        const char *id = FILE_GetLastError().identifier;
        FCT_Error(id[0] != '\0' ? id : "#FILE_ERRNFD");
    }
    FCT_SetString(result, type.c_str());
}

KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("FILE.TYPE", FCT_Conventional<FileType>, KEL_KIND_STRING, {KEL_KIND_STRING},
                    KEL_FN_CANONICAL, KEL_FUNC_RAWTEXT(0)),
    KelFunctionRecord{},
};

} // namespace

KelFunctionRecord *LOAD_FunctionTable() {
    return g_functions;
}
