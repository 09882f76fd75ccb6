// Change trees between two participants in one process: each has its own root; what one writes
// for a change kind the other receives, and must end up with the same tree and see its events.
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sr/observers.h"
#include "sr/packagetree.h"
#include "sr/tests/srtest.h"
#include "sr/types.h"
#include "sr/values.h"

namespace {

constexpr std::uint32_t kCommitKinds[] = {SR_CHANGE_VALUE | SR_CHANGE_CREATE, SR_CHANGE_DATA,
                                          SR_CHANGE_CREATE_WRITTEN};

std::string Key(CSRComponent *component) {
    std::string key;
    for (CSRComponent *c = component; c != nullptr && c->GetParent() != nullptr; c = c->GetParent())
        key = "/" + std::to_string(c->GetUid()) + "." + std::to_string(c->GetIndex()) + key;
    return key.empty() ? "/" : key;
}

// The tree as text: type, uid and index of every component in array order, and what is still in
// transfer or new.
std::string Dump(CSRComponent *component) {
    std::string out = "(" + std::to_string(component->GetTypeId()) + " " +
                      std::to_string(component->GetUid()) + "." + std::to_string(component->GetIndex());
    if (component->GetFlags() & SR_FLAG_IN_TRANSFER)
        out += " T";
    if (component->GetFlags() & (SR_FLAG_NEW | SR_FLAG_CREATE_SENT))
        out += " N";
    ZRTL::CStringBuf value;
    if (component->FormatValue(value))
        out += std::string(" =") + value.Text();
    for (std::uint32_t i = 0; i < component->GetSubComponentCount(); ++i)
        out += Dump(component->GetSubComponentAt(i));
    return out + ")";
}

void Collect(CSRComponent *component, std::vector<CSRComponent *> &out) {
    out.push_back(component);
    for (std::uint32_t i = 0; i < component->GetSubComponentCount(); ++i)
        Collect(component->GetSubComponentAt(i), out);
}

// The events of the receiving tree in the order they are raised; every component created there is
// watched from its creation on.
struct Recorder {
    std::vector<std::string> events;
};
const std::uint32_t kRecorded[] = {
    ON_NEW_SUBCOMPONENT,   ON_REMOVE_SUBCOMPONENT,          ON_NEW_COMPONENT_TRANSFERRED,
    ON_REMOVE_TRANSFERRED, ON_NEW_SUBCOMPONENT_TRANSFERRED, ON_LOCAL_SUBCOMPONENTCREATE,
    ON_BROADCASTEVENT,     ON_SUBCOMPONENTBROADCASTEVENT,   SR_EVENT_LIST_END};

int Record(void *context, CSRComponent *component, SRNotificationEvent event, void *record) {
    auto *recorder = static_cast<Recorder *>(context);
    std::string line = std::to_string(event) + " " + Key(component);
    switch (event) {
    case ON_LOCAL_SUBCOMPONENTCREATE: {
        CSRComponent *child = static_cast<SRLocalChildRecord *>(record)->child;
        SR_RegisterEventContextCallback(child, kRecorded, true, Record, context);
        return SR_OK;
    }
    case ON_NEW_SUBCOMPONENT:
    case ON_REMOVE_SUBCOMPONENT:
        line += " " + Key(static_cast<SRComponentRecord *>(record)->component);
        break;
    case ON_NEW_SUBCOMPONENT_TRANSFERRED:
        line += " " + Key(static_cast<SRTransferredRecord *>(record)->component);
        break;
    case ON_BROADCASTEVENT: {
        auto *broadcast = static_cast<SRBroadcastRecord *>(record);
        line += " " + std::to_string(broadcast->code) + " " + std::to_string(broadcast->value.u64);
        break;
    }
    case ON_SUBCOMPONENTBROADCASTEVENT: {
        auto *broadcast = static_cast<SRSubBroadcastRecord *>(record);
        line += " " + Key(broadcast->component) + " " + std::to_string(broadcast->code) + " " +
                std::to_string(broadcast->value.u64);
        break;
    }
    default:
        break;
    }
    recorder->events.push_back(line);
    return SR_OK;
}

// Writes the kind's changes of `from` in passes through a buffer of the capacity, each pass
// received by `to`; the number of passes.
int Transfer(CSRComponent *from, CSRComponent *to, std::uint32_t kind, std::uint32_t capacity) {
    std::vector<std::uint8_t> buffer(capacity);
    for (int passes = 1; passes < 1000; ++passes) {
        CPackageTreeWriter writer(buffer.data(), capacity);
        writer.BeginPackageList(SR_PKG_COMMITTED, -16);
        SRWriterContext write;
        write.writer = &writer;
        EXPECT_EQ(from->WriteChanges(kind, write), SR_OK);
        writer.LeaveSubPackageList(0);
        const std::uint32_t size = writer.Finish();
        EXPECT_LE(size, capacity);
        PackageTreeReader reader;
        PackageTreeReader_Init(&reader, buffer.data(), size);
        if (PackageTreeReader_EnterIfId(&reader, SR_PKG_COMMITTED)) {
            SRReaderContext read;
            read.reader = &reader;
            EXPECT_EQ(to->ReceivePackageList(read), SR_OK);
            PackageTreeReader_LeaveAll(&reader);
        }
        EXPECT_FALSE(reader.damaged);
        if (!write.overflow)
            return passes;
    }
    ADD_FAILURE() << "the writer made no progress";
    return 0;
}

int Commit(CSRComponent *from, CSRComponent *to, std::uint32_t capacity) {
    int passes = 0;
    for (std::uint32_t kind : kCommitKinds)
        passes += Transfer(from, to, kind, capacity);
    return passes;
}

// The tree a participant sends when it removes a component: the path down to its parent, then the
// removal package.
void SendRemoval(CSRComponent *component, CSRComponent *to) {
    std::vector<std::uint8_t> buffer(1024);
    CPackageTreeWriter writer(buffer.data(), 1024);
    writer.BeginPackageList(SR_PKG_COMMITTED, -16);
    std::vector<CSRComponent *> path;
    for (CSRComponent *c = component->GetParent(); c->GetParent() != nullptr; c = c->GetParent())
        path.insert(path.begin(), c);
    for (CSRComponent *c : path) {
        writer.BeginPackage(writer.Current(), SR_PKG_PATH, -16);
        CSRComponent::WriteSubComponentHeader(writer.Current(), c->GetTypeId(), c->GetUid(), c->GetIndex());
        writer.EnterSubPackageList();
    }
    writer.BeginPackage(writer.Current(), SR_PKG_REMOVE, 240);
    CSRComponent::WriteSubComponentHeader(writer.Current(), component->GetTypeId(), component->GetUid(),
                                          component->GetIndex());
    const std::uint32_t size = writer.Finish();
    PackageTreeReader reader;
    PackageTreeReader_Init(&reader, buffer.data(), size);
    PackageTreeReader_EnterIfId(&reader, SR_PKG_COMMITTED);
    SRReaderContext read;
    read.reader = &reader;
    EXPECT_EQ(to->ReceivePackageList(read), SR_OK);
}

// What the receiver must see for the components created since the last commit, all at once:
// events 1 after the creations below (post-order), then 7 and 13 in the same order.
std::vector<std::string> ExpectedCreationEvents(CSRComponent *root,
                                                const std::vector<CSRComponent *> &created) {
    std::vector<std::string> news, completions;
    std::function<void(CSRComponent *)> walk = [&](CSRComponent *c) {
        for (std::uint32_t i = 0; i < c->GetSubComponentCount(); ++i) {
            CSRComponent *sub = c->GetSubComponentAt(i);
            walk(sub);
            if (std::find(created.begin(), created.end(), sub) == created.end())
                continue;
            news.push_back("1 " + Key(c) + " " + Key(sub));
            completions.push_back("7 " + Key(sub));
            completions.push_back("13 " + Key(c) + " " + Key(sub));
        }
    };
    walk(root);
    news.insert(news.end(), completions.begin(), completions.end());
    return news;
}

class ChangeTree : public SrTest {
protected:
    // A valid new component, or null (the invalid one deleted).
    static CSRComponent *NewComponent(CSRComponent *parent, std::int32_t typeId, std::uint32_t uid,
                                      std::uint32_t index, std::uint32_t flags = 0) {
        CSRComponent *component = Make(parent, uid, index, typeId, flags);
        if (!component->IsValid()) {
            delete component;
            return nullptr;
        }
        return component;
    }
    // The root of one participant's tree.
    static CSRComponent *NewRoot() { return NewComponent(nullptr, 1, 0, SR_NONE, SR_FLAG_HOSTKNOWN); }

