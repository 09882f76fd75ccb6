#include "win/dialog/treeview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win/marks.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

using Node = CTreeViewDlg::CTreeNode;

int g_deletedNodes = 0;
struct CountedNode : Node {
    using Node::Node;
    ~CountedNode() override { ++g_deletedNodes; }
};

// A tree dialog over a window record of the test, with one 20-cell column and a click recorder.
struct TestTree : CTreeViewDlg {
    WinRecord record{};
    int clicks = 0;
    bool lastPress = false;
    Node *clicked = nullptr;
    TestTree() {
        window = &record;
        columns.reset(std::make_unique<CWinTab>(this).release());
        columns->add("Name", 20, 7);
    }
    ~TestTree() override {
        if (WIN_MouseCell().window == &record)
            WIN_MouseCell() = WinMouseCell{};
        // The tree goes while the window record still exists.
        SetRootNode(nullptr);
        window = nullptr;
    }
    bool OnNodeClick(int, bool press, Node *node, const DialogMousePoint &, int, int) override {
        ++clicks;
        lastPress = press;
        clicked = node;
        return true;
    }
    Node *Add(Node *parent, const char *name, bool expanded = false) {
        auto *node = new Node(this);
        node->SetColumnText(name, 7);
        node->SetExpanded(expanded);
        EXPECT_TRUE(parent->AddChild(node));
        return node;
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> names;
        std::unique_ptr<CDialogLineIterator> it;
        EXPECT_TRUE(BeginLines(it, 0, 1000));
        for (; !it->AtEnd(); it->Advance())
            names.emplace_back(static_cast<CTreeDocumentIterator &>(*it).node->GetColumnText(7));
        return names;
    }
};

// root (no line of its own): A (expanded: A1, A2), B.
struct SmallTree : TestTree {
    Node *root, *a, *a1, *a2, *b;
    SmallTree() {
        root = new Node(this);
        a = Add(root, "A", true);
        a1 = Add(a, "A1");
        a2 = Add(a, "A2");
        b = Add(root, "B");
        SetRootNode(root);
    }
};

using Names = std::vector<std::string>;

TEST(TreeView, ExpandAndCollapseKeepTheLineCounts) {
    SmallTree t;
    EXPECT_EQ(t.Lines(), (Names{"A", "A1", "A2", "B"}));
    EXPECT_EQ(t.root->subtreeLines, 4);
    EXPECT_EQ(t.GetLineCount(false), 4);
    const Node *expected[] = {t.a, t.a1, t.a2, t.b, nullptr};
    for (int line = 0; line < 5; ++line)
        EXPECT_EQ(t.NodeAt(line), expected[line]) << line;
    EXPECT_EQ(t.NodeAt(-1), nullptr);

    t.record.updateFlags = 0;
    t.a->SetExpanded(false);
    EXPECT_EQ(t.Lines(), (Names{"A", "B"}));
    EXPECT_EQ(t.root->subtreeLines, 2);
    EXPECT_EQ(t.a->subtreeLines, 2) << "kept while collapsed";
    EXPECT_EQ(t.record.updateFlags & 0x8002u, 0x8002u);
    EXPECT_EQ(t.NodeAt(1), t.b);

    // Hiding a child of a collapsed node changes that node's count only.
    t.a1->SetVisible(false);
    EXPECT_EQ(t.a->subtreeLines, 1);
    EXPECT_EQ(t.root->subtreeLines, 2);
    t.a->SetExpanded(true);
    EXPECT_EQ(t.Lines(), (Names{"A", "A2", "B"}));
    EXPECT_EQ(t.root->subtreeLines, 3);

    // With a line of its own the root is line 0.
    t.showRoot = 1;
    t.root->SetColumnText("root", 7);
    EXPECT_EQ(t.GetLineCount(false), 4);
    EXPECT_EQ(t.NodeAt(0), t.root);
    EXPECT_EQ(t.NodeAt(2), t.a2);
    EXPECT_EQ(t.Lines(), (Names{"root", "A", "A2", "B"}));
    t.root->SetExpanded(false);
    EXPECT_EQ(t.GetLineCount(false), 1);
    EXPECT_EQ(t.NodeAt(1), nullptr);
}

