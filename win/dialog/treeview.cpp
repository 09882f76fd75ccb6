#include "win/dialog/treeview.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "win/output/cells.h"
#include "win/output/sink.h"

namespace {

// Connector characters of the tree column.
constexpr std::uint32_t kVertical = 10;
constexpr std::uint32_t kTee = 11;
constexpr std::uint32_t kCorner = 9;
constexpr std::uint32_t kHorizontal = 5;
constexpr std::uint32_t kBlank = 32;
// Marker glyphs: expanded and collapsed.
constexpr std::uint32_t kExpandedGlyphs[2] = {0xE02D, 0xE022};
constexpr std::uint32_t kCollapsedGlyphs[2] = {0xE02B, 0xE027};

constexpr int kSchemeBody = 14;
constexpr std::uint64_t kPrefixBits = static_cast<std::uint64_t>(0x400) << 32;

WinCell MakeCell(std::uint32_t code, std::uint64_t attribute) {
    return {code | static_cast<std::uint32_t>(attribute), static_cast<std::uint32_t>(attribute >> 32)};
}

bool HasLaterVisibleSibling(const CTreeViewDlg::CTreeNode *node) {
    const CTreeViewDlg::CTreeNode *parent = node->parent;
    if (!parent)
        return false;
    for (std::size_t i = static_cast<std::size_t>(node->index) + 1; i < parent->children.size(); ++i)
        if (parent->children[i]->visible)
            return true;
    return false;
}

} // namespace

// ---- nodes ----

CTreeViewDlg::CTreeNode::CTreeNode(CTreeViewDlg *owner) : dialog(owner) {}

CTreeViewDlg::CTreeNode::~CTreeNode() {
    if (visible) {
        if (dialog && IsShown())
            dialog->NodeShownChanged(this);
        visible = 0;
        AddToParents(-(1 + (expanded ? subtreeLines : 0)));
    }
    if (dialog) {
        if (dialog->root.get() == this)
            (void)dialog->root.release(); // being deleted already
        if (dialog->selectedNode == this)
            dialog->ClearSelection();
        if (dialog->selectedNode == this)
            dialog->selectedNode = nullptr;
        if (dialog->lookedUpNode == this)
            dialog->lookedUpNode = nullptr;
        if (dialog->firstDrawnNode == this)
            dialog->firstDrawnNode = nullptr;
        if (dialog->iterator && dialog->iterator->node == this)
            dialog->iterator->node = nullptr;
    }
    if (parent) {
        auto &siblings = parent->children;
        const std::size_t at = static_cast<std::size_t>(index);
        if (at < siblings.size() && siblings[at].get() == this) {
            (void)siblings[at].release(); // whoever deletes this node owns it now
            siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(at));
            for (std::size_t i = at; i < siblings.size(); ++i)
                siblings[i]->index = static_cast<std::int32_t>(i);
        }
        parent = nullptr;
    }
    for (auto &c : children)
        if (c)
            c->parent = nullptr;
    children.clear();
}

CTreeViewDlg::CTreeNode *CTreeViewDlg::CTreeNode::Child(int i) const {
    return (i >= 0 && i < ChildCount()) ? children[static_cast<std::size_t>(i)].get() : nullptr;
}

bool CTreeViewDlg::CTreeNode::IsShown() const {
    if (!dialog)
        return false;
    const CTreeNode *node = this;
    for (;;) {
        if (!node->visible)
            return false;
        if (node == dialog->root.get())
            return true;
        const CTreeNode *up = node->parent;
        if (!up || !up->expanded)
            return false;
        node = up;
    }
}

void CTreeViewDlg::CTreeNode::AddToParents(int delta) {
    for (CTreeNode *p = parent; p && delta; p = p->parent) {
        p->subtreeLines += delta;
        if (!p->expanded || !p->visible)
            break;
    }
}

std::unique_ptr<CTreeViewDlg::CTreeNode> CTreeViewDlg::CTreeNode::Detach() {
    std::unique_ptr<CTreeNode> owned;
    CTreeNode *up = parent;
    if (!up)
        return owned;
    if (visible) {
        if (dialog && IsShown())
            dialog->NodeShownChanged(this);
        AddToParents(-Contribution());
    }
    const std::size_t at = static_cast<std::size_t>(index);
    if (at < up->children.size() && up->children[at].get() == this) {
        owned = std::move(up->children[at]);
        up->children.erase(up->children.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t i = at; i < up->children.size(); ++i)
            up->children[i]->index = static_cast<std::int32_t>(i);
    }
    parent = nullptr;
    return owned;
}

