// Textual component paths: formatting a component's path from the root and resolving path elements.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "host/zrtl/textutil.h"
#include "sr/component.h"
#include "sr/startup.h"

namespace {

// The three named forms and the fallback of a path element.
enum class Form { Names, NameIndex, NameUidIndex };

bool ReadNumber(const std::string &text, bool hexDefault, std::uint32_t &value) {
    std::uint64_t v = 0;
    const std::uint32_t flags = ZRTL::kParseDecimal | ZRTL::kParseHex | ZRTL::kParseBinary |
                                (hexDefault ? ZRTL::kParseHexDefault : 0);
    if (!ZRTL::ParseInteger(text.c_str(), flags, 32, v)) {
        return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool StartsWithNoCase(const std::string &text, const char *prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

bool IsNone(const std::string &text) {
    return text.size() == 4 && StartsWithNoCase(text, "NONE");
}

// A uid or index part: a number, NONE for -1, or a name pattern.
struct Part {
    bool given = false;
    bool isNumber = false;
    std::uint32_t number = 0;
    std::string pattern;
};

bool Matches(const std::string &pattern, const ZRTL::CStringBuf &text) {
    return ZRTL::MatchWildcard(pattern.c_str(), static_cast<std::uint32_t>(pattern.size()), text.Text(),
                               text.Length(), true);
}

std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

void AppendUidNumber(ZRTL::CStringBuf &text, std::uint32_t uid) {
    text.AppendFormat("%u.", uid);
}

void AppendIndexNumber(ZRTL::CStringBuf &text, std::uint32_t index) {
    if (index == SR_NONE) {
        text.AppendText("NONE", 4);
    } else {
        text.AppendFormat("0x%x", index);
    }
}

} // namespace

CSRComponent *CSRComponent::ParsePathElement(const char *element, bool *unique, bool hexDefault,
                                             std::uint32_t *errorPosition, ZRTL::CStringBuf *errorText) {
    const std::string text = element != nullptr ? element : "";
    Part uid;
    Part index;
    std::string name;
    bool haveName = false;
    std::uint32_t offset = 0;
    auto fail = [&](const char *format, const std::string &insert,
                    const std::string *second) -> CSRComponent * {
        if (errorPosition != nullptr) {
            *errorPosition += offset;
        }
        if (errorText != nullptr) {
            if (second != nullptr) {
                errorText->AssignFormat(format, insert.c_str(), second->c_str());
            } else {
                errorText->AssignFormat(format, insert.c_str());
            }
        }
        return nullptr;
    };
    auto setPart = [&](Part &part, const std::string &value, bool numeric) -> bool {
        part.given = true;
        if (numeric) {
            part.isNumber = true;
            if (IsNone(value)) {
                part.number = SR_NONE;
                return true;
            }
            return ReadNumber(value, hexDefault, part.number);
        }
        std::uint32_t n = 0;
        if (IsNone(value) || (!value.empty() && ReadNumber(value, hexDefault, n))) {
            part.isNumber = true;
            part.number = IsNone(value) ? SR_NONE : n;
        } else {
            part.pattern = value;
        }
        return true;
    };
    for (const std::string &token : Split(text, ',')) {
        if (StartsWithNoCase(token, "UIDINFO:")) {
            uid.given = true;
            uid.pattern = token.substr(8);
        } else if (StartsWithNoCase(token, "IDXINFO:")) {
            index.given = true;
            index.pattern = token.substr(8);
        } else if (StartsWithNoCase(token, "UID:")) {
            if (!setPart(uid, token.substr(4), true)) {
                return fail("can't convert <%s>", token.substr(4), nullptr);
            }
        } else if (StartsWithNoCase(token, "IDX:")) {
            if (!setPart(index, token.substr(4), true)) {
                return fail("can't convert <%s>", token.substr(4), nullptr);
            }
        } else {
            const std::vector<std::string> parts = Split(token, ':');
            if (parts.size() > 3) {
                return fail("too many tokens <%s>", token, nullptr);
            }
            if (!parts[0].empty()) {
                name = parts[0];
                haveName = true;
            }
            if (parts.size() == 3) {
                setPart(uid, parts[1], false);
                setPart(index, parts[2], false);
            } else if (parts.size() == 2) {
                setPart(index, parts[1], false);
            }
        }
        offset += static_cast<std::uint32_t>(token.size()) + 1;
    }
    offset = 0;

    auto matches = [&](CSRComponent *c) {
        ZRTL::CStringBuf info;
        if (uid.given) {
            if (uid.isNumber) {
                if (c->GetUid() != uid.number) {
                    return false;
                }
            } else if (!c->GetInfo(info, 11) || !Matches(uid.pattern, info)) {
                return false;
            }
        }
        if (index.given) {
            info.Clear();
            if (index.isNumber) {
                if (c->GetIndex() != index.number) {
                    return false;
                }
            } else if (!c->GetInfo(info, 12) || !Matches(index.pattern, info)) {
                return false;
            }
        }
        if (haveName) {
            info.Clear();
            c->GetInfo(info, 1);
            if (Matches(name, info)) {
                return true;
            }
            if (!index.given) {
                info.Clear();
                if (c->GetInfo(info, 12) && Matches(name, info)) {
                    return true;
                }
            }
            if (!uid.given) {
                info.Clear();
                if (c->GetInfo(info, 11) && Matches(name, info)) {
                    return true;
                }
            }
            return false;
        }
        return true;
    };

    CSRComponent *first = nullptr;
    bool wantUnique = unique != nullptr && *unique;
    auto consider = [&](CSRComponent *c) -> bool {
        if (c == nullptr || !matches(c)) {
            return false;
        }
        if (first == nullptr) {
            first = c;
            return !wantUnique; // stop at the first unless uniqueness is asked
        }
        *unique = false;
        return true;
    };
    if (uid.given && uid.isNumber && index.given && index.isNumber) {
        consider(FindSubComponent(uid.number, index.number));
    } else if (uid.given && uid.isNumber) {
        for (CSRComponent *c : SubComponentsRange(uid.number, 0, SR_NONE)) {
            if (consider(c)) {
                break;
            }
        }
    } else {
        for (CSRSubComponentIterator it = SubComponentsBegin(); !(it == SubComponentsEnd()); it.Next()) {
            if (consider(it.Get())) {
                break;
            }
        }
    }
    if (first != nullptr) {
        return first;
    }
    ZRTL::CStringBuf path;
    FormatPath(path, -1, true);
    const std::string pathText = path.Text();
    return fail("can't find sub component with info <%s> in <%s>", text, &pathText);
}

void CSRComponent::FormatPath(ZRTL::CStringBuf &text, std::int32_t depth, bool named) {
    CSRComponent *parent = GetParent();
    if (parent == nullptr) {
        return; // the root contributes nothing
    }
    if (depth != 0 && parent->GetParent() != nullptr) {
        parent->FormatPath(text, depth == -1 ? -1 : depth - 1, named);
        text.AppendChar('/');
    }
    const std::uint32_t start = text.Length();
    if (named) {
        for (Form form : {Form::Names, Form::NameIndex, Form::NameUidIndex}) {
            GetInfo(text, 1);
            if (form == Form::Names) {
                for (std::uint32_t kind : {11u, 12u}) {
                    const std::uint32_t colon = text.Length();
                    text.AppendChar(':');
                    if (!GetInfo(text, kind)) {
                        text.SetLength(colon, ' ');
                    }
                }
            } else {
                if (form == Form::NameUidIndex) {
                    text.AppendChar(':');
                    if (!GetInfo(text, 11)) {
                        AppendUidNumber(text, uid_);
                    }
                }
                text.AppendChar(':');
                if (!GetInfo(text, 12)) {
                    AppendIndexNumber(text, index_);
                }
            }
            const std::string element(text.Text() + start, text.Length() - start);
            bool unique = true;
            std::uint32_t position = 0;
            if (parent->ParsePathElement(element.c_str(), &unique, false, &position, nullptr) == this &&
                unique) {
                return;
            }
            text.SetLength(start, ' ');
        }
    }
    text.AppendText("UID:", 4);
    AppendUidNumber(text, uid_);
    text.AppendText(",IDX:", 5);
    AppendIndexNumber(text, index_);
}

CSRComponent *SR_FindComponentByPath(const char *path, std::uint32_t *errorPosition,
                                     ZRTL::CStringBuf *errorText) {
    CSRComponent *current = SR_GetRoot();
    if (current == nullptr || path == nullptr) {
        return nullptr;
    }
    const int radix = CBF_GetRadixMode();
    const bool hexDefault = radix == 0x10;
    const std::string text = path;
    std::uint32_t start = 0;
    for (const std::string &element : Split(text, '/')) {
        std::uint32_t position = 0;
        CSRComponent *next =
            current->ParsePathElement(element.c_str(), nullptr, hexDefault, &position, errorText);
        if (next == nullptr) {
            if (errorPosition != nullptr) {
                *errorPosition += start + position;
            }
            return nullptr;
        }
        current = next;
        start += static_cast<std::uint32_t>(element.size()) + 1;
    }
    return current;
}
