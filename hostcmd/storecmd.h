// STOre, ClipSTOre, AutoSTOre and SETUP.STOre: the store commands run the section writers of the
// parts the user names, in the order named, through the settings-script writer.
#pragma once

#include <cstdint>
#include <string>

#include "cmd/cmdtable.h"

inline constexpr int COM_STORE_KIND_FILE = 0;
inline constexpr int COM_STORE_KIND_AUTO = 1;
inline constexpr int COM_STORE_KIND_CLIP = 2;

// The root-table entries STOre, AutoSTOre and ClipSTOre.
CBF_entry *COM_StoreCommandTable();
// The STOre group of SETUP (RESet, COMPACT, SYMBOLIC, INDENTation).
CBF_entry *COM_StoreSetupTable();
// The host's section table (with the windows and setup tables included).
CBF_entry *COM_StoreHostSectionTable();
// The section table of the subsystems above the core, included in the host's (null: none).
void COM_StoreSetSubsystemSections(CBF_entry *table);

int COM_CmdStore(std::intptr_t kind);
// Reads the file name, sections, formats and options of a store command and writes the script.
int COM_StoreCommand(CBF_entry *sectionTable, int kind);
// The format handler (%sYmbol, %NosYmbol) and the option recognised by identity (/NoDate).
int COM_StoreSetSymbolic(std::intptr_t value);
int COM_StoreNoDate(std::intptr_t value);
// The host's share of the debugger's ALL section.
int COM_StoreHostPartOfAll(std::intptr_t value);

// The file AutoSTOre uses without a name: in QVXTMP when set, else in a per-user directory only
// the user can reach. Empty when no such directory can be had.
std::string COM_StoreAutoDefaultName();
// Writes the remembered AutoSTOre script (program end); false when there is none.
bool COM_StoreAutoWrite();