bool CTreeViewDlg::CTreeNode::Insert(CTreeNode *child, std::size_t position) {
    if (!child)
        return false;
    std::unique_ptr<CTreeNode> owned(child);
    if (child == this) {
        (void)owned.release();
        return false;
    }
    // A node taken from another parent leaves it first, so that both trees keep their counts.
    if (child->parent)
        (void)child->Detach().release();
    const std::uint8_t wasVisible = child->visible;
    child->visible = 0;
    if (position > children.size())
        position = children.size();
    try {
        if (children.size() == children.capacity())
            children.reserve(children.size() + children.size() / 2 + 1);
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), std::move(owned));
    } catch (const std::bad_alloc &) {
        return false; // owned deletes the child
    }
    child->parent = this;
    for (std::size_t i = position; i < children.size(); ++i)
        children[i]->index = static_cast<std::int32_t>(i);
    child->SetVisible(wasVisible != 0);
    return true;
}

bool CTreeViewDlg::CTreeNode::AddChild(CTreeNode *child) {
    return Insert(child, children.size());
}

bool CTreeViewDlg::CTreeNode::InsertChild(CTreeNode *child, int position) {
    return Insert(child, position < 0 ? 0 : static_cast<std::size_t>(position));
}

bool CTreeViewDlg::CTreeNode::InsertChildSorted(CTreeNode *child, const void *key, CompareFn compare) {
    if (!child)
        return false;
    std::unique_ptr<CTreeNode> owned(child);
    std::size_t low = 0, high = children.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = compare(key, children[middle].get());
        if (order == 0)
            return false; // no duplicates: owned deletes the new child
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return Insert(owned.release(), low);
}