TEST(TreeView, ChildrenAreInsertedAtTheirPlaceAndSortedWithoutDuplicates) {
    SmallTree t;
    Node *front = new Node(&t);
    front->SetColumnText("F", 7);
    ASSERT_TRUE(t.root->InsertChild(front, -1));
    Node *middle = new Node(&t);
    middle->SetColumnText("M", 7);
    ASSERT_TRUE(t.root->InsertChild(middle, 2));
    Node *end = new Node(&t);
    end->SetColumnText("E", 7);
    ASSERT_TRUE(t.root->InsertChild(end, 99));
    EXPECT_EQ(t.Lines(), (Names{"F", "A", "A1", "A2", "M", "B", "E"}));
    for (int i = 0; i < t.root->ChildCount(); ++i)
        EXPECT_EQ(t.root->Child(i)->index, i);

    auto byName = [](const void *key, const Node *child) {
        const std::string k = static_cast<const char *>(key), c = child->GetColumnText(7);
        return k < c ? -1 : k == c ? 0 : 1;
    };
    for (const char *name : {"A15", "A0", "A3"}) {
        auto *n = new Node(&t);
        n->SetColumnText(name, 7);
        ASSERT_TRUE(t.a->InsertChildSorted(n, name, byName));
    }
    g_deletedNodes = 0;
    auto *duplicate = new CountedNode(&t);
    EXPECT_FALSE(t.a->InsertChildSorted(duplicate, "A2", byName));
    EXPECT_EQ(g_deletedNodes, 1) << "the rejected child is deleted";
    EXPECT_EQ(t.Lines(), (Names{"F", "A", "A0", "A1", "A15", "A2", "A3", "M", "B", "E"}));
    EXPECT_EQ(t.root->subtreeLines, 10);

    // A child moved to another parent leaves its counts behind.
    ASSERT_TRUE(t.b->AddChild(t.a->Child(0)));
    EXPECT_EQ(t.a->subtreeLines, 4);
    EXPECT_EQ(t.b->subtreeLines, 1);
    EXPECT_EQ(t.root->subtreeLines, 9) << "B is collapsed";
}

// Pre-order of the shown nodes, walked the slow way.
void ShownNodes(const Node *node, bool includeSelf, std::vector<const Node *> &out) {
    if (!node->visible)
        return;
    if (includeSelf)
        out.push_back(node);
    if (!node->expanded)
        return;
    for (const auto &c : node->children)
        ShownNodes(c.get(), true, out);
}

int CheckCounts(const Node *node) {
    int lines = 0;
    for (const auto &c : node->children) {
        const int below = CheckCounts(c.get());
        if (c->visible)
            lines += 1 + (c->expanded ? below : 0);
    }
    EXPECT_EQ(node->subtreeLines, lines);
    return lines;
}

TEST(TreeView, LookupAndWalkAgreeWithTheTreeAfterManyChanges) {
    TestTree t;
    Node *root = new Node(&t);
    t.SetRootNode(root);
    std::vector<Node *> nodes{root};
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 600; ++step) {
        Node *n = nodes[next(static_cast<std::uint32_t>(nodes.size()))];
        switch (next(6)) {
        case 0:
        case 1:
        case 2: {
            auto *child = new Node(&t);
            child->SetExpanded(next(2) != 0);
            child->SetVisible(next(4) != 0);
            const int position = static_cast<int>(next(static_cast<std::uint32_t>(n->ChildCount() + 2))) - 1;
            ASSERT_TRUE(n->InsertChild(child, position));
            nodes.push_back(child);
            break;
        }
        case 3:
            n->SetExpanded(!n->expanded);
            break;
        case 4:
            if (n != root)
                n->SetVisible(!n->visible);
            break;
        case 5:
            if (n != root && next(3) == 0) {
                // Deleting a node deletes its subtree: forget those nodes.
                std::vector<const Node *> gone;
                std::function<void(const Node *)> collect = [&](const Node *x) {
                    gone.push_back(x);
                    for (const auto &c : x->children)
                        collect(c.get());
                };
                collect(n);
                delete n;
                std::erase_if(nodes,
                              [&](Node *x) { return std::find(gone.begin(), gone.end(), x) != gone.end(); });
            }
            break;
        }
        if (step % 50 != 49)
            continue;
        SCOPED_TRACE(step);
        CheckCounts(root);
        for (int showRoot = 0; showRoot < 2; ++showRoot) {
            t.showRoot = static_cast<std::uint8_t>(showRoot);
            std::vector<const Node *> shown;
            ShownNodes(root, showRoot != 0, shown);
            ASSERT_EQ(t.GetLineCount(false), static_cast<int>(shown.size()));
            for (std::size_t line = 0; line < shown.size(); ++line)
                ASSERT_EQ(t.NodeAt(static_cast<int>(line)), shown[line]) << line;
            EXPECT_EQ(t.NodeAt(static_cast<int>(shown.size())), nullptr);
            // The walk from any line goes on exactly like the list.
            const int first = shown.empty() ? 0 : static_cast<int>(shown.size() / 3);
            std::unique_ptr<CDialogLineIterator> it;
            ASSERT_TRUE(t.BeginLines(it, first, static_cast<int>(shown.size()) + 5));
            std::size_t line = static_cast<std::size_t>(first);
            for (; !it->AtEnd(); it->Advance(), ++line) {
                ASSERT_LT(line, shown.size());
                EXPECT_EQ(it->CurrentLine(), static_cast<int>(line));
                EXPECT_EQ(static_cast<CTreeViewDlg::CTreeDocumentIterator &>(*it).node, shown[line]);
            }
            EXPECT_EQ(line, std::max(shown.size(), static_cast<std::size_t>(first)));
        }
        t.showRoot = 0;
    }
}

