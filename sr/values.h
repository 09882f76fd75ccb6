// Typed value components: the local value this instance sees and sets, apart from the value last
// exchanged with the other participants, so that local changes leave with the next commit and values
// set elsewhere arrive as packages with their notifications.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/zrtl/stringbuf.h"
#include "sr/component.h"

struct CPackageTreeWriterLevel;
struct PackageTreeReaderLevel;

enum SRValueType : std::uint32_t {
    SRVT_NONE = 0,
    SRVT_BOOL = 1,
    SRVT_UINT8 = 2,
    SRVT_UINT16 = 3,
    SRVT_UINT32 = 4,
    SRVT_UINT64 = 5,
    SRVT_SINT8 = 6,
    SRVT_SINT16 = 7,
    SRVT_SINT32 = 8,
    SRVT_SINT64 = 9,
    SRVT_BUFFER = 10,
    SRVT_DOUBLE = 11,
    SRVT_STRING = 12,
    SRVT_CONSTBUFFER = 13,
    SRVT_COMPONENT = 250,
};

// A value with its type. A BUFFER read from a package holds its length in the low 32 bits of
// value.u64 and the position of its bytes in the reader's buffer in the high 32 bits.
struct SRVariantValue {
    std::uint32_t valueType = SRVT_NONE;
    SRValueSlot value{};
};

// Component type ids of the value classes.
inline constexpr std::int32_t SR_TYPE_VALUE_BASE = 54;
inline constexpr std::int32_t SR_TYPE_STRING = 41;
inline constexpr std::int32_t SR_TYPE_DOUBLE = 40;

// Longest text of a string value.
inline constexpr std::uint32_t SR_MAX_STRING = 4095;

class CSRSimpleValueBaseVariant : public CSRComponent {
public:
    explicit CSRSimpleValueBaseVariant(const SRComponentCreateInfo &createInfo, std::uint32_t extraFlags = 0);
    virtual bool GetValueVariant(SRVariantValue &out);
    virtual void SetValueVariant(const SRVariantValue &in);

protected:
    // Event 3 on the value, then event 4 on its parent; the first status other than 1.
    int RaiseValueChanged(std::uint32_t valueType, SRValueSlot newValue, SRValueSlot previousTransferred,
                          SRValueSlot previousLocal);
    // VisitSubtree with the value in both records.
    int VisitWithValue(std::uint32_t data, bool includeSelf, std::int32_t depth, std::uint32_t valueType,
                       SRValueSlot value);
};

// The delta of an integer value is the value read as its signed counterpart; a BOOL toggles.
template <typename T> struct SRDeltaOf { using type = std::make_signed_t<T>; };
template <> struct SRDeltaOf<bool> { using type = bool; };

template <typename T, SRValueType VT, SRValueType AddVT, std::int32_t TypeId, bool Compact>
struct CSRSimpleValue_TypeSpecificInterfaceVariantBased {
    using Value = T;
    using Delta = typename SRDeltaOf<T>::type;
    static constexpr SRValueType kValueType = VT;
    static constexpr SRValueType kAddType = AddVT;
    static constexpr std::int32_t kTypeId = TypeId;
    static constexpr bool kCompact = Compact;
};
struct CSRSimpleValue_TypeSpecificInterfaceDouble {
    using Value = double;
    using Delta = double;
    static constexpr SRValueType kValueType = SRVT_DOUBLE;
    static constexpr SRValueType kAddType = SRVT_DOUBLE;
    static constexpr std::int32_t kTypeId = SR_TYPE_DOUBLE;
    static constexpr bool kCompact = false;
};

template <class I> class CSRSimpleValue : public CSRSimpleValueBaseVariant {
public:
    using Interface = I;
    using Value = typename I::Value;
    using Delta = typename I::Delta;
    static constexpr SRValueType kValueType = I::kValueType;
    static constexpr std::int32_t kTypeId = I::kTypeId;

    explicit CSRSimpleValue(const SRComponentCreateInfo &createInfo, std::uint32_t extraFlags = 0);

    bool FormatValue(ZRTL::CStringBuf &text) override;
    int VisitSubtree(std::uint32_t data, bool includeSelf, std::int32_t depth) override;
    int ReceivePackage(SRReaderContext &context) override;
    int WriteValuePackage(std::uint32_t kindMask, SRWriterContext &context) override;
    bool GetValueVariant(SRVariantValue &out) override;
    void SetValueVariant(const SRVariantValue &in) override;

    // local = value, no pending delta; marks the change when it differs from the transferred value.
    void SetLocal(Value value);
    // As SetLocal, then events 3 and 4 when the local value changed or when forced.
    int SetAndNotify(Value value, bool force = false);
    // Adds to the local value (wrapping; a BOOL toggles on true) and to the pending delta, which the
    // next write sends as an add-package so that concurrent increments of other instances add up.
    void AddLocal(Delta delta);
    Value GetLocal() const { return local_; }
    Value GetTransferred() const { return transferred_; }
    Delta GetDelta() const { return delta_; }

private:
    Value local_{};
    Value transferred_{};
    Delta delta_{};
};

template <typename T, SRValueType VT, SRValueType AddVT, std::int32_t TypeId, bool Compact = false>
using CSRSimpleValueOf =
    CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceVariantBased<T, VT, AddVT, TypeId, Compact>>;