    void SetUp() override {
        SrTest::SetUp();
        a = NewRoot();
        b = NewRoot();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        SR_RegisterEventContextCallback(b, kRecorded, true, Record, &recorder);
    }
    void TearDown() override {
        delete a;
        delete b;
        SrTest::TearDown();
    }
    // Random creations (fixed seed) under the components of `a`, at most five levels deep; the ones made.
    std::vector<CSRComponent *> Grow(std::mt19937 &rng, int count) {
        std::vector<CSRComponent *> made;
        for (int i = 0; i < count; ++i) {
            std::vector<CSRComponent *> all;
            Collect(a, all);
            CSRComponent *parent = all[rng() % all.size()];
            if (Key(parent).size() > 5 * 8)
                continue;
            const std::uint32_t index = rng() % 5 == 0 ? SR_NONE : rng() % 6;
            SRComponentCreateInfo info;
            info.uid = rng() % 4;
            info.index = index;
            info.parent = parent;
            CSRComponent *c = nullptr;
            switch (rng() % 6) {
            case 0:
                info.typeId = CSRSimpleValue_uint32_t::kTypeId;
                c = new CSRSimpleValue_uint32_t(info);
                break;
            case 1:
                info.typeId = CSRSimpleValue_string::kTypeId;
                c = new CSRSimpleValue_string(info);
                break;
            case 2:
                info.typeId = CSRSimpleValue_int64_t::kTypeId;
                c = new CSRSimpleValue_int64_t(info);
                break;
            default:
                info.typeId = 3 + std::int32_t(rng() % 4);
                c = new CSRComponent(info);
                break;
            }
            if (c->IsValid())
                made.push_back(c);
            else
                delete c;
        }
        return made;
    }
    // New random values for about half of the value components of `a`.
    void ChangeValues(std::mt19937 &rng) {
        std::vector<CSRComponent *> all;
        Collect(a, all);
        for (CSRComponent *c : all) {
            if (rng() % 2)
                continue;
            if (auto *u = dynamic_cast<CSRSimpleValue_uint32_t *>(c))
                u->SetLocal(static_cast<std::uint32_t>(rng()));
            else if (auto *i = dynamic_cast<CSRSimpleValue_int64_t *>(c))
                i->SetLocal(-static_cast<std::int64_t>(rng()) * 65537);
            else if (auto *t = dynamic_cast<CSRSimpleValue_string *>(c))
                t->SetLocal(std::string(rng() % 40, char('a' + rng() % 26)).c_str());
        }
    }

