// The packages of value components: what a value writes for a change, what a received package does to
// it, and a writer that is short of room.
#include <string>
#include <vector>

#include "sr/observers.h"
#include "sr/packagetree.h"
#include "sr/tests/srtest.h"
#include "sr/valueaccess.h"

namespace {

struct Written {
    std::vector<std::uint8_t> bytes;
    bool overflow = false;
};

// The packages the component writes for the change kinds, as one tree.
Written WriteOwnData(CSRComponent *component, std::uint32_t kinds, std::uint32_t capacity = 512) {
    Written out;
    out.bytes.assign(capacity, 0xEE);
    CPackageTreeWriter writer(out.bytes.data(), capacity);
    SRWriterContext context{&writer, false};
    EXPECT_EQ(component->WriteValuePackage(kinds, context), SR_OK);
    out.overflow = context.overflow;
    out.bytes.resize(writer.Finish());
    return out;
}

// Applies every package of the tree to the component; the notification status.
int Receive(CSRComponent *component, const std::vector<std::uint8_t> &tree) {
    PackageTreeReader reader;
    PackageTreeReaderLevel *level =
        PackageTreeReader_Init(&reader, tree.data(), static_cast<std::uint32_t>(tree.size()));
    SRReaderContext context{&reader, SR_OK};
    if (level->id != 0) {
        do {
            component->ReceivePackage(context);
        } while (PackageTreeReader_Next(level));
    }
    return context.notificationStatus;
}

std::vector<std::string> gEvents;

int RecordValue(CSRComponent *, SRNotificationEvent event, void *record) {
    if (event == ON_DATA_UPDATED) {
        auto *r = static_cast<SRValueChangeRecord *>(record);
        gEvents.push_back("3:" + std::to_string(r->newValue.u64 & 0xFFFFFFFF) + "<" +
                          std::to_string(r->previousLocal.u64 & 0xFFFFFFFF));
    } else {
        auto *r = static_cast<SRSubValueChangeRecord *>(record);
        gEvents.push_back("4:" + std::to_string(r->newValue.u64 & 0xFFFFFFFF) + "<" +
                          std::to_string(r->previousTransferred.u64 & 0xFFFFFFFF));
    }
    return SR_OK;
}

} // namespace

TEST_F(SrTest, NumericValuePackagesInBothForms) {
    CSRComponent *holder = Make(target, 1, 0);
    SRComponentCreateInfo info{nullptr, 19, 1, 0, holder, 0};
    auto *compact = new CSRSimpleValue_u_int32_t_p(info);
    compact->SetLocal(300);
    CSRSimpleValue_uint32_t *fixed = SR_SetValueU32(holder, 2, 0, 300);
    struct Case {
        CSRComponent *value;
        std::vector<std::uint8_t> tree;
    };
    const Case cases[] = {
        {compact, {21, 5, 0xFF, 0x2C, 0x01, 0}},
        {fixed, {21, 6, 0x2C, 0x01, 0x00, 0x00, 0}},
    };
    for (const Case &c : cases) {
        Written w = WriteOwnData(c.value, SR_CHANGE_VALUE);
        EXPECT_FALSE(w.overflow);
        EXPECT_EQ(w.bytes, c.tree);
        // Written: the transferred value follows, and nothing is left to write.
        EXPECT_EQ(WriteOwnData(c.value, SR_CHANGE_VALUE).bytes, std::vector<std::uint8_t>{0});
    }
    EXPECT_EQ(fixed->GetTransferred(), 300u);
    // A value written again as a creation carries its transferred value.
    fixed->SetLocal(5);
    EXPECT_EQ(WriteOwnData(fixed, SR_CHANGE_RECREATE).bytes,
              (std::vector<std::uint8_t>{21, 6, 0x2C, 0x01, 0, 0, 0}));
    EXPECT_EQ(fixed->GetTransferred(), 300u);
}

