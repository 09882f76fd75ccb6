// Start-up of the component tree: the type table, the factory items, the UID names and the standard
// nodes.
#include "sr/startup.h"

#include <new>

#include "host/zrtl/resetreg.h"
#include "sr/multivalues.h"
#include "sr/sharedresource.h"
#include "sr/types.h"
#include "sr/uidnames.h"
#include "sr/values.h"

namespace {

struct ComponentTreeState {
    CSRComponent *root = nullptr;
    CSRComponent *targetSystem = nullptr;
    CSRComponent *guiList = nullptr;
    CSRComponent *guiNode = nullptr;
};

ComponentTreeState &S() {
    static ComponentTreeState state;
    return state;
}

struct TypeEntry {
    std::int32_t id;
    const char *name;
    std::int32_t base;
};

// In registration order: every base before its derived types. Base 0 is "Component".
const TypeEntry kTypes[] = {
    {1, "Root", 0},
    {2, "TargetSystem", 0},
    {3, "Chip", 0},
    {4, "ThreadCompound", 0},
    {5, "Core", 0},
    {6, "Peripheral", 0},
    {7, "Link", 0},
    {54, "SimpleValueBasedVariant", 0},
    {10, "bool", 54},
    {11, "uint8_t", 54},
    {12, "uint16_t", 54},
    {13, "uint32_t", 54},
    {19, "u_int32_t_p", 54},
    {14, "uint64_t", 54},
    {20, "u_int64_p", 54},
    {15, "int8_t", 54},
    {16, "int16_t", 54},
    {17, "int32_t", 54},
    {69, "int32_t_p", 54},
    {18, "int64_t", 54},
    {70, "int64_t_p", 54},
    {40, "double", 54},
    {41, "string", 54},
    {67, "MultiValueBase", 0},
    {57, "m_uint8_t", 67},
    {58, "m_uint16_t", 67},
    {59, "m_uint32_t", 67},
    {65, "m_u_int32_p", 67},
    {60, "m_uint64_t", 67},
    {66, "m_u_int64_p", 67},
    {61, "m_int8_t", 67},
    {62, "m_int16_t", 67},
    {63, "m_int32_t", 67},
    {64, "m_int64_t", 67},
    {21, "PhysicalTraceChannel", 0},
    {29, "OnChipTrace", 21},
    {52, "TTU", 21},
    {53, "FakePhysicalTraceChannel", 21},
    {154, "PXMTrace", 21},
    {351, "PXMRAPITrace", 154},
    {30, "OnChipTraceThreadCompound", 29},
    {22, "LogicalTraceChannel", 0},
    {23, "SystemResourcesDriver", 0},
    {25, "LogicalTraceChannels", 0},
    {24, "DebugPort", 0},
    {26, "SimpleEvent", 0},
    {27, "CoreAccessParams", 0},
    {28, "MultiCoreAccessParams", 0},
    {31, "LockNode", 0},
    {36, "And_Junction_0", 0},
    {37, "And_Junction_1", 0},
    {38, "Or_Junction_0", 0},
    {39, "Or_Junction_1", 0},
    {42, "TraceChannelSet", 0},
    {45, "GUIS", 0},
    {46, "GUI", 0},
    {47, "SYNCH", 0},
    {256, "MCDS", 0},
    {311, "MCDS C166/XC2000ED", 256},
    {312, "MCDS AUDO-NG", 256},
    {313, "MCDS AUDO-F", 256},
    {314, "MCDS AUDO-S", 256},
    {315, "MCDS AUDO-MAX", 256},
    {317, "MCDS TC27x Astep", 256},
    {316, "MCDS TC2xx", 256},
    {320, "MCDS TC3xx", 256},
    {330, "MCDS TC39x Astep", 256},
    {331, "MCDSlight TC3xx", 256},
    {332, "miniMCDS TC29x", 256},
    {334, "miniMCDS TC39x", 256},
    {335, "miniMCDS TC39x A-step", 256},
    {336, "MCDS4P TC4x", 256},
    {337, "MCDS2P TC4x", 256},
    {302, "MCDS Source Mux", 0},
    {309, "MCDS TCMUX", 0},
    {310, "MCDS Clock", 0},
    {347, "TRIF ThreadCompound", 0},
    {258, "TRIF PhysicalTraceChannel", 0},
    {259, "TRIF LogicalTraceChannel", 0},
    {254, "AGBT", 0},
    {48, "Clock", 0},
    {255, "Trace Buffer", 0},
    {253, "CoreSight DAP", 0},
    {257, "TRIF", 0},
    {346, "TRIF C166/XC2000ED", 257},
    {348, "TRIF TC4x", 257},
    {262, "TrOnchip", 0},
    {263, "NEXUS", 0},
    {268, "NEXUS_V850", 0},
    {100, "TPIU", 0},
    {169, "TracePort", 0},
    {264, "TraceJunction", 0},
    {115, "CSTMC", 0},
    {159, "CSTMCETF", 115},
    {273, "CSTMCETS", 115},
    {160, "CSTMCETR", 115},
    {101, "CSETB", 29},
    {102, "CSETBTC", 30},
    {301, "TRBE", 29},
    {300, "TRBETC", 30},
    {284, "TRAXSINK", 29},
    {285, "TRAXSINK_TC", 30},
    {359, "RTTSINK", 29},
    {360, "RTTSINK_TC", 30},
    {276, "RISCVNTB", 29},
    {277, "RISCVNTBTC", 30},
    {265, "RTM", 0},
    {103, "HTM", 0},
    {350, "FTM", 0},
    {267, "ELA", 0},
    {341, "CTI", 0},
    {114, "CSFunnel", 0},
    {129, "CSReplicator", 0},
    {251, "CSTraceIDResMan", 0},
    {252, "CSTraceIDResManSource", 0},
    {43, "TraceSourcePort", 0},
    {73, "TraceSourcePorts", 0},
    {104, "TCB", 0},
    {109, "TCB_TC", 0},
    {113, "ChipProp", 0},
    {134, "MipsReg", 0},
    {135, "MipsCp0Reg", 0},
    {136, "MipsIpBlock", 0},
    {137, "MipsBaseCore", 0},
    {138, "MipsVpe", 0},
    {139, "MipsTc", 0},
    {105, "RTP", 0},
    {124, "PMI", 0},
    {125, "CMI", 0},
    {126, "OCP", 0},
    {128, "STM", 0},
    {140, "ICACHE", 0},
    {141, "DCACHE", 0},
    {352, "L1CACHE", 0},
    {142, "L2CACHE", 0},
    {147, "MipsTargetTLB", 0},
    {74, "RTSTraceAnalysis", 0},
    {75, "IOSignal", 0},
    {76, "IOSignals", 0},
    {77, "IOSignalWDDIS", 75},
    {342, "RVTraceNode", 0},
    {343, "RVFunnel", 342},
    {344, "RVPIB", 342},
    {353, "RVOnchipTrace", 29},
    {354, "RVOnchipTraceTC", 30},
    {132, "NEXUS_DDR", 0},
    {133, "NEXUS_OCEAN", 0},
    {261, "Hexagon", 0},
    {164, "USB-Devices", 0},
    {165, "Device", 0},
    {166, "Device-Dummy", 0},
    {167, "Interface", 0},
    {174, "TriCoreChip", 0},
    {181, "TriCoreDummyChip", 174},
    {278, "TriCoreCbsChip", 174},
    {175, "TriCore1Chip", 174},
    {176, "TriCore131Chip", 174},
    {180, "TriCore161Chip", 174},
    {177, "TriCore162Chip", 174},
    {279, "TriCore180Chip", 174},
    {148, "DebugPortXRB", 24},
    {106, "DebugPortPE", 24},
    {107, "DebugPortFTCJTAG", 24},
    {108, "DebugPortJTAGAPI", 24},
    {127, "DebugPortVerilogActuator", 24},
    {130, "DebugPortCADIDAP", 24},
    {131, "DebugPortIntelUSB", 24},
    {152, "XCP", 24},
    {162, "DebugPortRDDIDAP", 24},
    {172, "DebugPortUnknown", 24},
    {182, "ULTRASOCUSB", 24},
    {356, "CSWP", 24},
    {143, "PXM", 24},
    {163, "ULTRASOC", 143},
    {173, "SNEAKPEEK", 143},
    {170, "EUD", 143},
    {362, "LINUXMMAP", 143},
    {171, "IDAS", 143},
    {345, "RAPITRACE", 143},
    {153, "PXMTransactorConfig", 0},
    {281, "CMN", 0},
    {286, "DTC", 0},
    {287, "XP", 0},
    {110, "RegisterMap", 0},
    {111, "MemMappedRegister", 0},
    {112, "AccessOwner", 0},
    {144, "MODEL", 0},
    {168, "MODEL", 144},
    {158, "TRANSACTOR", 0},
    {145, "JTAGPROBE", 158},
    {149, "GPIO", 158},
    {150, "BUSMASTER", 158},
    {151, "DMA", 158},
    {156, "TRACE", 158},
    {157, "DCI", 158},
    {161, "PXMModel", 0},
    {146, "Probe", 0},
    {117, "DapComponent", 0},
    {116, "DebugAccessPort", 117},
    {118, "AccessPort", 117},
    {119, "JTAG-AP Port", 117},
    {120, "PortTAP", 117},
    {121, "RomTable", 117},
    {122, "TableEntry", 117},
    {155, "I2CPort", 0},
    {178, "Adapter", 0},
    {179, "TypeC-Adapter", 178},
    {340, "HSDP-Adapter", 178},
    {355, "PCIe-Gen4-Preprocessor", 178},
    {266, "TypeC-Overlay", 0},
    {269, "TypeC-Port", 0},
    {270, "TypeC-AMSTD", 0},
    {271, "TypeC-AM", 0},
    {272, "TypeC-ControlScriptSnippet", 0},
    {183, "USOC", 0},
    {184, "COM", 0},
    {185, "AXICOM", 184},
    {186, "JTAGCOM", 184},
    {187, "USBCOM", 184},
    {188, "MODULE", 0},
    {201, "EventConfig", 0},
    {203, "OutputXEvents", 0},
    {202, "OutputXInputs", 0},
    {204, "InputXEvents", 0},
    {205, "InputXMsgEnables", 0},
    {223, "AC", 188},
    {224, "Params", 0},
    {225, "Config", 0},
    {189, "BM", 188},
    {190, "Params", 0},
    {191, "Interface", 0},
    {192, "Params", 0},
    {193, "Filter", 0},
    {194, "Counter", 0},
    {195, "BPAM", 188},
    {196, "Params", 0},
    {197, "Config", 0},
    {198, "JPAM", 188},
    {199, "Params", 0},
    {200, "Config", 0},
    {235, "GT", 188},
    {236, "Params", 0},
    {237, "Config", 0},
    {206, "ME", 188},
    {207, "Params", 0},
    {208, "SM", 188},
    {209, "Params", 0},
    {210, "Config", 0},
    {231, "Comparator", 0},
    {232, "AdvancedFilter", 0},
    {233, "SimpleMatcher", 0},
    {234, "Counter", 0},
    {226, "SMB", 188},
    {227, "Params", 0},
    {228, "Config", 0},
    {229, "LogicalBuffer", 0},
    {230, "Physical Trace Channel", 29},
    {211, "TC", 188},
    {212, "Params", 0},
    {213, "Config", 0},
    {214, "TE", 188},
    {215, "Params", 0},
    {217, "Comparator", 0},
    {218, "Filter", 0},
    {216, "Config", 0},
    {219, "TR", 188},
    {220, "Params", 0},
    {274, "XCP Network Discovery Service", 0},
    {282, "OTGS resource", 0},
    {275, "MDM-AP", 0},
    {288, "AET", 0},
    {289, "ADTF", 0},
    {283, "TRC", 0},
    {280, "LPChip", 0},
    {349, "TPCChip", 0},
    {358, "C2000Chip", 0},
    {357, "C2000DummyChip", 358},
};

template <class T> void AddItem(CSRComponentFactory *factory, std::uint32_t typeId) {
    factory->InsertSafe(std::make_unique<CSRComponentFactoryItem<T>>(typeId, SR_ANY));
}

CSRComponent *MakeNode(std::int32_t typeId, std::uint32_t uid, std::uint32_t index, CSRComponent *parent,
                       std::uint32_t flags) {
    SRComponentCreateInfo record;
    record.typeId = typeId;
    record.uid = uid;
    record.index = index;
    record.parent = parent;
    record.flags = flags;
    return SR_CreateComponent<CSRComponent>(record);
}

// Named so that it runs before SR_ResetTypeRegistry: the nodes point at their types.
void SR_ResetComponentTree() {
    SR_ShutdownComponentTree();
}

} // namespace