TEST(TreeView, DeletingTheSelectedNodeEndsTheSelection) {
    SmallTree t;
    t.SetSelectionMode(true, false, false);
    t.SelectLines(2, 2, 2, -1);
    EXPECT_EQ(t.selectedNode, t.a2);
    EXPECT_EQ(t.NodeForLine(0), t.a2) << "the selection wins over the line";
    EXPECT_EQ(t.lookedUpNode, t.a2);
    delete t.a2;
    EXPECT_EQ(t.selectedNode, nullptr);
    EXPECT_EQ(t.lookedUpNode, nullptr);
    EXPECT_EQ(t.selFlags & DLG_SEL_EXISTS, 0u);
    EXPECT_EQ(t.Lines(), (Names{"A", "A1", "B"}));
    EXPECT_EQ(t.root->subtreeLines, 3);

    // Beyond the last line the last node is selected.
    t.SelectLines(2, 50, 50, -1);
    EXPECT_EQ(t.selectedNode, t.b);
    // Collapsing another node ends the selection.
    t.a->SetExpanded(false);
    EXPECT_EQ(t.selectedNode, nullptr);

    // Deleting the root through the node leaves the dialog without a tree.
    delete t.root;
    EXPECT_EQ(t.Root(), nullptr);
    EXPECT_EQ(t.GetLineCount(false), 0);
}

TEST(TreeView, SameColumnTextDoesNotRedraw) {
    SmallTree t;
    t.record.updateFlags = 0;
    EXPECT_TRUE(t.a1->SetColumnText("A1", 7));
    EXPECT_EQ(t.record.updateFlags, 0u);
    EXPECT_TRUE(t.a1->SetColumnText("A1*", 7));
    EXPECT_EQ(t.record.updateFlags, 0x8002u);
    EXPECT_STREQ(t.a1->GetColumnText(7), "A1*");
    EXPECT_STREQ(t.a1->GetColumnText(3), "") << "columns without text";
    EXPECT_STREQ(t.a1->GetColumnText(40), "");
    EXPECT_FALSE(t.a1->SetColumnText("x", -1));

    // A node that is not shown changes without a redraw.
    t.a->SetExpanded(false);
    t.record.updateFlags = 0;
    EXPECT_TRUE(t.a1->SetColumnText("hidden change", 7));
    EXPECT_EQ(t.record.updateFlags, 0u);
}

// ---- drawing ----

struct CellRow {
    WinCell cells[32] = {};
    CellRow() {
        WIN_ResetSink();
        WIN_SeamOutputToCells(cells, 32);
    }
    ~CellRow() { WIN_ResetSink(); }
};

std::vector<std::uint32_t> Codes(const WinCell *cells, int n) {
    std::vector<std::uint32_t> codes;
    for (int i = 0; i < n; ++i)
        codes.push_back(cells[i].code);
    return codes;
}

