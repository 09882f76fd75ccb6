// A fixture for the symbol storage: everything reset, one load context current.
#pragma once

#include <cstring>
#include <string>

#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "testing/fixture.h"

class SymDbTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        context_ = SYM_NewLoadContext(false);
        SYM_SetProgramName(context_, "prog", 4);
    }

    // A named or nameless type record of the current context.
    static SymTypeRecord *Type(int kind, int size, const char *name = nullptr, void *data = nullptr,
                               std::uintptr_t count = 0, int flags = 0) {
        SymTypeRecord t{};
        t.kind = static_cast<std::uint8_t>(kind);
        t.size = size;
        t.data = data;
        t.count = count;
        t.flags = static_cast<std::uint8_t>(flags);
        return SYM_NewTypeRecordNamed(&t, name, name ? std::strlen(name) : 0);
    }
    // A symbol of the current context: a function record for kind bit 0x20, else a plain one.
    static SymbolRecord *Sym(int kind, std::uint32_t start, std::uint32_t end, const char *name,
                             std::uint32_t access = 0, std::uint32_t space = 0) {
        SymbolRecord t{};
        t.kind = static_cast<std::uint16_t>(kind);
        t.start = start;
        t.end = end;
        t.access = access;
        t.space = space;
        if (kind & SYM_KIND_FUNCTION)
            return &SYM_NewFunctionNamed(&t, name, std::strlen(name))->head;
        return SYM_NewSymbolNamed(&t, name, std::strlen(name));
    }
    template <typename T> static T *Keep(const T &value) {
        auto *copy = static_cast<T *>(SYM_Alloc(sizeof(T)));
        *copy = value;
        return copy;
    }
    static std::string Name(SymTypeRecord *type, bool scope = false) {
        char out[0x8000];
        const int length = SYM_FormatTypeName(out, sizeof out, type, scope, 100);
        return std::string(out, static_cast<std::size_t>(length));
    }

    SymLoadContext *context_ = nullptr;
};
