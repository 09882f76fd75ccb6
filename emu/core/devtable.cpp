#include "emu/core/devtable.h"

#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "emu/connmode.h"
#include "emu/hbx.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"

namespace {

struct DevTableState {
    DeviceDescriptor **table = nullptr;
    std::vector<DevPromptEntry> prompts;
    // The numbered texts the prompt table and the renamed devices point at (stable addresses),
    // and the prompts the numbering replaced, put back by a reset.
    std::deque<std::string> texts;
    std::vector<std::pair<DeviceDescriptor *, const char *>> renamed;
};
DevTableState g_dev;

DeviceDescriptor **Table() {
    return g_dev.table ? g_dev.table : CBF_DeviceTable();
}

bool StartsWith(const char *text, const char *prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

DeviceDescriptor *FirstWhere(bool (*test)(const DeviceDescriptor &device)) {
    for (DeviceDescriptor **d = Table(); d && *d; ++d)
        if (test(**d))
            return *d;
    return nullptr;
}

const char *Keep(std::string text) {
    g_dev.texts.push_back(std::move(text));
    return g_dev.texts.back().c_str();
}

std::intptr_t Word(const void *pointer) {
    return reinterpret_cast<std::intptr_t>(pointer);
}

// "B::" with the number 2 becomes "B2::".
std::string NumberedPrompt(const char *prompt, int number) {
    std::string text = prompt ? prompt : "";
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return text;
    return text.substr(0, colon) + std::to_string(number) + "::";
}

std::string NumberedSoftkey(const char *softkey, int number) {
    std::string text = softkey ? softkey : "";
    const std::size_t blank = text.size() > 4 ? text.find(' ', 4) : std::string::npos;
    if (blank != std::string::npos)
        text.replace(blank, 1, std::to_string(number));
    return text;
}

void ServiceReset() {
    for (auto it = g_dev.renamed.rbegin(); it != g_dev.renamed.rend(); ++it)
        it->first->prompt = it->second;
    g_dev = DevTableState{};
}

} // namespace

void DEV_SetDeviceTable(DeviceDescriptor **table) {
    g_dev.table = table;
}

DeviceDescriptor *DEV_FindDefaultDevice() {
    if (auto *d = FirstWhere([](const DeviceDescriptor &x) {
            return StartsWith(x.prompt, "E") && !StartsWith(x.prompt, "ES");
        }))
        return d;
    if (auto *d =
            FirstWhere([](const DeviceDescriptor &x) { return StartsWith(x.prompt, "B") && !x.notDefault; }))
        return d;
    if (auto *d = FirstWhere([](const DeviceDescriptor &x) { return StartsWith(x.prompt, "E"); }))
        return d;
    if (auto *d = FirstWhere([](const DeviceDescriptor &x) { return StartsWith(x.prompt, "P"); }))
        return d;
    DeviceDescriptor **table = Table();
    return table ? table[0] : nullptr;
}

bool DEV_StartDevices(char *message, std::size_t size) {
    for (DeviceDescriptor **d = Table(); d && *d; ++d)
        if ((*d)->startCheck && !(*d)->startCheck(message, size))
            return false;
    if (DeviceDescriptor *device = DEV_FindDefaultDevice())
        CBF_SelectCommandLine(device);
    return true;
}

bool DEV_CheckDebugger(char *message, std::size_t size) {
    DeviceDescriptor *debugger =
        FirstWhere([](const DeviceDescriptor &x) { return StartsWith(x.prompt, "B"); });
    if (!debugger)
        return false;
    return !debugger->startCheck || debugger->startCheck(message, size);
}

void DEV_BuildPromptTable() {
    g_dev.prompts.clear();
    std::vector<std::pair<DeviceDescriptor *, std::string>> seen; // device, its first prompt text
    int nextNumber = 2;
    // The host device leads the table and has no entry.
    DeviceDescriptor **table = Table();
    for (DeviceDescriptor **d = table && *table ? table + 1 : table; d && *d; ++d) {
        DeviceDescriptor &device = **d;
        if (!device.rootTable)
            continue;
        const std::string original = device.prompt ? device.prompt : "";
        bool duplicate = false;
        for (const auto &earlier : seen)
            duplicate = duplicate || earlier.second == original;
        seen.emplace_back(&device, original);

        const char *prompt2 = device.prompt2 ? device.prompt2 : "";
        const char *prompt3 = device.prompt3 ? device.prompt3 : "";
        const char *softkey = device.softkey ? device.softkey : "";
        if (duplicate) {
            const int number = nextNumber++;
            g_dev.renamed.emplace_back(&device, device.prompt);
            device.prompt = Keep(NumberedPrompt(device.prompt, number));
            prompt2 = Keep(std::string(prompt2) + std::to_string(number));
            prompt3 = Keep(std::string(prompt3) + std::to_string(number));
            softkey = Keep(NumberedSoftkey(softkey, number));
        }
        DevPromptEntry entry{};
        entry[0] = device.notDefault ? 131 : 3;
        entry[1] = Word(prompt2);
        entry[2] = Word(prompt3);
        entry[3] = Word(softkey);
        entry[5] = Word(device.rootTable);
        entry[7] = Word(device.helpPrefix);
        g_dev.prompts.push_back(entry);
    }
}

const std::vector<DevPromptEntry> &DEV_PromptTable() {
    return g_dev.prompts;
}

void DEV_LockUnavailableGroups() {
    const int mode = EMU_ConnectionState().mode;
    CBF_entry *host = CBF_DeviceQualifierTable();
    CBF_SetEntryLocked(host, "B", mode == HBX_DEVICE_INTERACTIVE);
    CBF_SetEntryLocked(host, "S", mode != HBX_DEVICE_ICD);
}

void DEV_TurnHook() {
    WIN_StartRefreshTimer(1);
    for (DeviceDescriptor **d = Table(); d && *d; ++d)
        if ((*d)->perTurn)
            (*d)->perTurn();
}

void DEV_TurnEnd(int n) {
    for (DeviceDescriptor **d = Table(); d && *d; ++d)
        if ((*d)->turnEnd)
            (*d)->turnEnd(n);
}

void DEV_Shutdown() {
    for (DeviceDescriptor **d = Table(); d && *d; ++d)
        if ((*d)->shutdown)
            (*d)->shutdown();
}

QVX_REGISTER_RESET(ServiceReset, QVX_RESET_SUBSYSTEM)