QVX_REGISTER_RESET(SR_ResetComponentTree, QVX_RESET_SUBSYSTEM)

void SR_RegisterComponentTypes() {
    for (const TypeEntry &t : kTypes) {
        SR_RegisterType(t.id, t.name, t.base);
    }
    // The trace-buffer variants of a thread compound also take the names of their plain variant.
    if (CSRType *etbtc = SR_FindType(102)) {
        etbtc->AddExtraBase(SR_FindType(101));
    }
    if (CSRType *ntbtc = SR_FindType(277)) {
        ntbtc->AddExtraBase(SR_FindType(276));
    }
}

void SR_RegisterBuiltinFactoryItems() {
    CSRType *component = SR_FindType(0);
    CSRComponentFactory *factory = component != nullptr ? component->GetFactory() : nullptr;
    if (factory == nullptr) {
        return;
    }
    AddItem<CSRComponent>(factory, 0);
    AddItem<CSRSimpleValue_bool>(factory, 10);
    AddItem<CSRSimpleValue_uint8_t>(factory, 11);
    AddItem<CSRSimpleValue_uint16_t>(factory, 12);
    AddItem<CSRSimpleValue_uint32_t>(factory, 13);
    AddItem<CSRSimpleValue_u_int32_t_p>(factory, 19);
    AddItem<CSRSimpleValue_uint64_t>(factory, 14);
    AddItem<CSRSimpleValue_u_int64_p>(factory, 20);
    AddItem<CSRSimpleValue_int8_t>(factory, 15);
    AddItem<CSRSimpleValue_int16_t>(factory, 16);
    AddItem<CSRSimpleValue_int32_t>(factory, 17);
    AddItem<CSRSimpleValue_int64_t>(factory, 18);
    AddItem<CSRSimpleValue_double>(factory, 40);
    AddItem<CSRSimpleValue_string>(factory, 41);
    AddItem<CSRMultiInstanceValue_uint8_t>(factory, 57);
    AddItem<CSRMultiInstanceValue_uint16_t>(factory, 58);
    AddItem<CSRMultiInstanceValue_uint32_t>(factory, 59);
    AddItem<CSRMultiInstanceValue_u_int32_p>(factory, 65);
    AddItem<CSRMultiInstanceValue_uint64_t>(factory, 60);
    AddItem<CSRMultiInstanceValue_u_int64_p>(factory, 66);
    AddItem<CSRMultiInstanceValue_int8_t>(factory, 61);
    AddItem<CSRMultiInstanceValue_int16_t>(factory, 62);
    AddItem<CSRMultiInstanceValue_int32_t>(factory, 63);
    AddItem<CSRMultiInstanceValue_int64_t>(factory, 64);
}

