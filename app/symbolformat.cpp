#include "app/symbolformat.h"

#include <string>

#include "cpu/listing.h"
#include "sym/db/addrformat.h"
#include "sym/db/nameresolve.h"
#include "sym/db/symoutput.h"
#include "sym/db/symresolve.h"
#include "sym/lines.h"

void APP_WireSymbolFormatting() {
    SYM_LineSeam().formatAddressSymbolic = [](char *buffer, std::size_t length, const ParAddress &address) {
        const int size = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
        return SYM_FormatAddressSymbolic(buffer, size, &address);
    };
    SYM_LineSeam().inSameFunction = [](const ParAddress &address, const ParAddress &functionAddress) {
        return SYM_InSameFunction(&address, &functionAddress);
    };
    SYM_ResolveSeam().resolveNameAtAddress = SYM_ResolveNameAtAddressForPaths;
    LIST_SymbolServices().labelAt = [](const ParAddress &address) {
        char label[4096];
        const int n = SYM_FormatLabelAt(label, sizeof label, &address);
        return std::string(label, static_cast<std::size_t>(n));
    };
}
