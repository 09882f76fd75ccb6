// Command-tree list items: the records they carry, their links, the walkers over tables with
// continuation and include records, and commands of a tree run by the interpreter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "script/cmdtree.h"
#include "testing/testdevice.h"

namespace {

// The names of a table's records as the flat walker lists them.
std::vector<std::string> Listed(CBF_entry *table) {
    std::vector<std::string> names;
    CbfTableIter walker;
    for (CBF_entry *e = CBF_TableIterStart(&walker, table); e; e = CBF_TableIterNext(&walker))
        names.push_back(e->longname ? e->longname : "");
    return names;
}

const CBF_entry kCommand{CBF_TYPECOMMAND, "", "", "", 0, nullptr, nullptr, nullptr};

// A fresh item's record has type 0 (like an end record) until a template gives it its kind.
void Name(CCBFEntryListItem &item, const char *name) {
    item.Assign(kCommand);
    item.SetNames(name);
}

CCBFEntryListItem *Named(const char *name, bool embedded = false) {
    auto *item = new CCBFEntryListItem(embedded);
    Name(*item, name);
    return item;
}

TEST(CmdTree, SetNamesDerivesShortLongAndSoftkeyForms) {
    const struct {
        const char *display, *shortName, *longName;
    } cases[] = {
        {"ReProgram", "RP", "REPROGRAM"}, {"ENable", "EN", "ENABLE"}, {"list", "", "LIST"}, {"", "", ""}};
    for (const auto &c : cases) {
        CCBFEntryListItem item(true);
        item.SetNames(c.display);
        EXPECT_STREQ(item.Entry()->name, c.shortName) << c.display;
        EXPECT_STREQ(item.Entry()->longname, c.longName) << c.display;
        EXPECT_STREQ(item.Entry()->softkey, c.display) << c.display;
    }
}

TEST(CmdTree, ChildrenFormAnIncludedTableAndUnlinkJoinsNeighbours) {
    CCBFEntryPath root(true);
    root.SetNames("Root");
    CCBFEntryListItem *a = Named("Alpha"), *b = Named("Beta"), *c = Named("Gamma");
    root.AddChild(a);
    root.AddChild(b);
    root.AddChild(c);
    EXPECT_EQ(root.Entry()->type & CBF_TYPEMASK, CBF_TYPEINCLUDE);
    auto *sub = reinterpret_cast<CBF_entry *>(root.Entry()->next);
    EXPECT_EQ(sub, a->Entry());
    EXPECT_EQ(Listed(sub), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));
    EXPECT_EQ(b->Unlink(), c);
    EXPECT_EQ(Listed(sub), (std::vector<std::string>{"ALPHA", "GAMMA"}));
    EXPECT_EQ(b->Parent(), nullptr);
    // Removing the first child moves the include on.
    a->Unlink();
    EXPECT_EQ(reinterpret_cast<CBF_entry *>(root.Entry()->next), c->Entry());
    EXPECT_EQ(c->Prev(), nullptr);
    // Adding an item that hangs elsewhere moves it.
    CCBFEntryPath other(true);
    other.AddChild(c);
    EXPECT_EQ(root.FirstChild(), nullptr);
    EXPECT_EQ(c->Parent(), &other);
    delete a;
    delete b;
    other.DeleteTree(false, true, false);
    EXPECT_EQ(other.FirstChild(), nullptr);
    EXPECT_EQ(CCBFEntryListItem::FromEntry(root.Entry()), &root);
}

TEST(CmdTree, DeleteTreeOnlyUnlinksEmbeddedItems) {
    CCBFEntryPath root(true);
    CCBFEntryListItem kept(true);
    Name(kept, "Kept");
    CCBFEntryListItem *first = Named("First");
    first->AddChild(Named("Child"));
    root.AddChild(first);
    root.AddChild(&kept);
    root.AddChild(Named("Last"));
    root.DeleteTree(false, true, false); // under ASan a leak or double delete would show
    EXPECT_EQ(root.FirstChild(), nullptr);
    EXPECT_EQ(kept.Parent(), nullptr);
    EXPECT_EQ(kept.Next(), nullptr);
    EXPECT_EQ(kept.Prev(), nullptr);
}

TEST(CmdTree, TableWalkerFollowsContinuationRecords) {
    CBF_entry second[] = {{CBF_TYPECOMMAND, "C", "C", "C", 0, nullptr, nullptr, nullptr},
                          {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}};
    CBF_entry first[] = {{CBF_TYPEEND, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(first + 1),
                          nullptr, nullptr, nullptr},
                         {CBF_TYPECOMMAND, "A", "A", "A", 0, nullptr, nullptr, nullptr},
                         {CBF_TYPECOMMAND, "B", "B", "B", 0, nullptr, nullptr, nullptr},
                         {CBF_TYPEEND, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(second), nullptr,
                          nullptr, nullptr}};
    EXPECT_EQ(Listed(first), (std::vector<std::string>{"A", "B", "C"}));
    CBF_entry empty[] = {{CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}};
    EXPECT_TRUE(Listed(empty).empty());
}

