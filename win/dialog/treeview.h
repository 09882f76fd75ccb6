// The tree-view dialog: a dialog that shows a tree of nodes, one line per shown node, with columns from
// its column table. Every node counts the lines its subtree takes when expanded, so that the line of a
// node and the node of a line are found without walking the whole tree. The first column shows the
// tree: connector glyphs and an expand or collapse marker the user can click.
// Main thread only.
#pragma once

#include "host/zrtl/stringbuf.h"
#include "win/dialog/controls.h"
#include "win/dialog/dialogbase.h"

#include <cstdint>
#include <memory>
#include <vector>

class CTreeViewDlg : public CDialogBase {
public:
    class CTreeNode {
    public:
        // Orders a new child against an existing one: -1, 0 or 1.
        using CompareFn = int (*)(const void *key, const CTreeNode *child);

        explicit CTreeNode(CTreeViewDlg *dialog);
        CTreeNode(const CTreeNode &) = delete;
        CTreeNode &operator=(const CTreeNode &) = delete;
        // Leaves the parent (the line counts follow) and deletes the children.
        virtual ~CTreeNode();

        // The node takes the child over; on failure the child is deleted and the result is false.
        bool AddChild(CTreeNode *child);
        // position -1: the front; beyond the end: appended.
        bool InsertChild(CTreeNode *child, int position);
        // Keeps the children sorted by compare; an equal child already there: the new one is deleted, false.
        bool InsertChildSorted(CTreeNode *child, const void *key, CompareFn compare);

        // Leaves the parent (the line counts follow) and hands the node to the caller; null without
        // a parent.
        std::unique_ptr<CTreeNode> Detach();

        bool SetColumnText(const char *text, int columnId);
        const char *GetColumnText(int columnId) const;
        void SetExpanded(bool on);
        void SetVisible(bool on);

        bool IsExpanded() const { return expanded != 0; }
        bool IsVisible() const { return visible != 0; }
        int ChildCount() const { return static_cast<int>(children.size()); }
        CTreeNode *Child(int i) const;
        // True when the node and its ancestors up to the dialog's root are visible and the ancestors
        // expanded.
        bool IsShown() const;

        CTreeNode *parent = nullptr;
        CTreeViewDlg *dialog;
        std::int32_t derivedWord = 0;
        std::vector<std::unique_ptr<CTreeNode>> children;
        std::vector<ZRTL::CStringBuf> texts; // by column id
        std::uint8_t visible = 1;
        std::uint8_t expanded = 0;
        // Lines of the shown descendants when the node is expanded (kept while it is collapsed too).
        std::int32_t subtreeLines = 0;
        std::int32_t index = 0; // position in the parent's children

    private:
        bool Insert(CTreeNode *child, std::size_t position);
        void AddToParents(int delta);
        int Contribution() const { return 1 + (expanded ? subtreeLines : 0); }
    };

    // Walks the shown nodes in pre-order, one line per node.
    class CTreeDocumentIterator : public CDialogLineIterator {
    public:
        explicit CTreeDocumentIterator(CTreeViewDlg *dialog) : dialog(dialog) {}
        int GetLine() const { return line; }
        // Positions on first; the iterator ends after last.
        void Seek(int first, int last);
        void Next();
        bool AtEnd() const override;

        bool Position(int first, int last) override {
            Seek(first, last);
            return true;
        }
        int CurrentLine() const override { return line; }
        void Advance() override { Next(); }

        std::int32_t line = 0;
        std::int32_t endLine = -1;
        CTreeNode *node = nullptr;
        CTreeViewDlg *dialog;
    };

    CTreeViewDlg();
    ~CTreeViewDlg() override;

    // ---- operations of CDialogBase overridden here ----
    int GetLineCount(bool recount) override;
    bool BeginLines(std::unique_ptr<CDialogLineIterator> &iterator, int first, int last) override;
    bool DrawCellCustom(CDialogLineIterator &iterator, int width, int column, int columnId,
                        std::uint64_t attribute) override;
    void ClearSelection() override;
    void SelectLines(int code, int first, int last, int key) override;
    bool OnClick(int code, bool press) override;

    // ---- virtual operations added here, in slot order ----
    // Writes the node's text of the column into at most width cells; returns the cells written.
    virtual int RenderColumnText(CTreeNode *node, WinCell *cells, int width, int columnIndex, int columnId,
                                 std::uint32_t attributeLow, std::uint32_t attributeHigh);
    virtual bool OnNodeClick(int code, bool press, CTreeNode *node, const DialogMousePoint &point,
                             int columnIndex, int columnId);
    virtual void OnNodeExpanded(CTreeNode *node, bool expanded);

    // ---- non-virtual operations ----
    // The dialog takes the node over; the old root is deleted.
    void SetRootNode(CTreeNode *node);
    CTreeNode *Root() const { return root.get(); }
    CTreeNode *NodeAt(int line) const;
    CTreeNode *NodeForLine(int line);
    void Redraw();
    // Writes a UTF-8 text as cells (the attribute words ORed into each cell) while remaining width
    // lasts; returns the cells written.
    static int TextToCells(WinCell *cells, std::uint32_t attributeLow, std::uint32_t attributeHigh,
                           const char *text, int &remaining);
    // A node became shown or stopped being shown.
    void NodeShownChanged(CTreeNode *node);
    // Cells of the tree prefix of a node (connectors, without the marker).
    int PrefixWidth(const CTreeNode *node) const;

    CTreeNode *firstDrawnNode = nullptr;
    std::unique_ptr<CTreeDocumentIterator> iterator;
    std::unique_ptr<CTreeNode> root;
    CTreeNode *selectedNode = nullptr;
    CTreeNode *lookedUpNode = nullptr;
    std::int32_t lineCountCache = 0;
    std::uint8_t showRoot = 0;
    std::uint8_t flat = 0;
    std::uint8_t derivedByte = 1;

private:
    int WritePrefix(const CTreeNode *node, WinCell *cells, int width, std::uint64_t attribute) const;
};