bool CTreeViewDlg::CTreeNode::SetColumnText(const char *text, int columnId) {
    if (columnId < 0)
        return false;
    const std::size_t at = static_cast<std::size_t>(columnId);
    try {
        if (texts.size() <= at)
            texts.resize(at + 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    const char *value = text ? text : "";
    if (std::strcmp(texts[at].Text() ? texts[at].Text() : "", value) == 0)
        return true;
    if (!texts[at].AssignCString(value))
        return false;
    if (dialog && IsShown())
        dialog->OnUpdate(nullptr, 0x8002);
    return true;
}

const char *CTreeViewDlg::CTreeNode::GetColumnText(int columnId) const {
    if (columnId < 0 || static_cast<std::size_t>(columnId) >= texts.size())
        return "";
    const char *text = texts[static_cast<std::size_t>(columnId)].Text();
    return text ? text : "";
}

void CTreeViewDlg::CTreeNode::SetExpanded(bool on) {
    const std::uint8_t value = on ? 1 : 0;
    if (value == expanded)
        return;
    expanded = value;
    if (parent && visible)
        AddToParents(on ? subtreeLines : -subtreeLines);
    if (dialog && IsShown()) {
        if (dialog->selectedNode && dialog->selectedNode != this)
            dialog->ClearSelection();
        dialog->OnNodeExpanded(this, on);
        dialog->OnUpdate(nullptr, 0x8002);
    }
}

void CTreeViewDlg::CTreeNode::SetVisible(bool on) {
    const std::uint8_t value = on ? 1 : 0;
    if (value == visible)
        return;
    if (!on && dialog && IsShown())
        dialog->NodeShownChanged(this);
    visible = value;
    if (parent) {
        const int contribution = 1 + (expanded ? subtreeLines : 0);
        AddToParents(on ? contribution : -contribution);
    }
    if (on && dialog && IsShown())
        dialog->NodeShownChanged(this);
}

// ---- iterator ----

void CTreeViewDlg::CTreeDocumentIterator::Seek(int first, int last) {
    node = dialog ? dialog->NodeAt(first) : nullptr;
    line = first;
    endLine = last;
}

void CTreeViewDlg::CTreeDocumentIterator::Next() {
    ++line;
    if (!node)
        return;
    CTreeNode *n = node;
    if (n->visible && n->expanded)
        for (auto &c : n->children)
            if (c->visible) {
                node = c.get();
                return;
            }
    while (n) {
        if (n == dialog->root.get())
            break;
        CTreeNode *up = n->parent;
        if (!up)
            break;
        for (std::size_t i = static_cast<std::size_t>(n->index) + 1; i < up->children.size(); ++i)
            if (up->children[i]->visible) {
                node = up->children[i].get();
                return;
            }
        n = up;
    }
    node = nullptr;
}

bool CTreeViewDlg::CTreeDocumentIterator::AtEnd() const {
    return !(node && line <= endLine);
}

// ---- dialog ----

CTreeViewDlg::CTreeViewDlg() : iterator(std::make_unique<CTreeDocumentIterator>(this)) {}

CTreeViewDlg::~CTreeViewDlg() {
    iterator.reset();
    // The tree goes without telling a dialog that is going away.
    selectedNode = lookedUpNode = firstDrawnNode = nullptr;
    root.reset();
}

void CTreeViewDlg::SetRootNode(CTreeNode *node) {
    if (node == root.get())
        return;
    ClearSelection();
    selectedNode = lookedUpNode = firstDrawnNode = nullptr;
    if (iterator)
        iterator->node = nullptr;
    std::unique_ptr<CTreeNode> fresh(node);
    // Taken out of the old tree, which is about to be deleted.
    if (node && node->parent)
        (void)node->Detach().release();
    root.reset();
    if (node && !showRoot) {
        node->SetExpanded(true);
        if (!node->visible)
            node->SetVisible(true);
    }
    root = std::move(fresh);
    ClearSelection();
    lookedUpNode = nullptr;
    OnUpdate(nullptr, 0x8002);
}

CTreeViewDlg::CTreeNode *CTreeViewDlg::NodeAt(int line) const {
    CTreeNode *node = root.get();
    if (!node || !node->visible || line < 0)
        return nullptr;
    int wanted = showRoot ? line : line + 1;
    while (wanted > 0) {
        if (!node->expanded)
            return nullptr;
        int count = 0;
        CTreeNode *inside = nullptr;
        for (auto &c : node->children) {
            if (!c->visible)
                continue;
            ++count;
            if (count == wanted)
                return c.get();
            if (!c->expanded)
                continue;
            if (count + c->subtreeLines >= wanted) {
                wanted -= count;
                inside = c.get();
                break;
            }
            count += c->subtreeLines;
        }
        if (!inside)
            return nullptr;
        node = inside;
    }
    return node->visible ? node : nullptr;
}

CTreeViewDlg::CTreeNode *CTreeViewDlg::NodeForLine(int line) {
    lookedUpNode = selectedNode ? selectedNode : NodeAt(line);
    return lookedUpNode;
}

void CTreeViewDlg::Redraw() {
    OnUpdate(nullptr, 0x8002);
}

void CTreeViewDlg::NodeShownChanged(CTreeNode *) {
    if (selectedNode)
        ClearSelection();
    OnUpdate(nullptr, 0x8002);
}

int CTreeViewDlg::GetLineCount(bool) {
    int lines = 0;
    const CTreeNode *r = root.get();
    if (r && r->visible)
        lines = r->expanded ? 1 + r->subtreeLines : 1;
    if (lines > 0 && !showRoot)
        --lines;
    lineCountCache = lines;
    return lines;
}

bool CTreeViewDlg::BeginLines(std::unique_ptr<CDialogLineIterator> &out, int first, int last) {
    auto lines = std::make_unique<CTreeDocumentIterator>(this);
    lines->Seek(first, last);
    if (iterator)
        iterator->Seek(first, last);
    firstDrawnNode = lines->node;
    lookedUpNode = nullptr;
    out = std::move(lines);
    return true;
}

int CTreeViewDlg::TextToCells(WinCell *cells, std::uint32_t attributeLow, std::uint32_t attributeHigh,
                              const char *text, int &remaining) {
    if (remaining < 0)
        remaining = 0;
    if (!text)
        return 0;
    int written = 0;
    const char *p = text;
    const char *end = text + std::strlen(text);
    while (p < end && remaining > 0) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {
            cells[written++] = {byte | attributeLow, attributeHigh};
            --remaining;
            ++p;
            continue;
        }
        std::uint32_t code = 0;
        int width = 1;
        const int bytes = WIN_DecodeUtf8(p, static_cast<std::size_t>(end - p), &code, &width);
        if (bytes <= 0)
            break;
        if (code == '?') {
            // Not a UTF-8 sequence: the byte takes an empty cell.
            cells[written++] = {kBlank | attributeLow, attributeHigh};
            --remaining;
        } else if (width >= 2) {
            if (remaining < 2)
                break;
            cells[written++] = {code | attributeLow, attributeHigh};
            cells[written++] = {WIN_CELL_CONTINUATION, attributeHigh};
            remaining -= 2;
        } else {
            cells[written++] = {code | attributeLow, attributeHigh};
            --remaining;
        }
        p += bytes;
    }
    return written;
}

int CTreeViewDlg::RenderColumnText(CTreeNode *node, WinCell *cells, int width, int, int columnId,
                                   std::uint32_t attributeLow, std::uint32_t attributeHigh) {
    if (!node || width <= 0)
        return 0;
    const std::uint64_t body = Scheme().attributes[kSchemeBody];
    int remaining = width;
    return TextToCells(cells, attributeLow | static_cast<std::uint32_t>(body),
                       attributeHigh | static_cast<std::uint32_t>(body >> 32), node->GetColumnText(columnId),
                       remaining);
}

bool CTreeViewDlg::OnNodeClick(int, bool, CTreeNode *, const DialogMousePoint &, int, int) {
    return false;
}

void CTreeViewDlg::OnNodeExpanded(CTreeNode *, bool) {}

int CTreeViewDlg::PrefixWidth(const CTreeNode *node) const {
    if (!node)
        return 0;
    const bool leaf = node->subtreeLines == 0;
    if (node == root.get())
        return leaf ? 2 : 0;
    int depth = 0;
    for (const CTreeNode *n = node; n && n != root.get(); n = n->parent)
        ++depth;
    return 2 * depth + (leaf ? 2 : 0);
}

int CTreeViewDlg::WritePrefix(const CTreeNode *node, WinCell *cells, int width,
                              std::uint64_t attribute) const {
    int at = 0;
    auto put = [&](std::uint32_t code) {
        if (at < width)
            cells[at++] = MakeCell(code, attribute);
    };
    const bool leaf = node->subtreeLines == 0;
    if (node != root.get()) {
        std::vector<const CTreeNode *> ancestors; // below the root, nearest first
        for (const CTreeNode *n = node->parent; n && n != root.get(); n = n->parent)
            ancestors.push_back(n);
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
            put(HasLaterVisibleSibling(*it) ? kVertical : kBlank);
            put(kBlank);
        }
        put(HasLaterVisibleSibling(node) ? kTee : kCorner);
        put(kHorizontal);
    }
    if (leaf) {
        put(kHorizontal);
        put(kBlank);
    }
    return at;
}

