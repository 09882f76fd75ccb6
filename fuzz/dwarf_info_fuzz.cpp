// The DWARF unit reader inside a minimal ELF: unit headers, abbreviation tables, attributes of
// every form and the DIE tree. Whatever the bytes, the load ends (with its warnings or its format
// error) without a crash, an endless loop or a read outside its sections.
//
// Input: a flag byte (bit 0 big-endian, bit 1 the units go into .debug_types as well), the lengths
// of the .debug_abbrev and .debug_str parts (two bytes each, little-endian), those parts, and the
// .debug_info bytes.
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzztarget.h"
#include "sym/db/store.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "testing/elfimage.h"

QVX_FUZZ_TARGET(dwarf_info) {
    if (size < 5)
        return;
    const bool big = data[0] & 1;
    const bool types = data[0] & 2;
    std::size_t abbrevLength = data[1] | (data[2] << 8);
    std::size_t strLength = data[3] | (data[4] << 8);
    std::size_t at = 5;
    abbrevLength = std::min(abbrevLength, size - at);
    const std::vector<std::uint8_t> abbrev(data + at, data + at + abbrevLength);
    at += abbrevLength;
    strLength = std::min(strLength, size - at);
    const std::vector<std::uint8_t> str(data + at, data + at + strLength);
    at += strLength;
    const std::vector<std::uint8_t> info(data + at, data + size);

    ElfImage image;
    image.bigEndian = big;
    image.sections.push_back({".text", 1, 6, 0x1000, std::vector<std::uint8_t>(16, 0)});
    for (auto [name, bytes] : {std::pair{".debug_info", &info}, std::pair{".debug_abbrev", &abbrev},
                               std::pair{".debug_str", &str}, std::pair{".debug_types", &info}}) {
        if (!bytes->empty() && (std::string(name) != ".debug_types" || types))
            image.sections.push_back({name, 1, 0, 0, *bytes});
    }
    const std::string path = QVX_FuzzTempDir() + "/dwarf_info.elf";
    const std::vector<std::uint8_t> file = image.Build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), file.size());

    SymLoadContext *context = SYM_NewLoadContext(false);
    SYM_SetProgramName(context, "fuzz", 4);
    ELF_LoadResetOptions();
    ElfLoadEnvironment &env = ELF_Environment();
    env = ElfLoadEnvironment{};
    env.contextName = "fuzz";
    ElfDebugReaders &readers = ELF_DebugReaders();
    readers.startDebugInfo = DWARF_StartDebugInfo;
    readers.readUnits = [](bool typesSection) { return DWARF_ReadUnits(typesSection); };
    readers.freeDieTables = DWARF_EndDebugInfo;
    ELF_RunLoad(path.c_str());
    readers = ElfDebugReaders{};
    SYM_DestroyLoadContext(context);
}
