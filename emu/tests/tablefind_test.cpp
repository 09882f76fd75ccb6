// Command-table lookups by name and value through included tables.
#include "emu/tablefind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CBF_entry g_inner[] = {
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 7, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "ON", "ON", "ON", 8, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry g_outer[] = {
    {CBF_TYPESUBCOMMAND, "S", "STATE", "state", 3, nullptr, nullptr, nullptr},
    {CBF_TYPEPRECOMMAND, "D", "DATA", "Data", 9, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", CBF_TableRef(g_inner), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

TEST(TableFind, NamesAndValuesThroughIncludes) {
    struct Case {
        const char *name;
        CBF_entry *entry;
    } names[] = {
        {"res", &g_inner[0]},   {"RESET", &g_inner[0]}, {"RESE", nullptr},
        {"state", &g_outer[0]}, {"Data", &g_outer[1]},  {"ON", nullptr}, // keywords are no commands
        {"", nullptr},
    };
    for (const Case &c : names)
        EXPECT_EQ(EMU_FindTableEntryByName(g_outer, c.name), c.entry) << c.name;
    const std::string longName(600, 'R');
    EXPECT_EQ(EMU_FindTableEntryByName(g_outer, longName.c_str()), nullptr);
    EXPECT_EQ(EMU_FindTableEntryByValue(g_outer, 7), &g_inner[0]);
    EXPECT_EQ(EMU_FindTableEntryByValue(g_outer, 3), &g_outer[0]);
    EXPECT_EQ(EMU_FindTableEntryByValue(g_outer, 9), nullptr); // a precommand is not found by value
    EXPECT_EQ(EMU_FindTableEntryByValue(g_outer, 8), nullptr);
}

} // namespace
