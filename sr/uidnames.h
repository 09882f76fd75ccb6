// UID names: what a uid means under a given parent type, and the formatters that turn a component's
// value, uid or index into readable text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "host/zrtl/stringbuf.h"
#include "sr/component.h"

// Answers of CSRUIDNameEntryInfo::Format.
inline constexpr int SR_FORMAT_NOT_HANDLED = 0;
inline constexpr int SR_FORMAT_WRITTEN = 1;
inline constexpr int SR_FORMAT_WITH_NUMBER = 2; // the caller shows the number in parentheses after it

class CSRUIDNameEntryInfo {
public:
    // kind 2 value, 3 uid, 4 index.
    virtual int Format(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) = 0;
    virtual ~CSRUIDNameEntryInfo() = default;
};

// Token v of a separated names text, or with bitSet the tokens of the set bits of v.
class CSRUIDNameEntryInfo_ComplexEnumSepString : public CSRUIDNameEntryInfo {
public:
    CSRUIDNameEntryInfo_ComplexEnumSepString(const char *names, char separator, bool bitSet);
    int Format(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) override;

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
    int Format(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) override;

private:
    TextFunction function_;
};

// "GUI:%02d" for 1 to 16, else the number.
class CSRUIDNameEntryInfo_GUIIdx : public CSRUIDNameEntryInfo {
public:
    int Format(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) override;
};

// The text of the component's string sub-component (uid, -1), for uid and index.
class CSRUIDNameEntryInfo_SubUIDStr : public CSRUIDNameEntryInfo {
public:
    explicit CSRUIDNameEntryInfo_SubUIDStr(std::uint32_t uid) : uid_(uid) {}
    int Format(CSRComponent *component, ZRTL::CStringBuf &text, std::uint32_t kind) override;

private:
    std::uint32_t uid_;
};

struct SRUIDNameRecord {
    SRUIDNameRecord() = default;
    SRUIDNameRecord(const SRUIDNameRecord &) = delete;
    SRUIDNameRecord &operator=(const SRUIDNameRecord &) = delete;
    ~SRUIDNameRecord();

    SRUIDNameRecord *GetSubName(std::uint32_t uid, bool create, bool exclusive);
    SRUIDNameRecord *AddSubName(std::uint32_t uid, const char *name);
    SRUIDNameRecord *FindSubName(std::uint32_t uid);
    // A formatter replaced on a record that owns the old one deletes the old one.
    void SetValueFormatter(CSRUIDNameEntryInfo *formatter, bool owns);
    void SetUidFormatter(CSRUIDNameEntryInfo *formatter, bool owns);
    void SetIndexFormatter(CSRUIDNameEntryInfo *formatter, bool owns);

    ZRTL::CStringBuf name;
    std::unique_ptr<std::map<std::uint32_t, std::unique_ptr<SRUIDNameRecord>>> subNames;
    CSRUIDNameEntryInfo *valueFormatter = nullptr;
    bool ownsValueFormatter = false;
    CSRUIDNameEntryInfo *uidFormatter = nullptr;
    bool ownsUidFormatter = false;
    CSRUIDNameEntryInfo *indexFormatter = nullptr;
    bool ownsIndexFormatter = false;
};

// The record that names uid for a component under parent, or null.
SRUIDNameRecord *SR_FindUidName(const CSRComponent *parent, std::uint32_t uid);
SRUIDNameRecord *SR_AddUidName(std::int32_t typeId, std::uint32_t uid, const char *name);
