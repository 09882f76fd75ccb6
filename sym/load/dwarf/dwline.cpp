#include "sym/load/dwarf/dwline.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/file/fileobj.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/load/elf/dwarfutil.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"
#include "sym/load/loaderror.h"

namespace {

constexpr std::size_t kMaxName = 1042;
constexpr std::uint32_t kMaxExtendedLength = 1044;
constexpr std::uint32_t kTooLongString = 0xffff;
constexpr int kMaxOperands = 255;

// DWARF constants of the line table.
enum : std::uint8_t {
    kFormData2 = 0x05,
    kFormString = 0x08,
    kFormData1 = 0x0b,
    kFormUdata = 0x0f,
    kFormData16 = 0x1e,
    kFormLineStrp = 0x1f,
};
enum : std::uint32_t { kLnctPath = 1, kLnctDirectory = 2, kLnctTimestamp = 3, kLnctSize = 4, kLnctMd5 = 5 };

// Bounded reads of the section: a read past the limit sets the failure flag and yields 0.
struct Cursor {
    const std::uint8_t *data;
    std::uint32_t pos;
    std::uint32_t end;
    bool big;
    bool fail = false;

    bool Have(std::uint64_t n) {
        if (fail || n > end - pos) {
            fail = true;
            return false;
        }
        return true;
    }
    std::uint64_t Fixed(int n) {
        if (!Have(n))
            return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t b = data[pos + i];
            v |= big ? b << (8 * (n - 1 - i)) : b << (8 * i);
        }
        pos += n;
        return v;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Fixed(1)); }
    // An unsigned LEB128 of at most 32 bits: larger values are malformed.
    std::uint32_t Uleb() {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            if (!Have(1))
                return 0;
            const std::uint8_t b = data[pos++];
            if (shift < 64)
                v |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                break;
            if (shift >= 63) {
                fail = true;
                return 0;
            }
        }
        if (v > 0xffffffffu) {
            fail = true;
            return 0;
        }
        return static_cast<std::uint32_t>(v);
    }
    std::int32_t Sleb() {
        std::int64_t v = 0;
        int shift = 0;
        std::uint8_t b = 0;
        do {
            if (!Have(1))
                return 0;
            b = data[pos++];
            if (shift < 64)
                v |= std::int64_t(std::uint64_t(b & 0x7f) << shift);
            shift += 7;
            if ((b & 0x80) && shift >= 70) {
                fail = true;
                return 0;
            }
        } while (b & 0x80);
        if (shift < 64 && (b & 0x40))
            v |= -(std::int64_t(1) << shift);
        if (v < INT32_MIN || v > INT32_MAX) {
            fail = true;
            return 0;
        }
        return static_cast<std::int32_t>(v);
    }
    // A NUL-terminated string in place; its length, or -1 when it runs past the limit.
    std::int64_t String(const char **out) {
        if (fail)
            return -1;
        const void *nul = std::memchr(data + pos, 0, end - pos);
        if (!nul) {
            fail = true;
            return -1;
        }
        *out = reinterpret_cast<const char *>(data + pos);
        const auto n = static_cast<const std::uint8_t *>(nul) - (data + pos);
        pos += static_cast<std::uint32_t>(n) + 1;
        return n;
    }
};

struct FileEntry {
    std::string name;
    std::uint32_t directory = 0; // 1 = the first directory of the table, 0 = the compilation directory
    std::uint64_t size = 0;
    std::uint64_t time = 0;
    int mark =
        0; // 0 not the unit's own file, 1 ordinary, 2 the unit's own, 3 entry 0 of version 5, 4 its twin
    SymSourceFile *record = nullptr;
};

struct FunctionLine {
    std::uint32_t start, access, space, fileIndex;
    std::int32_t line;
};

struct SharedTable {
    SymSourceFile **files = nullptr;
    std::uint32_t count = 0;
};

struct LineState {
    DwarfLineOptions options;
    std::vector<DwarfLineUnit> queue;
    std::size_t next = 0;
    bool sorted = false;
    std::uint32_t lastOffset = 0;
    bool haveLast = false;
    SharedTable lastTable;
    std::uint32_t badFiles = 0;
    std::uint64_t bytes = 0;
    std::vector<std::uint8_t> section;
    bool sectionRead = false;
    std::unordered_map<const SymModuleRecord *, SharedTable> tables;
    std::unordered_map<const SymModuleRecord *, std::vector<FunctionLine>> functionLines;
    // The source files made in the current context, by path: a header shared by many units is one
    // record. Only records of the current context are handed out.
    const SymLoadContext *filesContext = nullptr;
    std::unordered_map<std::string, SymSourceFile *> files;
};
LineState g_line;

