// A preference file: its lines read at start-up, then a change written back into it, keeping the
// other lines, and read again.
#include <filesystem>

#include "fuzz/fuzztarget.h"
#include "host/file/prefs.h"
#include "testing/fixture.h"

QVX_FUZZ_TARGET(prefs) {
    QVX_TestResetAll();
    const std::string user = QVX_FuzzTempDir() + "/prefs-user";
    const std::string system = QVX_FuzzTempDir() + "/prefs-system";
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(system);
    QVX_FuzzWriteFile("prefs-user/user-preferences.cfg",
                      std::string_view(reinterpret_cast<const char *>(data), size));
    PREF_SetDirectories(user.c_str(), system.c_str());
    PREF_Rescan();
    for (std::size_t i = 0; i < PREF_Count(); ++i)
        if (PrefRecord *record = PREF_At(i))
            PREF_FormatValue(*record);
    PREF_SetString("fuzz.key", PREF_KIND_USER, "value \"quoted\"\n");
    if (PREF_Count() > 0)
        if (PrefRecord *first = PREF_At(0))
            PREF_SetInt32(first->key.c_str(), PREF_KIND_USER, -1);
    PREF_Store();
    PREF_Rescan();
    PREF_Reset();
    PREF_SetDirectories("", "");
    QVX_TestResetAll();
}
