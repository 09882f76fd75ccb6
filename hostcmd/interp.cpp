#include "hostcmd/interp.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/execute.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr CbfLineOps kLineOps = {CBF_LineOpReparse, CBF_LineOpReplace, CBF_LineOpSetEnd,
                                 CBF_LineOpNone,    CBF_LineOpNothing, CBF_LineOpSetEnd};

struct LineOpsState {
    const CbfLineOps *current = &kLineOps;
};
LineOpsState g_lineOps;

// Handed-out copies stay valid for the life of the program: the pool survives every reset.
struct StringPool {
    std::vector<std::unique_ptr<char[]>> blocks;
    char *current = nullptr;
    std::size_t used = 0;
};
StringPool &Pool() {
    static StringPool pool;
    return pool;
}

} // namespace

const CbfLineOps *CBF_LineOpsTable() {
    return &kLineOps;
}

const CbfLineOps *CBF_CurrentLineOps() {
    return g_lineOps.current;
}

const CbfLineOps *CBF_SetCurrentLineOps(const CbfLineOps *ops) {
    const CbfLineOps *previous = g_lineOps.current;
    g_lineOps.current = ops ? ops : &kLineOps;
    return previous;
}

int CBF_LineOpReparse() {
    CBF_ResetArgumentList();
    return CBF_RunEditLine();
}

void CBF_LineOpReplace(int from, int to, const char *text) {
    const std::string &line = CBF_EditText();
    const std::size_t start = static_cast<std::size_t>(std::max(from, 0));
    const std::size_t end = static_cast<std::size_t>(std::max(to, 0));
    std::string result = line.substr(0, std::min(start, line.size()));
    result.resize(start, ' ');
    if (text) {
        const std::string tail = end < line.size() ? line.substr(end) : std::string();
        result += text;
        if (!tail.empty() && !result.empty() && result.back() == '.')
            result += ' ';
        result += tail;
    }
    if (static_cast<int>(result.size()) + CBF_PromptLength() >= CBF_LINE_SIZE)
        return;
    CBF_EditText() = std::move(result);
    const int last = CBF_PromptLength() + static_cast<int>(CBF_EditText().size());
    CBF_EditCursor() = std::min(CBF_EditCursor(), last);
    CBF_RedrawCommandLine();
}

void CBF_LineOpSetEnd(int position) {
    const int last = CBF_PromptLength() + static_cast<int>(CBF_EditText().size());
    CBF_EditCursor() = std::clamp(position, CBF_PromptLength(), last);
}

int CBF_LineOpNone() {
    return 0;
}

void CBF_LineOpNothing() {}

int CBF_ReparseWithLineOps() {
    const CbfLineOps *previous = CBF_SetCurrentLineOps(&kLineOps);
    const int mode = CBF_GetMessageMode();
    CBF_SetMessageMode(3);
    int result = 0;
    try {
        result = CBF_CurrentLineOps()->reparse();
    } catch (...) {
        CBF_SetMessageMode(mode);
        CBF_SetCurrentLineOps(previous);
        throw;
    }
    CBF_SetMessageMode(mode);
    CBF_SetCurrentLineOps(previous);
    return result;
}

const char *CBF_PoolString(const char *text, int length) {
    if (!text || !text[0] || length == 0)
        return nullptr;
    const std::size_t size = length < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    if (size > CBF_POOL_BLOCK_SIZE)
        return nullptr;
    StringPool &pool = Pool();
    if (!pool.current || size > CBF_POOL_BLOCK_SIZE - pool.used) {
        // The rest of the old block stays unused.
        pool.blocks.push_back(std::make_unique<char[]>(CBF_POOL_BLOCK_SIZE));
        pool.current = pool.blocks.back().get();
        pool.used = 0;
    }
    char *copy = pool.current + pool.used;
    std::memcpy(copy, text, size);
    pool.used += size;
    return copy;
}

namespace {
void ResetLineOps() {
    g_lineOps = LineOpsState{};
}
} // namespace
QVX_REGISTER_RESET(ResetLineOps, QVX_RESET_SERVICES)