void ResetLineReaderState() {
    g_line = LineState{};
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsAbsolute(const std::string &path) {
    return (!path.empty() && IsSeparator(path[0])) ||
           (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
}

std::string Join(const std::string &directory, const std::string &name) {
    if (directory.empty())
        return name;
    if (IsSeparator(directory.back()))
        return directory + name;
    return directory + "/" + name;
}

// Doubled separators become one and "./" steps vanish; nothing else of the path changes.
std::string CleanPath(const std::string &path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (IsSeparator(c) && !out.empty() && IsSeparator(out.back()))
            continue;
        if (c == '.' && (out.empty() || IsSeparator(out.back())) &&
            (i + 1 == path.size() || IsSeparator(path[i + 1])) && i + 1 < path.size()) {
            ++i; // "./" in the middle or at the start
            continue;
        }
        out.push_back(c);
    }
    return out;
}

bool EndsWith(const char *s, std::size_t n, const char *tail) {
    const std::size_t t = std::strlen(tail);
    return n >= t && std::memcmp(s + n - t, tail, t) == 0;
}

bool SamePath(const std::string &a, const char *b) {
    if (!b)
        return false;
    const std::size_t n = std::strlen(b);
    return a.size() == n && ELF_ComparePaths(a.c_str(), b) == 0;
}

class ProgramReader {
public:
    ProgramReader(const DwarfLineSection &section, std::uint32_t offset, const DwarfLineUnit &unit)
        : sec_(section), unit_(unit), c_{section.data, offset, section.size, section.bigEndian},
          fileModule_(unit.fileModule ? unit.fileModule : unit.module) {}

    DwarfLineResult Run();

private:
    void Warn(std::uint32_t at) {
        if (sec_.slot)
            DWARF_WarnWrongItem(sec_.slot, at);
        else
            LOAD_Warning("#load_wwrongitems");
    }
    bool Malformed() {
        Warn(c_.pos);
        result_.ok = false;
        return false;
    }
    bool Header();
    bool Directories();
    bool Files();
    bool EntryFormat(std::vector<std::pair<std::uint32_t, std::uint32_t>> *format);
    bool FormString(std::uint32_t form, std::string *out, bool *tooLong);
    bool LineString(std::string *out);
    void MarkEntries();
    std::string FullPath(const FileEntry &entry) const;
    void MakeRecord(FileEntry &entry);
    SymSourceFile *OwnFile();
    bool Program();
    bool Extended();
    void Row();
    void EndSequence();
    void ResetRegisters();
    SymSourceFile *Select(std::size_t index);
    void FinishUnit();

    const DwarfLineSection &sec_;
    const DwarfLineUnit &unit_;
    Cursor c_;
    SymModuleRecord *fileModule_;
    DwarfLineResult result_;
    bool dwarf64_ = false;
    std::uint32_t unitEnd_ = 0;
    std::uint16_t version_ = 0;
    std::uint8_t minInst_ = 1, defaultStmt_ = 1, lineRange_ = 1, opcodeBase_ = 1;
    std::int8_t lineBase_ = 0;
    std::uint8_t opLengths_[256] = {};
    std::vector<std::string> dirs_;
    std::vector<FileEntry> files_;
    SymSourceFile *ownFile_ = nullptr;
    // Registers.
    std::uint32_t address_ = 0;
    std::int64_t line_ = 1;
    std::uint32_t column_ = 0;
    int stmt_ = 1; // negative: the sequence is suppressed
    SymSourceFile *file_ = nullptr;
    bool fileDefault_ = true;
    SymLineRecord *last_ = nullptr;
};

bool ProgramReader::LineString(std::string *out) {
    const std::uint32_t at = c_.pos;
    std::uint64_t offset = c_.Fixed(dwarf64_ ? 8 : 4);
    if (c_.fail)
        return Malformed();
    if (!sec_.lineStr || sec_.lineStrSize == 0)
        return Malformed();
    offset -= sec_.lineStrAddress;
    if (offset >= sec_.lineStrSize) {
        Warn(at);
        offset = 0;
    }
    const char *s = reinterpret_cast<const char *>(sec_.lineStr + offset);
    const void *nul = std::memchr(s, 0, sec_.lineStrSize - offset);
    const std::size_t n = nul ? static_cast<const char *>(nul) - s : sec_.lineStrSize - offset;
    if (n > kTooLongString) {
        if (sec_.lineStrSlot)
            DWARF_WarnWrongItem(sec_.lineStrSlot, static_cast<std::uint32_t>(offset));
        else
            LOAD_Warning("#load_wwrongitems");
        *out = "(too long name)";
        return true;
    }
    if (n > kMaxName)
        return Malformed();
    out->assign(s, n);
    return true;
}

bool ProgramReader::FormString(std::uint32_t form, std::string *out, bool *tooLong) {
    if (form == kFormLineStrp)
        return LineString(out);
    if (form != kFormString)
        return Malformed();
    const char *s = nullptr;
    const std::int64_t n = c_.String(&s);
    if (n < 0)
        return Malformed();
    if (static_cast<std::size_t>(n) > kMaxName) {
        if (tooLong) {
            *tooLong = true;
            out->assign(s, static_cast<std::size_t>(n));
            return true;
        }
        return Malformed();
    }
    out->assign(s, static_cast<std::size_t>(n));
    return true;
}

bool ProgramReader::Header() {
    const std::uint32_t start = c_.pos;
    std::uint64_t length = c_.Fixed(4);
    if (length == 0xffffffffu) {
        dwarf64_ = true;
        length = c_.Fixed(8);
    } else if (length >= 0xfffffff0u) {
        c_.fail = true;
    }
    if (c_.fail || length > c_.end - c_.pos) {
        // No length to trust: nothing behind it can be found either.
        result_.next = sec_.size;
        c_.pos = start;
        return Malformed();
    }
    unitEnd_ = c_.pos + static_cast<std::uint32_t>(length);
    c_.end = unitEnd_;
    result_.next = unitEnd_;
    version_ = static_cast<std::uint16_t>(c_.Fixed(2));
    if (c_.fail || version_ < 1 || version_ > 5)
        return Malformed();
    if (version_ == 5)
        c_.Fixed(2);            // address_size, segment_selector_size
    c_.Fixed(dwarf64_ ? 8 : 4); // header_length: the opcodes follow the file table
    minInst_ = c_.U8();
    if (version_ >= 4)
        c_.U8(); // maximum_operations_per_instruction
    defaultStmt_ = c_.U8();
    lineBase_ = static_cast<std::int8_t>(c_.U8());
    const std::uint32_t rangeAt = c_.pos;
    lineRange_ = c_.U8();
    opcodeBase_ = c_.U8();
    if (c_.fail)
        return Malformed();
    if (DWARF_LineOptions().forceLines)
        defaultStmt_ = 1;
    if (minInst_ == 0) {
        Warn(rangeAt);
        minInst_ = 1;
    }
    if (lineRange_ == 0) {
        Warn(rangeAt);
        lineRange_ = 1;
    }
    for (int op = 1; op < opcodeBase_; ++op)
        opLengths_[op] = c_.U8();
    return c_.fail ? Malformed() : true;
}

bool ProgramReader::EntryFormat(std::vector<std::pair<std::uint32_t, std::uint32_t>> *format) {
    const std::uint8_t count = c_.U8();
    for (int i = 0; i < count && !c_.fail; ++i) {
        const std::uint32_t type = c_.Uleb();
        const std::uint32_t form = c_.Uleb();
        format->emplace_back(type, form);
    }
    return c_.fail ? Malformed() : true;
}

bool ProgramReader::Directories() {
    if (version_ < 5) {
        for (;;) {
            const char *s = nullptr;
            const std::int64_t n = c_.String(&s);
            if (n < 0)
                return Malformed();
            if (n == 0)
                return true;
            if (static_cast<std::size_t>(n) > kMaxName) {
                if (s[0] != 'X')
                    return Malformed();
                dirs_.emplace_back("XXXXXXXXXX");
                continue;
            }
            dirs_.push_back(CleanPath(std::string(s, static_cast<std::size_t>(n))));
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> format;
    if (!EntryFormat(&format))
        return false;
    const std::uint32_t count = c_.Uleb();
    if (c_.fail)
        return Malformed();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string path;
        for (const auto &[type, form] : format) {
            std::string value;
            bool tooLong = false;
            if (!FormString(form, &value, &tooLong))
                return false;
            if (type == kLnctPath)
                path = tooLong ? (value[0] == 'X' ? "XXXXXXXXXX" : std::string()) : value;
            if (tooLong && value[0] != 'X' && type == kLnctPath)
                return Malformed();
        }
        dirs_.push_back(CleanPath(path));
    }
    return true;
}

bool ProgramReader::Files() {
    if (version_ < 5) {
        for (;;) {
            const char *s = nullptr;
            const std::int64_t n = c_.String(&s);
            if (n < 0)
                return Malformed();
            if (n == 0)
                return true;
            if (static_cast<std::size_t>(n) > kMaxName)
                return Malformed();
            FileEntry e;
            e.name = CleanPath(std::string(s, static_cast<std::size_t>(n)));
            const std::uint32_t dirAt = c_.pos;
            e.directory = c_.Uleb();
            e.time = c_.Uleb();
            e.size = c_.Uleb();
            if (c_.fail)
                return Malformed();
            if (e.directory > dirs_.size()) {
                Warn(dirAt);
                e.directory = 0;
            }
            files_.push_back(std::move(e));
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> format;
    if (!EntryFormat(&format))
        return false;
    const std::uint32_t count = c_.Uleb();
    if (c_.fail)
        return Malformed();
    for (std::uint32_t i = 0; i < count; ++i) {
        FileEntry e;
        const std::uint32_t entryAt = c_.pos;
        for (const auto &[type, form] : format) {
            const bool stringForm = form == kFormString || form == kFormLineStrp;
            if ((type == kLnctPath) != stringForm)
                return Malformed();
            if (type == kLnctPath) {
                if (!FormString(form, &e.name, nullptr))
                    return false;
                e.name = CleanPath(e.name);
                continue;
            }
            std::uint64_t value = 0;
            switch (form) {
            case kFormData1:
                value = c_.U8();
                break;
            case kFormData2:
                value = c_.Fixed(2);
                break;
            case kFormUdata:
                value = c_.Uleb();
                break;
            case kFormData16:
                c_.Have(16) && (c_.pos += 16);
                break;
            default:
                return Malformed();
            }
            if (c_.fail)
                return Malformed();
            switch (type) {
            case kLnctDirectory:
                e.directory = static_cast<std::uint32_t>(value) + 1;
                break;
            case kLnctTimestamp:
                e.time = value;
                break;
            case kLnctSize:
                e.size = value;
                break;
            case kLnctMd5:
                break;
            default:
                return Malformed();
            }
        }
        if (e.directory > dirs_.size()) {
            Warn(entryAt);
            e.directory = 0;
        }
        files_.push_back(std::move(e));
    }
    return true;
}

void ProgramReader::MarkEntries() {
    int counted = 0;
    bool own = false;
    if (version_ < 5) {
        for (FileEntry &e : files_) {
            if (!DWARF_IsCompilationSource(e.name.c_str()))
                continue;
            ++counted;
            e.mark = 1;
            std::string joined = e.name;
            if (e.directory >= 1 && e.directory <= dirs_.size())
                joined = Join(dirs_[e.directory - 1], e.name);
            for (const char *name : {unit_.name, unit_.secondName})
                if (SamePath(e.name, name) || SamePath(joined, name))
                    e.mark = 2;
            own = own || e.mark == 2;
        }
    } else if (!files_.empty()) {
        // Entry 0 often names the unit as the compiler was given it (an absolute path) while the
        // rows use a later entry that spells it relative to a directory: the paths decide.
        files_[0].mark = 3;
        const std::string own = FullPath(files_[0]);
        for (std::size_t i = 1; i < files_.size(); ++i)
            if (files_[i].name == files_[0].name || SamePath(FullPath(files_[i]), own.c_str()))
                files_[i].mark = 4;
    }
    if (counted > 1 && own)
        for (FileEntry &e : files_)
            if (e.mark == 1)
                e.mark = 0;
}

std::string ProgramReader::FullPath(const FileEntry &e) const {
    std::string path = e.name;
    if (e.directory >= 1 && e.directory <= dirs_.size() && !IsAbsolute(path))
        path = Join(dirs_[e.directory - 1], path);
    if (!IsAbsolute(path) && unit_.compDir && *unit_.compDir)
        path = Join(unit_.compDir, path);
    return CleanPath(path);
}

void ProgramReader::MakeRecord(FileEntry &e) {
    const DwarfLineOptions &o = DWARF_LineOptions();
    std::string directory;
    if (e.directory >= 1 && e.directory <= dirs_.size() && !o.relPath2)
        directory = dirs_[e.directory - 1];
    e.record =
        DWARF_GetLineFileRecord(fileModule_, unit_.compDir, e.name.c_str(),
                                directory.empty() ? nullptr : directory.c_str(), e.time, e.size, e.mark != 0);
}

SymSourceFile *ProgramReader::OwnFile() {
    if (!ownFile_ && unit_.name)
        ownFile_ = DWARF_GetLineFileRecord(fileModule_, unit_.compDir, unit_.name, nullptr, 0, 0, false);
    return ownFile_;
}

// The file register after selecting entry `index`: null when the rows of that file are not kept.
SymSourceFile *ProgramReader::Select(std::size_t index) {
    const FileEntry &e = files_[index];
    if (e.mark == 0 && !DWARF_LineOptions().includeLines)
        return nullptr;
    return e.record;
}

void ProgramReader::ResetRegisters() {
    address_ = 0;
    line_ = 1;
    column_ = 0;
    stmt_ = defaultStmt_ ? 1 : 0;
    last_ = nullptr;
    file_ = nullptr;
    fileDefault_ = true;
}

void ProgramReader::Row() {
    if (fileDefault_) {
        fileDefault_ = false;
        if (files_.empty())
            file_ = OwnFile();
        else
            file_ = Select(version_ == 5 && files_.size() >= 2 ? 1 : 0);
    }
    if (stmt_ <= 0 || !file_ || line_ < 1 || line_ > INT32_MAX)
        return;
    const DwarfLineOptions &o = DWARF_LineOptions();
    const std::int32_t column = o.columns ? static_cast<std::int32_t>(column_) : 0;
    const auto line = static_cast<std::int32_t>(line_);
    if (last_ && !o.bugfix8 && last_->start == address_ && last_->access == unit_.access &&
        last_->space == unit_.space && last_->sourceFile == file_ && last_->column == column &&
        last_->line + 1 == line) {
        last_->line = line;
        return;
    }
    SymLineRecord t{};
    t.start = address_;
    t.end = address_ - 1;
    t.access = unit_.access;
    t.space = unit_.space;
    t.line = line;
    t.column = column;
    t.firstColumn = -1;
    t.lastColumn = -1;
    t.sourceFile = file_;
    t.module = unit_.module;
    last_ = SYM_AddLineRecord(&t);
    ++result_.rows;
}

void ProgramReader::EndSequence() {
    if (last_ && last_->end < address_ && address_ - last_->end < 256)
        last_->end = address_ - 1;
}

bool ProgramReader::Extended() {
    const std::uint32_t at = c_.pos;
    const std::uint32_t length = c_.Uleb();
    if (c_.fail)
        return Malformed();
    if (length == 0) {
        // End of the program: whatever follows inside the unit is padding.
        if (last_ && last_->end < address_ - 1)
            last_->end = address_ - 1;
        c_.pos = unitEnd_;
        return true;
    }
    if (length > kMaxExtendedLength || length > unitEnd_ - c_.pos) {
        c_.pos = at;
        return Malformed();
    }
    const std::uint32_t operandEnd = c_.pos + length;
    const std::uint8_t sub = c_.U8();
    Cursor operand{c_.data, c_.pos, operandEnd, c_.big};
    c_.pos = operandEnd;
    switch (sub) {
    case 1: // end_sequence
        EndSequence();
        if (c_.pos < unitEnd_)
            ResetRegisters();
        break;
    case 2: { // set_address
        const std::uint32_t n = operandEnd - operand.pos;
        if (n < 4)
            return Malformed();
        address_ = static_cast<std::uint32_t>(operand.Fixed(n >= 8 ? 8 : 4));
        const std::uint32_t moduleStart = unit_.module ? unit_.module->head.start : 0;
        const DwarfLineOptions &o = DWARF_LineOptions();
        if (unit_.discarded || address_ == 0xffffffffu ||
            (address_ == 0 && moduleStart != 0 && !o.zeroSym && !o.anySym))
            stmt_ = -1;
        break;
    }
    case 3: { // define_file
        const char *s = nullptr;
        const std::int64_t n = operand.String(&s);
        if (n < 0 || static_cast<std::size_t>(n) > kMaxName)
            return Malformed();
        FileEntry e;
        e.name = CleanPath(std::string(s, static_cast<std::size_t>(n)));
        const std::uint32_t dirAt = operand.pos;
        e.directory = operand.Uleb();
        e.time = operand.Uleb();
        e.size = operand.Uleb();
        if (operand.fail)
            return Malformed();
        if (e.directory > dirs_.size()) {
            Warn(dirAt);
            e.directory = 0;
        }
        e.mark = version_ < 5 && DWARF_IsCompilationSource(e.name.c_str()) ? 1 : 0;
        MakeRecord(e);
        files_.push_back(std::move(e));
        break;
    }
    case 4: // set_discriminator
        break;
    default:
        Warn(at);
        break;
    }
    return true;
}

bool ProgramReader::Program() {
    ResetRegisters();
    const DwarfLineOptions &o = DWARF_LineOptions();
    while (c_.pos < unitEnd_) {
        const std::uint32_t at = c_.pos;
        const std::uint8_t op = c_.U8();
        if (op >= 10 && op >= opcodeBase_) {
            const std::uint32_t adjusted = op - opcodeBase_;
            line_ += lineBase_ + static_cast<int>(adjusted % lineRange_);
            address_ += (adjusted / lineRange_) * minInst_;
            Row();
            continue;
        }
        switch (op) {
        case 0:
            if (!Extended())
                return false;
            break;
        case 1:
            Row();
            break;
        case 2:
            address_ += c_.Uleb() * minInst_;
            break;
        case 3:
            line_ += c_.Sleb();
            break;
        case 4: {
            const std::uint32_t n = c_.Uleb();
            if (c_.fail)
                break;
            if (version_ < 5 && n == 0)
                break;
            const std::size_t index = version_ < 5 ? n - 1 : n;
            if (index >= files_.size()) {
                ++result_.badFiles;
                break;
            }
            file_ = Select(index);
            fileDefault_ = false;
            break;
        }
        case 5:
            column_ = c_.Uleb();
            break;
        case 6:
            if (!o.forceLines && stmt_ >= 0)
                stmt_ = stmt_ ? 0 : 1;
            if (o.bugfix2)
                Row();
            break;
        case 7:
            break;
        case 8:
            address_ += ((255u - opcodeBase_) / lineRange_) * minInst_;
            break;
        case 9:
            address_ += static_cast<std::uint32_t>(c_.Fixed(2));
            break;
        case 10:
            if (o.bugfix8 && last_ && last_->start < address_)
                last_->end = address_ - 1;
            break;
        case 11:
            break;
        default:
            // Every declared operand is skipped, or the opcodes behind it would be misread.
            for (int i = 0; i < opLengths_[op] && i < kMaxOperands && !c_.fail; ++i)
                c_.Uleb();
            break;
        }
        if (c_.fail) {
            c_.pos = at;
            return Malformed();
        }
    }
    return true;
}

void ProgramReader::FinishUnit() {
    // A table indexed by DW_AT_decl_file: versions before 5 count from 1.
    const std::uint32_t shift = version_ < 5 ? 1 : 0;
    const std::uint32_t count = static_cast<std::uint32_t>(files_.size()) + shift;
    auto **table = static_cast<SymSourceFile **>(SYM_Alloc(sizeof(SymSourceFile *) * (count ? count : 1)));
    table[0] = nullptr;
    for (std::size_t i = 0; i < files_.size(); ++i)
        table[i + shift] = files_[i].record;
    result_.files = table;
    result_.fileCount = count;
    if (!unit_.module)
        return;
    auto it = g_line.functionLines.find(unit_.module);
    if (it == g_line.functionLines.end())
        return;
    for (const FunctionLine &f : it->second) {
        if (f.fileIndex >= count || !table[f.fileIndex] || f.line < 1)
            break;
        SymLineRecord t{};
        t.start = f.start;
        t.end = f.start - 1;
        t.access = f.access;
        t.space = f.space;
        t.line = f.line;
        t.firstColumn = -1;
        t.lastColumn = -1;
        t.sourceFile = table[f.fileIndex];
        t.module = unit_.module;
        SYM_AddLineRecord(&t);
        ++result_.rows;
    }
    g_line.functionLines.erase(it);
}

DwarfLineResult ProgramReader::Run() {
    result_.next = sec_.size;
    if (!sec_.data || c_.pos >= sec_.size) {
        result_.next = sec_.size;
        return result_;
    }
    result_.ok = true;
    bool whole = Header() && Directories() && Files();
    if (whole) {
        MarkEntries();
        for (FileEntry &e : files_)
            MakeRecord(e);
        whole = Program();
    }
    if (version_ >= 1 && version_ <= 5 && unitEnd_)
        FinishUnit();
    return result_;
}

} // namespace
QVX_REGISTER_RESET(ResetLineReaderState, QVX_RESET_SUBSYSTEM)

DwarfLineOptions &DWARF_LineOptions() {
    return g_line.options;
}

bool DWARF_IsCompilationSource(const char *name) {
    if (!name || name[0] == '<')
        return false;
    const std::size_t n = std::strlen(name);
    if (EndsWith(name, n, ".h") || EndsWith(name, n, ".H"))
        return false;
    for (const char *tail : {".inl", ".hpp", ".ipp", ".hxx", ".tcc"})
        if (EndsWith(name, n, tail))
            return false;
    const void *dot = n > 1 ? std::memchr(name, '.', n - 1) : nullptr;
    return dot != nullptr;
}

SymSourceFile *DWARF_GetLineFileRecord(SymModuleRecord *module, const char *compDir, const char *name,
                                       const char *directory, std::uint64_t modificationTime,
                                       std::uint64_t fileSize, bool primary) {
    const DwarfLineOptions &o = DWARF_LineOptions();
    std::string path = name ? name : "";
    if (directory && *directory && !IsAbsolute(path))
        path = Join(directory, path);
    if (!IsAbsolute(path) && compDir && *compDir && !o.relPath)
        path = Join(compDir, path);
    path = CleanPath(path);
    SymSourceFile *file = nullptr;
    if (module && module->primarySource && module->primarySource->pathLength == path.size() &&
        std::memcmp(module->primarySource->path, path.data(), path.size()) == 0)
        file = module->primarySource;
    else {
        if (g_line.filesContext != SYM_CurrentContext()) {
            g_line.files.clear();
            g_line.filesContext = SYM_CurrentContext();
        }
        auto found = g_line.files.find(path);
        // A context made where an earlier one stood must not see that one's records.
        if (found != g_line.files.end() && SYM_ContextOfRecord(found->second) != SYM_CurrentContext()) {
            g_line.files.clear();
            found = g_line.files.end();
        }
        if (found == g_line.files.end())
            found = g_line.files.emplace(path, SYM_NewSourceFile(path.data(), path.size())).first;
        file = found->second;
    }
    if (file->modificationTime == 0)
        file->modificationTime = modificationTime;
    if (file->fileSize == 0)
        file->fileSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(fileSize, 0xffffffffu));
    if (primary && module && !module->primarySource)
        module->primarySource = file;
    return file;
}

DwarfLineResult DWARF_ReadLineProgram(const DwarfLineSection &section, std::uint32_t offset,
                                      const DwarfLineUnit &unit) {
    ProgramReader reader(section, offset, unit);
    return reader.Run();
}

void DWARF_QueueLineUnit(const DwarfLineUnit &unit) {
    g_line.queue.push_back(unit);
    g_line.sorted = false;
}

void DWARF_QueueFunctionLine(SymModuleRecord *module, std::uint32_t start, std::uint32_t access,
                             std::uint32_t space, std::uint32_t fileIndex, std::int32_t line) {
    g_line.functionLines[module].push_back({start, access, space, fileIndex, line});
}

SymSourceFile *const *DWARF_ModuleFileTable(const SymModuleRecord *module, std::uint32_t *count) {
    auto it = g_line.tables.find(module);
    if (it == g_line.tables.end()) {
        if (count)
            *count = 0;
        return nullptr;
    }
    if (count)
        *count = it->second.count;
    return it->second.files;
}

std::uint32_t DWARF_BadFileCount() {
    return g_line.badFiles;
}

void DWARF_ResetLineReader() {
    const DwarfLineOptions options = g_line.options;
    ResetLineReaderState();
    g_line.options = options;
}

namespace {

// The options of the current ELF load.
void TakeLoadOptions() {
    const ElfLoadOptions &e = ELF_Options();
    const ElfLoadEnvironment &env = ELF_Environment();
    DwarfLineOptions &o = g_line.options;
    o.includeLines = env.includeLines;
    o.columns = env.columns;
    o.forceLines = e.forceLines;
    o.zeroSym = e.zeroSym;
    o.anySym = e.anySym;
    o.relPath = e.relPath;
    o.relPath2 = e.relPath2;
    o.bugfix2 = e.bugfix[2];
    o.bugfix8 = e.bugfix[8];
}

void ReadSection() {
    const ElfSectionSlot *slot = ELF_Slot(ELF_SLOT_DEBUG_LINE);
    // A section header that claims more than the file holds ends the load before memory is taken.
    const std::int64_t fileSize = FILE_GetSize64(ELF_State().file);
    if (fileSize < 0 || slot->fileOffset > static_cast<std::uint64_t>(fileSize) ||
        slot->size > static_cast<std::uint64_t>(fileSize) - slot->fileOffset)
        LOAD_RaiseEof();
    try {
        g_line.section.assign(slot->size, 0);
    } catch (const std::bad_alloc &) {
        LOAD_RaiseOutOfMemory();
    }
    ELF_SeekTo(slot->fileOffset);
    ELF_ReadExact(g_line.section.data(), slot->size);
    g_line.sectionRead = true;
}

} // namespace

int DWARF_ReadLinePrograms(std::uint64_t *byteCount) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(50);
    if (!g_line.sectionRead) {
        g_line.badFiles = 0;
        g_line.bytes = 0;
        g_line.files.clear();
        g_line.filesContext = SYM_CurrentContext();
        TakeLoadOptions();
        ReadSection();
    }
    if (!g_line.sorted) {
        // By offset; a unit that makes its own source files before a secondary copy of the same table.
        std::stable_sort(g_line.queue.begin() + static_cast<std::ptrdiff_t>(g_line.next), g_line.queue.end(),
                         [](const DwarfLineUnit &a, const DwarfLineUnit &b) {
                             if (a.offset != b.offset)
                                 return a.offset < b.offset;
                             return a.fileModule == nullptr && b.fileModule != nullptr;
                         });
        g_line.sorted = true;
    }
    const ElfSectionSlot *slot = ELF_Slot(ELF_SLOT_DEBUG_LINE);
    std::uint32_t lineStrSize = 0;
    DwarfLineSection section;
    section.data = g_line.section.data();
    section.size = static_cast<std::uint32_t>(g_line.section.size());
    section.bigEndian = ELF_State().swap;
    section.lineStr = ELF_SectionBuffer(ELF_SLOT_DEBUG_LINE_STR, &lineStrSize);
    section.lineStrSize = lineStrSize;
    section.lineStrAddress = ELF_Slot(ELF_SLOT_DEBUG_LINE_STR)->address;
    section.slot = slot;
    section.lineStrSlot = ELF_Slot(ELF_SLOT_DEBUG_LINE_STR);
    while (g_line.next < g_line.queue.size()) {
        if (Clock::now() >= deadline) {
            if (byteCount)
                *byteCount = g_line.bytes;
            return 1;
        }
        const DwarfLineUnit unit = g_line.queue[g_line.next++];
        if (g_line.haveLast && unit.offset == g_line.lastOffset) {
            if (unit.module)
                g_line.tables[unit.module] = g_line.lastTable;
            continue;
        }
        const std::uint64_t relative = std::uint64_t(unit.offset) - slot->address;
        if (unit.offset < slot->address || relative >= section.size) {
            ELF_Warn("#load_seekerr", slot->name);
            continue;
        }
        const DwarfLineResult r = DWARF_ReadLineProgram(section, static_cast<std::uint32_t>(relative), unit);
        g_line.badFiles += r.badFiles;
        g_line.bytes += r.next - relative;
        g_line.haveLast = true;
        g_line.lastOffset = unit.offset;
        g_line.lastTable = {r.files, r.fileCount};
        if (unit.module)
            g_line.tables[unit.module] = g_line.lastTable;
    }
    if (byteCount)
        *byteCount = g_line.bytes;
    if (g_line.badFiles)
        ELF_Warn("#load_compbugsrc");
    g_line.queue.clear();
    g_line.next = 0;
    g_line.haveLast = false;
    std::vector<std::uint8_t>().swap(g_line.section);
    g_line.sectionRead = false;
    return 0;
}