void SR_RegisterExtraFactoryItems() {}

void SR_RegisterExtraUIDNames() {}

int SR_InitComponentTree(std::uint32_t guiIndex) {
    ComponentTreeState &s = S();
    if (s.root != nullptr) {
        return SR_OK;
    }
    if (!SR_HasTypeRegistry()) {
        if (!SR_CreateTypeRegistry()) {
            return SR_NO_MEMORY;
        }
        SR_RegisterComponentTypes();
        SR_RegisterBuiltinFactoryItems();
        SR_RegisterExtraFactoryItems();
        const SrSharedResourceSeam &seam = SR_SharedResourceSeam();
        if (seam.registerModuleFactoryItems != nullptr) {
            seam.registerModuleFactoryItems();
        }
        SR_RegisterUIDNames();
        SR_RegisterExtraUIDNames();
        if (seam.declareModuleUIDNames != nullptr) {
            seam.declareModuleUIDNames();
        }
    }
    s.root = MakeNode(SR_TYPE_ROOT, 0, SR_NONE, nullptr, SR_FLAG_HOSTKNOWN);
    if (s.root == nullptr) {
        return SR_NO_MEMORY;
    }
    s.root->SetName("Root:Host");
    s.targetSystem = MakeNode(SR_TYPE_TARGET_SYSTEM, 0, SR_NONE, s.root, SR_FLAG_HOSTKNOWN);
    s.guiList = MakeNode(SR_TYPE_GUIS, 3, SR_NONE, s.root, SR_FLAG_HOSTKNOWN);
    s.guiNode = s.guiList != nullptr ? MakeNode(SR_TYPE_GUI, 0, guiIndex, s.guiList, 0) : nullptr;
    if (s.targetSystem == nullptr || s.guiList == nullptr || s.guiNode == nullptr) {
        SR_ShutdownComponentTree();
        return SR_NO_MEMORY;
    }
    return SR_OK;
}