bool CTreeViewDlg::DrawCellCustom(CDialogLineIterator &lines, int width, int column, int columnId,
                                  std::uint64_t attribute) {
    auto *treeLines = dynamic_cast<CTreeDocumentIterator *>(&lines);
    CTreeNode *node = treeLines ? treeLines->node : nullptr;
    if (!node)
        return false;
    if (width <= 0)
        return true;
    std::vector<WinCell> cells(static_cast<std::size_t>(width));
    int at = 0;
    if (column == 0 && !flat) {
        const std::uint64_t prefix = (selFlags & DLG_SEL_KEYED) ? kPrefixBits : (attribute | kPrefixBits);
        at = WritePrefix(node, cells.data(), width, prefix);
        if (node->subtreeLines != 0) {
            const std::uint32_t *glyphs = node->expanded ? kExpandedGlyphs : kCollapsedGlyphs;
            for (int k = 0; k < 2 && at < width; ++k)
                cells[static_cast<std::size_t>(at++)] = MakeCell(glyphs[k], attribute);
        }
    }
    at +=
        RenderColumnText(node, cells.data() + at, width - at, column, columnId,
                         static_cast<std::uint32_t>(attribute), static_cast<std::uint32_t>(attribute >> 32));
    // The rest of the cell keeps the line's highlight so that a selected line reads as one bar.
    const WinCell blank = MakeCell(kBlank, Scheme().attributes[kSchemeBody] | (attribute & DLG_HIGHLIGHT));
    for (; at < width; ++at)
        cells[static_cast<std::size_t>(at)] = blank;
    WinSinkState &sink = WIN_Sink();
    if (sink.ops && sink.ops->PutCells)
        sink.ops->PutCells(cells.data(), width);
    return true;
}

void CTreeViewDlg::ClearSelection() {
    CDialogBase::ClearSelection();
    selectedNode = nullptr;
}

void CTreeViewDlg::SelectLines(int code, int first, int last, int key) {
    const int count = GetLineCount(false);
    const int line = std::max(0, std::min(first, count - 1));
    CDialogBase::SelectLines(code, first, last, key);
    selectedNode = NodeAt(line);
}

bool CTreeViewDlg::OnClick(int code, bool press) {
    lookedUpNode = nullptr;
    MouseToLine(code);
    if (mouse.zone != DLG_ZONE_BODY || mouse.columnIndex == DLG_UNSET || mouse.line == DLG_UNSET)
        return false;
    const bool hasColumns = columns && columns->count > 0;
    const int columnIndex = mouse.columnIndex;
    const int columnId = hasColumns ? columns->ColumnId(columnIndex) : -1;
    if (press) {
        if (!hasColumns)
            return false;
        CTreeNode *node = NodeForLine(mouse.line);
        return OnNodeClick(code, true, node, mouse, columnIndex, columnId);
    }
    CTreeNode *node = NodeForLine(mouse.line);
    if (!node)
        return false;
    if (columnIndex == 0 && !flat && node->subtreeLines != 0) {
        const int cell = mouse.column - (hasColumns ? columns->TotalWidth(0) : 0);
        const int markerAt = PrefixWidth(node);
        if (cell == markerAt || cell == markerAt + 1) {
            node->SetExpanded(!node->expanded);
            return true;
        }
    }
    if (hasColumns)
        return OnNodeClick(code, false, node, mouse, columnIndex, columnId);
    return false;
}
