// UID names: what a uid means under a given parent type, and the formatters that turn a component's
// value, uid or index into readable text.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "host/zrtl/stringbuf.h"
#include "sr/component.h"

// Answers of CSRUIDNameEntryInfo::Format.
inline constexpr int SR_FORMAT_NOT_HANDLED = 0;
inline constexpr int SR_FORMAT_WRITTEN = 1;
inline constexpr int SR_FORMAT_WITH_NUMBER = 2; // the caller shows the number in parentheses after it

// The number that kinds 2 (value as a 32-bit number), 3 (uid) and 4 (index) name; false when the value
// cannot be read as a number.
bool SR_NumberToName(CSRComponent *component, std::uint32_t kind, std::uint32_t &number);

class CSRUIDNameEntryInfo {
public:
    // kind 2 value, 3 uid, 4 index.
    virtual int Describe(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) = 0;
    virtual ~CSRUIDNameEntryInfo() = default;
};

// Token v of a separated names text, or with bitSet the tokens of the set bits of v.
class CSRUIDNameEntryInfo_ComplexEnumSepString : public CSRUIDNameEntryInfo {
public:
    CSRUIDNameEntryInfo_ComplexEnumSepString(const char *names, char separator, bool bitSet);
    int Describe(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) override;

private:
    ZRTL::CStringBuf names_;
    char separator_;
    bool bitSet_;
};

// Text from a function (buffer of 1024 characters, number) that returns the text length.
class CSRUIDNameEntryInfo_ComplexEnumWin : public CSRUIDNameEntryInfo {
public:
    using TextFunction = std::uint32_t (*)(char *buffer, std::uint32_t number);
    explicit CSRUIDNameEntryInfo_ComplexEnumWin(TextFunction function) : function_(function) {}
    int Describe(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) override;

private:
    TextFunction function_;
};

// "GUI:%02d" for 1 to 16, else the number.
class CSRUIDNameEntryInfo_GUIIdx : public CSRUIDNameEntryInfo {
public:
    int Describe(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) override;
};

// The text of the component's string sub-component (uid, -1), for uid and index.
class CSRUIDNameEntryInfo_SubUIDStr : public CSRUIDNameEntryInfo {
public:
    explicit CSRUIDNameEntryInfo_SubUIDStr(std::uint32_t uid) : uid_(uid) {}
    int Describe(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) override;

private:
    std::uint32_t uid_;
};

// Names an enum value (kind 2: the value as a 32-bit number), a uid (3) or an index (4) through the
// enum's name function; no name when the function has none.
template <typename E> class CSRUIDNameEntryInfo_Enum : public CSRUIDNameEntryInfo {
public:
    using NameFunction = const char *(*)(E value);
    explicit CSRUIDNameEntryInfo_Enum(NameFunction function) : function_(function) {}
    int Describe(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) override {
        std::uint32_t v = 0;
        const char *name = nullptr;
        if (function_ != nullptr && SR_NumberToName(component, kind, v)) {
            name = function_(static_cast<E>(v));
        }
        if (name == nullptr) {
            return SR_FORMAT_NOT_HANDLED;
        }
        text.AppendText(name, static_cast<std::uint32_t>(std::strlen(name)));
        return SR_FORMAT_WITH_NUMBER;
    }

private:
    NameFunction function_;
};

struct SRUIDNameEntry {
    SRUIDNameEntry() = default;
    SRUIDNameEntry(const SRUIDNameEntry &) = delete;
    SRUIDNameEntry &operator=(const SRUIDNameEntry &) = delete;
    ~SRUIDNameEntry();

    SRUIDNameEntry *GetSubName(std::uint32_t uid, bool create, bool exclusive);
    SRUIDNameEntry *AddSubName(std::uint32_t uid, const char *name);
    SRUIDNameEntry *FindSubName(std::uint32_t uid);
    // A formatter replaced on a record that owns the old one deletes the old one.
    void SetValueFormatter(CSRUIDNameEntryInfo *formatter, bool owns);
    void SetUidFormatter(CSRUIDNameEntryInfo *formatter, bool owns);
    void SetIndexFormatter(CSRUIDNameEntryInfo *formatter, bool owns);

    ZRTL::CStringBuf name;
    std::unique_ptr<std::map<std::uint32_t, std::unique_ptr<SRUIDNameEntry>>> subNames;
    CSRUIDNameEntryInfo *valueFormatter = nullptr;
    bool ownsValueFormatter = false;
    CSRUIDNameEntryInfo *uidFormatter = nullptr;
    bool ownsUidFormatter = false;
    CSRUIDNameEntryInfo *indexFormatter = nullptr;
    bool ownsIndexFormatter = false;
};

// The record that names uid for a component under parent, or null.
SRUIDNameEntry *SR_FindNameEntry(const CSRComponent *parent, std::uint32_t uid);
SRUIDNameEntry *SR_AddUIDName(std::int32_t typeId, std::uint32_t uid, const char *name);

// A new text filled by the component's GetInfo for the kind.
ZRTL::CStringBuf SR_GetInfoText(CSRComponent *component, std::uint32_t kind);