void SR_ShutdownComponentTree() {
    ComponentTreeState &s = S();
    if (s.root != nullptr) {
        s.root->SetAliveRecursive(false);
        CSRComponent *root = s.root;
        s = ComponentTreeState{};
        delete root;
    }
    SR_DeleteTypeRegistry();
}

CSRComponent *SR_GetRoot() {
    return S().root;
}

CSRComponent *SR_GetTargetSystemNode() {
    return S().targetSystem;
}

CSRComponent *SR_GetGuiNode(std::uint32_t index) {
    ComponentTreeState &s = S();
    if (s.guiNode == nullptr) {
        return nullptr;
    }
    if (index == SR_NONE) {
        return s.guiNode;
    }
    return SR_FindSubComponent(s.guiNode->GetParent(), 0, index);
}

CSRComponent *SR_GetGuiNodeOf(CSRComponent *component, std::uint32_t index) {
    return SR_FindSubComponent(SR_FindSubComponent(component, 3, SR_NONE), 0, index);
}

CSRComponent *SR_GetDriverNode(std::uint32_t driverId) {
    return SR_FindSubComponent(SR_GetRoot(), 1, driverId);
}

CSRComponent *SR_FindInDriverNode(std::uint32_t driverId, std::uint32_t index) {
    return SR_FindSubComponent(SR_GetDriverNode(driverId), 0, index);
}