    CSRComponent *a = nullptr;
    CSRComponent *b = nullptr;
    Recorder recorder;
};

// Rounds of random creations, value changes and removals: after every commit the receiver holds the
// same tree with the same values,
// nothing is left new or in transfer, and the events came in the order the walk implies.
TEST_F(ChangeTree, RandomTreesArriveWhole) {
    std::mt19937 rng(7);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::vector<CSRComponent *> made = Grow(rng, 12);
        ChangeValues(rng);
        const std::vector<std::string> expected = ExpectedCreationEvents(a, made);
        recorder.events.clear();
        EXPECT_EQ(Commit(a, b, 2063), 3);
        EXPECT_EQ(Dump(b), Dump(a));
        EXPECT_EQ(recorder.events, expected);
        EXPECT_EQ(Dump(a).find(" N"), std::string::npos);

        std::vector<CSRComponent *> all;
        Collect(a, all);
        if (all.size() > 3) {
            CSRComponent *gone = all[1 + rng() % (all.size() - 1)];
            const std::string key = Key(gone), parentKey = Key(gone->GetParent());
            recorder.events.clear();
            SendRemoval(gone, b);
            delete gone;
            EXPECT_EQ(Dump(b), Dump(a));
            EXPECT_EQ(recorder.events, (std::vector<std::string>{"2 " + parentKey + " " + key, "14 " + key}));
        }
        if (HasFailure())
            break;
    }
}

// The commit through small buffers: several passes, and the receiver still ends with the whole
// tree, each component announced and completed once.
TEST_F(ChangeTree, OverflowSendsTheRestInLaterPasses) {
    std::mt19937 rng(11);
    const std::vector<CSRComponent *> made = Grow(rng, 40);
    std::vector<std::string> expected = ExpectedCreationEvents(a, made);
    CSRComponent *reference = NewRoot();
    Commit(a, reference, 1u << 16);
    ASSERT_EQ(Dump(reference), Dump(a));
    delete reference;
    // The same changes again for each receiver, as a whole-tree announcement does.
    for (std::uint32_t capacity : {100u, 128u, 160u}) {
        SCOPED_TRACE(capacity);
        CSRComponent *to = NewRoot();
        Recorder events;
        SR_RegisterEventContextCallback(to, kRecorded, true, Record, &events);
        for (CSRComponent *c : made) {
            c->SetFlags(SR_FLAG_NEW);
            c->MarkChangedUpwards(SR_CHANGE_CREATE);
        }
        EXPECT_GT(Commit(a, to, capacity), 3);
        EXPECT_EQ(Dump(to), Dump(a));
        std::sort(events.events.begin(), events.events.end());
        std::vector<std::string> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(events.events, sorted);
        delete to;
    }
}