TEST_F(SrTest, EveryValueClassSurvivesItsOwnPackage) {
    CSRComponent *a = Make(target, 1, 0);
    CSRComponent *b = Make(target, 1, 1);
    const bool yes = true;
    const std::int8_t s8 = -128;
    const std::int32_t s32 = -2147483647 - 1;
    const std::uint64_t u64 = 0xFFFFFFFFFFFFFFFFull;
    const std::uint8_t u8 = 255;
    std::vector<std::pair<CSRComponent *, CSRComponent *>> pairs = {
        {SR_GetOrCreateValueBool(a, 1, 0, 0, nullptr, &yes, false),
         SR_GetOrCreateValueBool(b, 1, 0, 0, nullptr, nullptr, false)},
        {SR_GetOrCreateValueS8(a, 2, 0, 0, nullptr, &s8, false),
         SR_GetOrCreateValueS8(b, 2, 0, 0, nullptr, nullptr, false)},
        {SR_GetOrCreateValueS32(a, 3, 0, 0, nullptr, &s32, false),
         SR_GetOrCreateValueS32(b, 3, 0, 0, nullptr, nullptr, false)},
        {SR_GetOrCreateValueU64(a, 4, 0, 0, nullptr, &u64, false),
         SR_GetOrCreateValueU64(b, 4, 0, 0, nullptr, nullptr, false)},
        {SR_GetOrCreateValueU8(a, 5, 0, 0, nullptr, &u8, false),
         SR_GetOrCreateValueU8(b, 5, 0, 0, nullptr, nullptr, false)},
    };
    auto *d1 = new CSRSimpleValue_double(SRComponentCreateInfo{nullptr, 40, 6, 0, a, 0});
    auto *d2 = new CSRSimpleValue_double(SRComponentCreateInfo{nullptr, 40, 6, 0, b, 0});
    d1->SetLocal(-0.125);
    pairs.emplace_back(d1, d2);
    auto *c1 = new CSRSimpleValue_u_int64_p(SRComponentCreateInfo{nullptr, 20, 7, 0, a, 0});
    auto *c2 = new CSRSimpleValue_u_int64_p(SRComponentCreateInfo{nullptr, 20, 7, 0, b, 0});
    c1->SetLocal(0x123456789ull);
    pairs.emplace_back(c1, c2);
    auto *i1 = new CSRSimpleValue_int64_t(SRComponentCreateInfo{nullptr, 18, 8, 0, a, 0});
    auto *i2 = new CSRSimpleValue_int64_t(SRComponentCreateInfo{nullptr, 18, 8, 0, b, 0});
    i1->SetLocal(-5);
    pairs.emplace_back(i1, i2);
    for (auto [from, to] : pairs) {
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        EXPECT_EQ(Receive(to, WriteOwnData(from, SR_CHANGE_VALUE).bytes), SR_OK);
        ZRTL::CStringBuf sent, received;
        from->FormatValue(sent);
        to->FormatValue(received);
        EXPECT_STREQ(received.Text(), sent.Text()) << from->GetName();
    }
}

TEST_F(SrTest, ReceivedValuePackagesRaiseEvents) {
    CSRComponent *holder = Make(target, 1, 0);
    CSRSimpleValue_uint32_t *v = SR_SetValueU32(holder, 1, 0, 7);
    const std::uint32_t own[] = {ON_DATA_UPDATED, SR_EVENT_LIST_END};
    const std::uint32_t sub[] = {ON_SUBCOMPONENT_DATA_UPDATED, SR_EVENT_LIST_END};
    SR_RegisterEventCallback(v, own, true, RecordValue);
    SR_RegisterEventCallback(holder, sub, true, RecordValue);
    struct Case {
        const char *what;
        std::vector<std::uint8_t> tree;
        int status;
        std::uint32_t local;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"add 5 to 7 (never transferred)", {42, 6, 5, 0, 0, 0, 0}, SR_OK, 12, {"3:12<7", "4:12<0"}},
        {"set to the same value", {21, 6, 12, 0, 0, 0, 0}, SR_OK, 12, {"3:12<12", "4:12<12"}},
        {"add -2", {42, 6, 0xFE, 0xFF, 0xFF, 0xFF, 0}, SR_OK, 10, {"3:10<12", "4:10<12"}},
        {"truncated", {21, 4, 9, 9, 0}, SR_NOT_SUPPORTED, 0, {"3:0<10", "4:0<10"}},
        {"not a value package", {22, 3, 1, 0}, SR_OK, 0, {}},
    };
    for (const Case &c : cases) {
        gEvents.clear();
        EXPECT_EQ(Receive(v, c.tree), c.status) << c.what;
        EXPECT_EQ(v->GetLocal(), c.local) << c.what;
        EXPECT_EQ(v->GetTransferred(), c.local) << c.what;
        EXPECT_EQ(gEvents, c.events) << c.what;
    }
    // An add toggles a BOOL when true.
    const bool no = false;
    CSRSimpleValue_bool *flag = SR_GetOrCreateValueBool(holder, 2, 0, 0, nullptr, &no, false);
    Receive(flag, {42, 3, 1, 0});
    EXPECT_TRUE(flag->GetLocal());
    Receive(flag, {42, 3, 0, 0});
    EXPECT_TRUE(flag->GetLocal());
    Receive(flag, {42, 3, 1, 0});
    EXPECT_FALSE(flag->GetLocal());
}