using CSRSimpleValue_bool = CSRSimpleValueOf<bool, SRVT_BOOL, SRVT_BOOL, 10>;
using CSRSimpleValue_uint8_t = CSRSimpleValueOf<std::uint8_t, SRVT_UINT8, SRVT_SINT8, 11>;
using CSRSimpleValue_uint16_t = CSRSimpleValueOf<std::uint16_t, SRVT_UINT16, SRVT_SINT16, 12>;
using CSRSimpleValue_uint32_t = CSRSimpleValueOf<std::uint32_t, SRVT_UINT32, SRVT_SINT32, 13>;
using CSRSimpleValue_uint64_t = CSRSimpleValueOf<std::uint64_t, SRVT_UINT64, SRVT_SINT64, 14>;
using CSRSimpleValue_int8_t = CSRSimpleValueOf<std::int8_t, SRVT_SINT8, SRVT_SINT8, 15>;
using CSRSimpleValue_int16_t = CSRSimpleValueOf<std::int16_t, SRVT_SINT16, SRVT_SINT16, 16>;
using CSRSimpleValue_int32_t = CSRSimpleValueOf<std::int32_t, SRVT_SINT32, SRVT_SINT32, 17>;
using CSRSimpleValue_int64_t = CSRSimpleValueOf<std::int64_t, SRVT_SINT64, SRVT_SINT64, 18>;
using CSRSimpleValue_u_int32_t_p = CSRSimpleValueOf<std::uint32_t, SRVT_UINT32, SRVT_SINT32, 19, true>;
using CSRSimpleValue_u_int64_p = CSRSimpleValueOf<std::uint64_t, SRVT_UINT64, SRVT_SINT64, 20, true>;
using CSRSimpleValue_double = CSRSimpleValue<CSRSimpleValue_TypeSpecificInterfaceDouble>;

class CSRSimpleValue_string : public CSRSimpleValueBaseVariant {
public:
    static constexpr SRValueType kValueType = SRVT_STRING;
    static constexpr std::int32_t kTypeId = SR_TYPE_STRING;

    explicit CSRSimpleValue_string(const SRComponentCreateInfo &createInfo, std::uint32_t extraFlags = 0);

    bool FormatValue(ZRTL::CStringBuf &text) override;
    int VisitSubtree(std::uint32_t data, bool includeSelf, std::int32_t depth) override;
    int ReceivePackage(SRReaderContext &context) override;
    int WriteValuePackage(std::uint32_t kindMask, SRWriterContext &context) override;
    bool GetValueVariant(SRVariantValue &out) override;
    void SetValueVariant(const SRVariantValue &in) override;

    // Cut to 4095 characters; marks the change when the local text then differs from the transferred one.
    void SetLocal(const char *text);
    // SetLocal, then events 3 and 4, when forced or when the text differs.
    int SetAndNotify(const char *text, bool force);
    const ZRTL::CStringBuf &GetLocalText() const { return local_; }
    const ZRTL::CStringBuf &GetTransferredText() const { return transferred_; }

private:
    // Received text becomes local and transferred; events 3 and 4.
    void Apply(SRReaderContext &context);

    ZRTL::CStringBuf local_;
    ZRTL::CStringBuf transferred_;
    std::int32_t chunkPosition_ = -1; // -1: no chunked write under way
    std::uint32_t chunkTransferId_ = 0;
    ZRTL::CStringBuf assembly_;
};

// A value's pending change at the writer's current level: an add-package (42) with the delta when one
// is pending (delta not null), else a set-package (21) with the value. With 30 bytes of room or less
// nothing is written and the context's overflow flag is set, so the change waits for the next tree. 1.
int SR_WriteValueChange(SRWriterContext &context, std::uint32_t valueType, const SRValueSlot &value,
                        std::uint32_t deltaType, const SRValueSlot *delta, bool compact);

// Commits the component's pending change (or the whole root's) at once; 1 without a client.
int SR_CommitComponent(CSRComponent *component, bool wholeRoot);

// Text forms, names and sizes of the value types. value points at an 8-byte slot (BUFFER: none needed).
bool SR_FormatValue(ZRTL::CStringBuf &text, std::uint32_t valueType, const void *value);
void SR_FormatValueOrUnknown(ZRTL::CStringBuf &text, std::uint32_t valueType, const void *value);
const char *SR_ValueTypeName(std::uint32_t valueType);
// The largest size with one leading type byte; a buffer's length is given in value's low 32 bits.
std::uint32_t SR_TypedValueSize(std::uint32_t valueType, const void *value, bool compact);

// A BUFFER or CONSTBUFFER value to write (its length first, as SR_TypedValueSize reads it).
struct SRBufferRef {
    std::uint32_t length = 0;
    const void *bytes = nullptr;
};

// The value codec inside packages; STRING, COMPONENT and unknown codes are refused. Reading fails on a
// field that runs past the package.
bool SR_ReadTypedValue(PackageTreeReaderLevel *level, std::uint32_t valueType, SRVariantValue *out,
                       bool compact);
int CPackageTreeWriter_WriteTypedValue(CPackageTreeWriterLevel *level, std::uint32_t valueType,
                                       const void *value, bool compact);