// Hand-made trees applied to a receiver with one sub-component (type 3 at 1.0): what they change
// and which events they raise. Malformed ones change nothing.
TEST_F(ChangeTree, ReceivedPackagesByCase) {
    struct Step {
        std::uint32_t id;
        std::int32_t type;
        std::uint32_t uid;
        std::uint32_t index;
        int depth; // the list the package goes into: 0 = the received list
    };
    // An event package (22) takes its code from uid and its value type from index; its value is 99.
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::string tree;
        std::vector<std::string> events;
        int status = SR_OK;
    };
    const std::string untouched = "(1 0.4294967295(3 1.0))";
    const Case cases[] = {
        {"creation of an existing sub-component of the same type",
         {{8, 3, 1, 0, 0}},
         untouched,
         {"1 / /1.0"}},
        {"creation of an existing sub-component of another type", {{8, 4, 1, 0, 0}}, untouched, {}},
        {"creation of an unknown type", {{8, 999, 2, 0, 0}}, untouched, {}},
        {"creation then completion",
         {{8, 4, 2, 0, 0}, {8, 5, 0, 1, 1}, {40, 4, 2, 0, 0}},
         "(1 0.4294967295(3 1.0)(4 2.0(5 0.1)))",
         {"1 /2.0 /2.0/0.1", "1 / /2.0", "7 /2.0", "13 / /2.0"}},
        {"creation left in transfer", {{8, 4, 2, 0, 0}}, "(1 0.4294967295(3 1.0)(4 2.0 T))", {"1 / /2.0"}},
        {"updates and completion of unknown sub-components",
         {{9, 3, 5, 0, 0}, {14, 3, 5, 0, 0}, {40, 3, 5, 0, 0}, {15, 3, 5, 0, 0}},
         untouched,
         {}},
        {"removal", {{15, 3, 1, 0, 0}}, "(1 0.4294967295)", {"2 / /1.0", "14 /1.0"}},
        {"unknown package ids", {{77, 3, 1, 0, 0}, {3, 3, 1, 0, 0}}, untouched, {}},
        {"event of a sub-component",
         {{9, 3, 1, 0, 0}, {22, 0, 7, SRVT_UINT32, 1}},
         untouched,
         {"6 /1.0 7 99", "8 / /1.0 7 99"}},
        {"event whose value cannot be read",
         {{9, 3, 1, 0, 0}, {22, 0, 7, SRVT_STRING, 1}},
         untouched,
         {},
         SR_NOT_SUPPORTED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CSRComponent *to = NewRoot();
        Recorder events;
        SR_RegisterEventContextCallback(to, kRecorded, true, Record, &events);
        ASSERT_NE(NewComponent(to, 3, 1, 0, SR_FLAG_REMOTE), nullptr);
        std::vector<std::uint8_t> buffer(512);
        CPackageTreeWriter writer(buffer.data(), 512);
        int depth = 0;
        for (const Step &s : c.steps) {
            for (; depth > s.depth; --depth)
                writer.LeaveSubPackageList(SR_LEAVE_KEEP);
            writer.BeginPackage(writer.Current(), s.id, -16);
            if (s.id == SR_PKG_EVENT) {
                writer.WriteVarUInt(writer.Current(), s.uid);
                writer.WriteUInt8(writer.Current(), std::uint8_t(s.index));
                writer.WriteUInt32(writer.Current(), 99);
                continue;
            }
            CSRComponent::WriteSubComponentHeader(writer.Current(), s.type, s.uid, s.index);
            if (s.id != SR_PKG_REMOVE) {
                writer.EnterSubPackageList();
                ++depth;
            }
        }
        for (; depth > 0; --depth)
            writer.LeaveSubPackageList(SR_LEAVE_KEEP);
        const std::uint32_t size = writer.Finish();
        PackageTreeReader reader;
        PackageTreeReader_Init(&reader, buffer.data(), size);
        SRReaderContext read;
        read.reader = &reader;
        EXPECT_EQ(to->ReceivePackageList(read), c.status);
        EXPECT_EQ(Dump(to), c.tree);
        EXPECT_EQ(events.events, c.events);
        delete to;
    }
}

