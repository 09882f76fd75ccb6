#include "host/screen/term_chooser.h"

namespace {

constexpr char kSaveRefused[] = "The terminal screen driver cannot save files itself";

bool IsFileChooser(int kind) {
    return kind == 1 || kind == 2 || kind == 11 || kind == 18;
}

std::string DefaultTitle(int kind) {
    switch (kind) {
    case 2:
        return "Save File";
    case 8:
        return "Directory";
    case 18:
        return "Browse Files";
    default:
        return "Open File";
    }
}

// The name to save under that the host proposed: the only pattern of the "Current" filter, when it
// is a plain name.
std::string ProposedName(const TermScreen::Dialog &d) {
    if (d.kind != 2 || d.filters.empty())
        return std::string();
    const std::string &current = d.filters[0].second;
    if (current.find_first_of("*?;") != std::string::npos || current.find('/') != std::string::npos)
        return std::string();
    return current;
}

TermEvents Reply(int kind, const std::string &text) {
    TermEvents words = {TERM_EVENT_HOST_REPLY, static_cast<std::uint16_t>((kind << 8) | (text.size() & 0xFF)),
                        0};
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto low = static_cast<std::uint8_t>(text[i]);
        const auto high = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
        words.push_back(static_cast<std::uint16_t>(low | (high << 8)));
    }
    return words;
}

} // namespace

bool TERM_IsChooser(int kind) {
    return IsFileChooser(kind) || kind == 8;
}

TermChooser TERM_StartChooser(const TermScreen::Dialog &request) {
    TermChooser c;
    c.kind = request.kind;
    c.title = request.title.empty() ? DefaultTitle(request.kind) : request.title;
    c.edit = request.text;
    if (IsFileChooser(request.kind)) {
        if (!c.edit.empty() && c.edit.back() != '/')
            c.edit += '/';
        c.edit += ProposedName(request);
    }
    c.cursor = c.edit.size();
    return c;
}

TermChooserState TERM_ChooserKey(TermChooser &c, TermKey key, char32_t ch) {
    c.note.clear();
    switch (key) {
    case TermKey::Enter:
        if (c.edit.size() > TERM_CHOOSER_NAME_MAX) {
            c.note = "name too long (at most " + std::to_string(TERM_CHOOSER_NAME_MAX) + " bytes)";
            return TermChooserState::Editing;
        }
        return TermChooserState::Answered;
    case TermKey::Escape:
        return TermChooserState::Cancelled;
    case TermKey::Left:
        c.cursor = TERM_PreviousChar(c.edit, c.cursor);
        break;
    case TermKey::Right:
        c.cursor = TERM_NextChar(c.edit, c.cursor);
        break;
    case TermKey::Home:
        c.cursor = 0;
        break;
    case TermKey::End:
        c.cursor = c.edit.size();
        break;
    case TermKey::Backspace: {
        const std::size_t start = TERM_PreviousChar(c.edit, c.cursor);
        c.edit.erase(start, c.cursor - start);
        c.cursor = start;
        break;
    }
    case TermKey::Delete:
        c.edit.erase(c.cursor, TERM_NextChar(c.edit, c.cursor) - c.cursor);
        break;
    case TermKey::Char:
        if (ch >= 0x20 && ch != 0x7F) {
            const std::string bytes = TERM_Utf8(ch);
            c.edit.insert(c.cursor, bytes);
            c.cursor += bytes.size();
        }
        break;
    default:
        break;
    }
    return TermChooserState::Editing;
}

TermEvents TERM_ChooserReply(const TermChooser &c, bool cancelled) {
    if (cancelled || c.edit.size() > TERM_CHOOSER_NAME_MAX)
        return Reply(c.kind, std::string());
    return Reply(c.kind, c.edit);
}

TermEvents TERM_SaveRefusedReply() {
    return Reply(10, kSaveRefused);
}

std::string TERM_ChooserLine(const TermChooser &c, std::size_t *cursorBytes) {
    const std::string head = c.title + ": ";
    if (cursorBytes)
        *cursorBytes = head.size() + c.cursor;
    std::string line = head + c.edit;
    if (!c.note.empty())
        line += "  [" + c.note + "]";
    return line;
}