TEST(CmdTree, TreeWalkerEntersAtMostTenIncludes) {
    // Twelve levels: item i includes item i+1.
    std::vector<std::unique_ptr<CCBFEntryListItem>> items;
    for (int i = 0; i < 12; ++i) {
        items.push_back(std::make_unique<CCBFEntryListItem>(true));
        Name(*items.back(), ("L" + std::to_string(i)).c_str());
        if (i > 0)
            items[i - 1]->AddChild(items[i].get());
    }
    CbfTreeIter walker;
    CBF_TreeIterStart(&walker, items[0]->Entry());
    std::vector<std::string> seen;
    for (CBF_entry *e = CBF_TreeIterNext(&walker, true); e; e = CBF_TreeIterNext(&walker, false))
        seen.push_back(e->longname);
    ASSERT_EQ(seen.size(), 11u);
    EXPECT_EQ(seen.front(), "L0");
    EXPECT_EQ(seen.back(), "L10");
    EXPECT_EQ(CBF_TreeIterNext(&walker, false), nullptr);
    EXPECT_EQ(CBF_TreeIterNext(&walker, true)->longname, std::string("L0"));
    items[0]->DeleteTree(false, true, false);
}

TEST(CmdTree, TreeWalkerReturnsBehindTheInclude) {
    CCBFEntryPath root(true);
    Name(root, "Root");
    CCBFEntryListItem group(true), inner(true), after(true);
    Name(group, "Group");
    Name(inner, "Inner");
    Name(after, "After");
    root.AddChild(&group);
    root.AddChild(&after);
    group.AddChild(&inner);
    CbfTreeIter walker;
    CBF_TreeIterStart(&walker, root.Entry());
    std::vector<std::string> seen;
    for (CBF_entry *e = CBF_TreeIterNext(&walker, true); e; e = CBF_TreeIterNext(&walker, false))
        seen.push_back(e->longname);
    EXPECT_EQ(seen, (std::vector<std::string>{"ROOT", "GROUP", "INNER", "AFTER"}));
    group.DeleteTree(false, true, false);
    root.DeleteTree(false, true, false);
}

// ---- Through the interpreter ----

std::vector<std::string> g_parsed;

void Record(CCBFEntryListItem *item) {
    g_parsed.push_back(item->LongName());
}

class Owner {
public:
    void Parse(CCBFEntryListItem *item) { g_parsed.push_back(std::string("owner:") + item->SoftkeyLabel()); }
};

class SlotItem : public CCBFEntryListItem {
public:
    using CCBFEntryListItem::CCBFEntryListItem;
    void OnParse() override { g_parsed.push_back("slot"); }
};

TEST(CmdTree, InterpreterRunsTheParseHandlersOfItems) {
    CBF_Reset();
    CCBFEntryPath root(true);
    CCBFEntryListItem plain(true), member(true);
    SlotItem slot(true);
    Owner owner;
    for (CCBFEntryListItem *item : {&plain, &member, static_cast<CCBFEntryListItem *>(&slot)}) {
        item->Assign(kCommand);
        root.AddChild(item);
    }
    plain.SetNames("ReProgram");
    member.SetNames("MEMber");
    slot.SetNames("SLot");
    plain.SetDefaultHandler(false);
    plain.SetOnParse(new CCBFEntryListItem::COnParse_CFunc(Record));
    member.SetDefaultHandler(false);
    member.SetOnParse(new CCBFEntryListItem::COnParse_OOFunc<Owner>(&owner, &Owner::Parse));
    slot.SetDefaultHandler(true);

    CBF_entry rootTable[] = {
        {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()),
         nullptr, nullptr, nullptr},
        {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(plain.Entry()), nullptr,
         nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    QVX_UseTestRootTable(rootTable);
    g_parsed.clear();
    EXPECT_EQ(CBF_ExecuteCommandLine("RP"), 1);
    EXPECT_EQ(CBF_ExecuteCommandLine("MEMBER"), 1);
    EXPECT_EQ(CBF_ExecuteCommandLine("SL"), 1);
    EXPECT_EQ(g_parsed, (std::vector<std::string>{"REPROGRAM", "owner:MEMber", "slot"}));
    // A null handler takes the command off.
    plain.SetOnParse(nullptr);
    EXPECT_EQ(plain.Entry()->handler, nullptr);
    root.DeleteTree(false, true, false);
    CBF_Reset();
}

} // namespace