TEST_F(SrTest, ShortWriterKeepsTheChangePending) {
    CSRComponent *holder = Make(target, 1, 0);
    CSRSimpleValue_uint64_t *v = SR_PutValueU64(holder, 1, 0, 99);
    for (std::uint32_t capacity : {8u, 30u, 31u}) {
        Written w = WriteOwnData(v, SR_CHANGE_VALUE, capacity);
        EXPECT_TRUE(w.overflow) << capacity;
        EXPECT_EQ(w.bytes, std::vector<std::uint8_t>{0}) << capacity;
        EXPECT_EQ(v->GetTransferred(), 0u);
    }
    Written w = WriteOwnData(v, SR_CHANGE_VALUE, 33);
    EXPECT_FALSE(w.overflow);
    EXPECT_EQ(w.bytes.size(), 11u);
    EXPECT_EQ(v->GetTransferred(), 99u);
}

TEST_F(SrTest, LongStringsTravelInChunks) {
    CSRComponent *holder = Make(target, 1, 0);
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    CSRSimpleValue_string *from = SR_GetOrCreateValueText(holder, 1, 0, nullptr, text.c_str());
    CSRSimpleValue_string *to = SR_GetOrCreateValueText(holder, 2, 0, nullptr, "old");
    static int applied = 0;
    applied = 0;
    const std::uint32_t own[] = {ON_DATA_UPDATED, SR_EVENT_LIST_END};
    SR_RegisterEventCallback(to, own, true, [](CSRComponent *, SRNotificationEvent, void *) {
        ++applied;
        return SR_OK;
    });
    std::vector<std::uint32_t> ids;
    for (int call = 0; call < 20; ++call) {
        Written w = WriteOwnData(from, SR_CHANGE_VALUE, 1024);
        if (w.bytes.size() == 1) {
            break;
        }
        ids.push_back(w.bytes[0]);
        EXPECT_EQ(w.overflow, w.bytes[0] != 51) << call;
        // A chunk from another sender in between is ignored.
        std::vector<std::uint8_t> stranger = {50, 9, 7, 0, 0, 0, 'X', 'Y', 0, 0};
        Receive(to, stranger);
        Receive(to, w.bytes);
    }
    ASSERT_GE(ids.size(), 5u);
    EXPECT_EQ(ids.front(), 49u);
    EXPECT_EQ(ids.back(), 51u);
    for (std::size_t i = 1; i + 1 < ids.size(); ++i) {
        EXPECT_EQ(ids[i], 50u);
    }
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(std::string(to->GetLocalText().Text()), text.substr(0, SR_MAX_STRING));
    EXPECT_STREQ(from->GetTransferredText().Text(), from->GetLocalText().Text());

    // A short text goes in one package.
    from->SetLocal("short");
    Written w = WriteOwnData(from, SR_CHANGE_VALUE);
    EXPECT_EQ(w.bytes, (std::vector<std::uint8_t>{21, 0xFF, 10, 0, 's', 'h', 'o', 'r', 't', 0, 0}));
    Receive(to, w.bytes);
    EXPECT_STREQ(to->GetLocalText().Text(), "short");
}