TEST(TreeView, FirstColumnShowsConnectorsAndMarkers) {
    SmallTree t;
    t.Add(t.a1, "D");
    const std::uint64_t line = DLG_BuiltInScheme().attributes[14];
    struct Row {
        std::vector<std::uint32_t> codes;
    };
    const Row rows[] = {
        // A: tee, line, expanded marker, text.
        {{11, 5, 0xE02D, 0xE022, 'A', ' '}},
        // A1 (collapsed, has a child): A has a later sibling: vertical line; A2 follows: tee.
        {{10, ' ', 11, 5, 0xE02B, 0xE027, 'A', '1'}},
        // A2: leaf, last child: corner and the leaf's extra line.
        {{10, ' ', 9, 5, 5, ' ', 'A', '2'}},
        // B: the last top-level node.
        {{9, 5, 5, ' ', 'B', ' '}},
    };
    std::unique_ptr<CDialogLineIterator> it;
    ASSERT_TRUE(t.BeginLines(it, 0, 3));
    EXPECT_EQ(t.firstDrawnNode, t.a);
    for (const Row &row : rows) {
        ASSERT_FALSE(it->AtEnd());
        CellRow out;
        ASSERT_TRUE(t.DrawCellCustom(*it, 12, 0, 7, line));
        EXPECT_EQ(Codes(out.cells, static_cast<int>(row.codes.size())), row.codes);
        EXPECT_EQ(out.cells[0].attribute, static_cast<std::uint32_t>(line >> 32) | 0x400u);
        EXPECT_EQ(out.cells[11].code, 32u) << "the rest of the cell is blank";
        EXPECT_EQ(out.cells[12].code, 0u) << "nothing beyond the width";
        it->Advance();
    }
    EXPECT_TRUE(it->AtEnd());

    // Other columns and flat trees have no tree glyphs; a narrow cell is cut.
    ASSERT_TRUE(t.BeginLines(it, 1, 1));
    {
        CellRow out;
        ASSERT_TRUE(t.DrawCellCustom(*it, 4, 1, 7, line));
        EXPECT_EQ(Codes(out.cells, 4), (std::vector<std::uint32_t>{'A', '1', ' ', ' '}));
    }
    {
        CellRow out;
        ASSERT_TRUE(t.DrawCellCustom(*it, 3, 0, 7, line));
        EXPECT_EQ(Codes(out.cells, 4), (std::vector<std::uint32_t>{10, ' ', 11, 0}));
    }
    t.flat = 1;
    {
        CellRow out;
        ASSERT_TRUE(t.DrawCellCustom(*it, 3, 0, 7, line));
        EXPECT_EQ(Codes(out.cells, 3), (std::vector<std::uint32_t>{'A', '1', ' '}));
    }
}

TEST(TreeView, TextBecomesCellsWithWideCharacters) {
    WinCell cells[8] = {};
    int remaining = 5;
    // A wide character takes two cells; an invalid byte an empty one; a wide character that does
    // not fit ends the text.
    EXPECT_EQ(CTreeViewDlg::TextToCells(cells, 0, 0x9000,
                                        "\xE4\xB8\xAD"
                                        "a\xFF\xE4\xB8\xAD",
                                        remaining),
              4);
    EXPECT_EQ(cells[0].code, 0x4E2Du);
    EXPECT_EQ(cells[1].code, WIN_CELL_CONTINUATION);
    EXPECT_EQ(cells[2].code, static_cast<std::uint32_t>('a'));
    EXPECT_EQ(cells[3].code, 32u);
    EXPECT_EQ(cells[3].attribute, 0x9000u);
    EXPECT_EQ(remaining, 1);
    remaining = -4;
    EXPECT_EQ(CTreeViewDlg::TextToCells(cells, 0, 0, "abc", remaining), 0);
    EXPECT_EQ(remaining, 0);
}

TEST(TreeView, ClickOnTheMarkerTogglesAndElsewhereAsksTheDialog) {
    SmallTree t;
    auto click = [&](int column, int line, bool press) {
        WinMouseCell &m = WIN_MouseCell();
        m.window = &t.record;
        m.rawColumn = column;
        m.rawLine = line;
        return t.OnClick(press ? 4 : 101, press);
    };
    // A's marker sits behind its two prefix cells.
    EXPECT_EQ(t.PrefixWidth(t.a), 2);
    EXPECT_TRUE(click(3, 0, false));
    EXPECT_FALSE(t.a->expanded);
    EXPECT_EQ(t.clicks, 0);
    EXPECT_TRUE(click(2, 0, false));
    EXPECT_TRUE(t.a->expanded);

    // On the text: the dialog decides; a double click (press) too.
    EXPECT_TRUE(click(6, 1, false));
    EXPECT_EQ(t.clicks, 1);
    EXPECT_EQ(t.clicked, t.a1);
    EXPECT_FALSE(t.lastPress);
    EXPECT_TRUE(click(6, 3, true));
    EXPECT_EQ(t.clicked, t.b);
    EXPECT_TRUE(t.lastPress);

    // Right of the last column or below the last line nothing happens.
    EXPECT_FALSE(click(25, 0, false));
    EXPECT_FALSE(click(3, 9, false));
    EXPECT_EQ(t.clicks, 2);
}

} // namespace