// Damaged trees (a triple cut short, creations nested beyond the tree's 16 levels and beyond the
// reader's 20 lists, a creation whose factory item is disabled) leave a consistent tree.
TEST_F(ChangeTree, DamagedTreesLeaveTheTreeConsistent) {
    auto nested = [](int levels) {
        std::vector<std::uint8_t> inner = {0};
        for (int depth = levels; depth >= 1; --depth) {
            std::vector<std::uint8_t> body = {SR_PKG_CREATE, 0xFF, 0, 0, 3 + 2, std::uint8_t(depth + 4), 1};
            body.insert(body.end(), inner.begin(), inner.end());
            body[2] = std::uint8_t(body.size());
            body[3] = std::uint8_t(body.size() >> 8);
            inner = body;
            inner.push_back(0);
        }
        return inner;
    };
    struct Case {
        const char *name;
        std::vector<std::uint8_t> tree;
        int levels; // levels of the received tree afterwards, its root counted
    };
    const Case cases[] = {
        {"triple cut short", {SR_PKG_CREATE, 0x04, 3 + 2, 5, 0}, 1},
        {"creations 18 deep", nested(18), 16},
        {"creations 30 deep", nested(30), 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CSRComponent *to = NewRoot();
        std::vector<std::uint8_t> exact = c.tree;
        exact.shrink_to_fit();
        PackageTreeReader reader;
        PackageTreeReader_Init(&reader, exact.data(), std::uint32_t(exact.size()));
        SRReaderContext read;
        read.reader = &reader;
        EXPECT_EQ(to->ReceivePackageList(read), SR_OK);
        EXPECT_EQ(reader.levelCount, 0u);
        int levels = 1;
        for (CSRComponent *c = to; c->GetSubComponentCount() == 1; c = c->GetSubComponentAt(0))
            ++levels;
        EXPECT_EQ(levels, c.levels);
        delete to;
    }

    CSRComponentFactoryItemBase *item = SR_FindType(0)->GetFactory()->Find(13, SR_ANY);
    ASSERT_NE(item, nullptr);
    item->enabled = false;
    std::vector<std::uint8_t> tree = {SR_PKG_CREATE, 0x06, 13 + 2, 4, 1, 0, 0};
    PackageTreeReader reader;
    PackageTreeReader_Init(&reader, tree.data(), std::uint32_t(tree.size()));
    SRReaderContext read;
    read.reader = &reader;
    EXPECT_EQ(b->ReceivePackageList(read), SR_OK);
    EXPECT_EQ(b->GetSubComponentCount(), 0u);
    item->enabled = true;
}

// The completion package is written once for a creation that went out, an update whose list stays
// empty is not written at all, and a LOCALE component writes nothing.
TEST_F(ChangeTree, WrittenPackagesPerKind) {
    CSRComponent *x = NewComponent(a, 3, 1, 0);
    NewComponent(x, 3, SR_NONE, SR_NONE); // LOCALE: neither uid nor index
    auto topIds = [&](std::uint32_t kind) {
        std::vector<std::uint8_t> buffer(256);
        CPackageTreeWriter writer(buffer.data(), 256);
        SRWriterContext write;
        write.writer = &writer;
        a->WriteChanges(kind, write);
        const std::uint32_t size = writer.Finish();
        std::vector<std::uint32_t> ids;
        PackageTreeReader reader;
        for (PackageTreeReaderLevel *l = PackageTreeReader_Init(&reader, buffer.data(), size); l->id;
             PackageTreeReader_Next(l))
            ids.push_back(l->id);
        return ids;
    };
    EXPECT_EQ(topIds(SR_CHANGE_VALUE | SR_CHANGE_CREATE), (std::vector<std::uint32_t>{SR_PKG_CREATE}));
    EXPECT_TRUE(x->GetFlags() & SR_FLAG_CREATE_SENT);
    EXPECT_EQ(topIds(SR_CHANGE_DATA), (std::vector<std::uint32_t>{}));
    x->MarkChangedUpwards(SR_CHANGE_DATA);
    EXPECT_EQ(topIds(SR_CHANGE_DATA), (std::vector<std::uint32_t>{})) << "an empty update goes";
    EXPECT_EQ(topIds(SR_CHANGE_CREATE_WRITTEN), (std::vector<std::uint32_t>{SR_PKG_CREATE_COMPLETE}));
    EXPECT_FALSE(x->GetFlags() & SR_FLAG_CREATE_SENT);
    EXPECT_EQ(topIds(SR_CHANGE_CREATE_WRITTEN), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(x->GetChangeFlags(), 0u);
}

// Answers each request item (a 32-bit number) with its double.
class Doubler : public CSRComponent {
public:
    using CSRComponent::CSRComponent;
    int HandleRequest(SRRequestContext &context) override {
        const std::uint32_t value = PackageTreeReader_ReadUInt32(context.reader->Current());
        CPackageTreeWriterLevel *out = context.writer->Current();
        context.writer->BeginPackage(out, 1, 240);
        context.writer->WriteUInt32(out, value * 2);
        return SR_OK;
    }
};

// A direct call: the answer mirrors the path to the component that answers; a component without a
// request handler of its own answers "not supported" and nothing of its path stays in the answer.
TEST_F(ChangeTree, RequestTreeIsAnsweredAlongItsPath) {
    CSRComponent *x = NewComponent(b, 3, 1, 0);
    SRComponentCreateInfo info;
    info.typeId = 4;
    info.uid = 2;
    info.index = 7;
    info.parent = x;
    CSRComponent *leaf = new Doubler(info);
    ASSERT_TRUE(leaf->IsValid());
    std::vector<std::uint8_t> request(256), answer(256);
    CPackageTreeWriter writer(request.data(), 256);
    auto path = [&](std::int32_t type, std::uint32_t uid, std::uint32_t index) {
        writer.BeginPackage(writer.Current(), SR_PKG_PATH, -16);
        CSRComponent::WriteSubComponentHeader(writer.Current(), type, uid, index);
        writer.EnterSubPackageList();
    };
    auto call = [&](std::uint32_t value) {
        writer.BeginPackageList(SR_PKG_CALL_BODY, -16);
        writer.BeginPackage(writer.Current(), 1, 240);
        writer.WriteUInt32(writer.Current(), value);
        writer.LeaveSubPackageList(0);
    };
    path(3, 1, 0);
    path(4, 2, 7);
    call(5);
    writer.LeaveSubPackageList(0);
    call(6); // to x itself
    writer.LeaveSubPackageList(0);
    path(3, 9, 9); // not there
    call(7);
    writer.LeaveSubPackageList(0);
    const std::uint32_t size = writer.Finish();
    ASSERT_FALSE(writer.overflow);

    PackageTreeReader reader;
    PackageTreeReader_Init(&reader, request.data(), size);
    CPackageTreeWriter out(answer.data(), 256);
    SRRequestContext context;
    context.reader = &reader;
    context.writer = &out;
    EXPECT_EQ(b->ProcessRequestTree(context), SR_OK);
    EXPECT_EQ(context.status, SR_NOT_SUPPORTED);
    const std::uint32_t answered = out.Finish();

    PackageTreeReader check;
    PackageTreeReaderLevel *level = PackageTreeReader_Init(&check, answer.data(), answered);
    SRComponentAddress address;
    for (std::uint32_t uid : {1u, 2u}) {
        ASSERT_EQ(level->id, SR_PKG_PATH);
        ASSERT_TRUE(CSRComponent::ReadSubComponentHeader(level, address));
        EXPECT_EQ(address.uid, uid);
        PackageTreeReader_EnterSubPackageList(&check);
        EXPECT_FALSE(PackageTreeReader_Next(level)) << "one path package per level";
        level = check.Current();
    }
    ASSERT_EQ(level->id, SR_PKG_CALL_BODY);
    level = PackageTreeReader_EnterSubPackageList(&check);
    EXPECT_EQ(level->id, 1u);
    EXPECT_EQ(PackageTreeReader_ReadUInt32(level), 10u);
    PackageTreeReader_LeaveAll(&check);
    EXPECT_FALSE(PackageTreeReader_Next(check.Current())) << "nothing answered for the missing component";
    EXPECT_FALSE(check.damaged);

    // Reading the path again stands on the call body; a path that names another component enters
    // nothing.
    SRReaderContext read;
    read.reader = &reader;
    PackageTreeReader_Init(&reader, request.data(), size);
    ASSERT_TRUE(b->ReadPath(read, leaf));
    EXPECT_EQ(reader.Current()->id, SR_PKG_CALL_BODY);
    PackageTreeReader_Init(&reader, request.data(), size);
    EXPECT_FALSE(b->ReadPath(read, NewComponent(x, 4, 3, 0)));
    EXPECT_EQ(reader.levelCount, 0u);
}

} // namespace