TEST_F(SrTest, PendingDeltaMeetsPackagesAndShortWriters) {
    CSRComponent *holder = Make(target, 1, 0);
    using Value = CSRSimpleValue_uint8_t;
    const auto none = [](Value *) {};
    struct Case {
        const char *what;
        std::uint8_t start; // local and transferred before the case
        void (*local)(Value *);
        std::vector<std::uint8_t> received; // empty: none
        std::uint32_t kinds;                // 0: no write
        std::uint32_t capacity;             // of the writer; its room is one byte less
        std::vector<std::uint8_t> written;
        bool overflow;
        std::uint8_t local_, transferred;
        std::int8_t delta;
    };
    const Case cases[] = {
        {"add -1 to 0 wraps", 0, none, {42, 3, 0xFF, 0}, 0, 0, {}, false, 255, 255, 0},
        {"set clears a pending delta",
         7,
         [](Value *v) { v->AddLocal(3); },
         {21, 3, 50, 0},
         0,
         0,
         {},
         false,
         50,
         50,
         0},
        {"add keeps a pending delta",
         7,
         [](Value *v) { v->AddLocal(3); },
         {42, 3, 2, 0},
         0,
         0,
         {},
         false,
         12,
         12,
         3},
        {"a local set drops the delta",
         7,
         [](Value *v) {
             v->AddLocal(3);
             v->SetLocal(4);
         },
         {},
         SR_CHANGE_VALUE,
         512,
         {21, 3, 4, 0},
         false,
         4,
         4,
         0},
        {"a delta leaves as an add",
         7,
         [](Value *v) { v->AddLocal(-1); },
         {},
         SR_CHANGE_VALUE,
         512,
         {42, 3, 0xFF, 0},
         false,
         6,
         6,
         0},
        {"deltas add up until written",
         250,
         [](Value *v) {
             v->AddLocal(4);
             v->AddLocal(4);
         },
         {},
         SR_CHANGE_VALUE,
         512,
         {42, 3, 8, 0},
         false,
         2,
         2,
         0},
        {"a full-state write sends the transferred value, the change stays",
         7,
         [](Value *v) { v->AddLocal(1); },
         {},
         SR_CHANGE_RECREATE,
         512,
         {21, 3, 7, 0},
         false,
         8,
         7,
         1},
        {"30 bytes of room: nothing written",
         7,
         [](Value *v) { v->AddLocal(1); },
         {},
         SR_CHANGE_VALUE,
         31,
         {0},
         true,
         8,
         7,
         1},
        {"31 bytes of room: written",
         7,
         [](Value *v) { v->AddLocal(1); },
         {},
         SR_CHANGE_VALUE,
         32,
         {42, 3, 1, 0},
         false,
         8,
         8,
         0},
    };
    std::uint32_t uid = 10;
    for (const Case &c : cases) {
        Value *v = SR_PutValueU8(holder, uid++, 0, c.start);
        ASSERT_FALSE(WriteOwnData(v, SR_CHANGE_VALUE).overflow) << c.what;
        ASSERT_EQ(v->GetTransferred(), c.start) << c.what;
        c.local(v);
        if (!c.received.empty()) {
            EXPECT_EQ(Receive(v, c.received), SR_OK) << c.what;
        }
        if (c.kinds != 0) {
            Written w = WriteOwnData(v, c.kinds, c.capacity);
            EXPECT_EQ(w.bytes, c.written) << c.what;
            EXPECT_EQ(w.overflow, c.overflow) << c.what;
        }
        EXPECT_EQ(v->GetLocal(), c.local_) << c.what;
        EXPECT_EQ(v->GetTransferred(), c.transferred) << c.what;
        EXPECT_EQ(v->GetDelta(), c.delta) << c.what;
    }
    std::uint8_t buffer[32];
    for (std::uint32_t capacity : {1u, 2u, 31u, 32u}) {
        CPackageTreeWriter writer(buffer, capacity);
        EXPECT_EQ(CPackageTreeWriter_FreeRoom(writer.Current()), capacity - 1) << capacity;
    }
}
