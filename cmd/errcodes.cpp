#include "cmd/errcodes.h"

#include <cstddef>

namespace {

// Each field holds at most 100 characters. Some codes appear twice; the first record wins.
struct StatusRecord {
    std::int32_t code;
    char identifier[100];
    char text[100];
};

const StatusRecord statusTable[] = {
    {0, "", ""},
    {1, "", "no error"},
    {2, "#emu_errrun", "target running"},
    {3, "#emu_errnotrun", "target not running"},
    {4, "#emu_errdown", "target system down"},
    {5, "#emu_errreset", "target in reset"},
    {6, "#emu_errtimeout", "access time-out"},
    {8, "#emu_errtime", "access time-out, target running"},
    {7, "#emu_errregfail", "register access time-out"},
    {10, "#emu_errnotimp", "function not implemented"},
    {11, "#emu_erracfpu", "fpu access error"},
    {13, "#emu_errnodacc", "dual-port locked"},
    {14, "#emu_errnotdef", "registerset undefined"},
    {15, "#emu_errverify", "verify error"},
    {16, "#emu_errbuserr", "bus error"},
    {17, "#emu_errdtack", "dtack error"},
    {18, "#emu_erralign", "align error"},
    {19, "#emu_errnovec", "invalid vectortable"},
    {20, "#emu_errflpro", "flash program error"},
    {21, "#emu_errwlne", "write line not enabled error"},
    {22, "#emu_errnomem", "no memory mapped"},
    {23, "#emu_errmint", "monitor trap"},
    {24, "#emu_errmres", "monitor reset"},
    {25, "#emu_errmberr", "monitor buserr"},
    {26, "#emu_errmnresp", "monitor not responding"},
    {28, "#emu_errnoacc", "no access to cpu"},
    {29, "#emu_erradrerr", "monitor address error"},
    {30, "#emu_erriinsterr", "monitor illegal instruction error"},
    {37, "#emu_errnotval", "memory not valid"},
    {38, "#emu_errctsact", "CTS is active"},
    {42, "#emu_errbpverify", "breakpoint verify error"},
    {43, "#emu_errdebugp", "debug port problem"},
    {44, "#emu_errnolmem", "out of local memory"},
    {45, "#emu_errvmact", "VM is active"},
    {46, "#emu_errvnotexist", "variable not existing"},
    {47, "#emu_errwforres", "waiting for reset"},
    {48, "#emu_errresetd", "target reset detected"},
    {49, "#emu_fdxbuferr", "FDX buffer error"},
    {50, "#emu_errdictfull", "dictionary full error"},
    {51, "#emu_errnocore", "multicore config error"},
    {52, "#emu_errcoreclock", "core clock down error"},
    {53, "#emu_errcorepower", "core power down error"},
    {70, "#emu_errchippower", "chip power down error"},
    {99, "#emu_errtransrecursion", "recursion detected during address translation"},
    {54, "#emu_errcoresecure", "core secured error"},
    {55, "#emu_errdictfull", "dictionary full error"},
    {56, "#emu_errmonerr", "monitor generic error"},
    {57, "#emu_errnortck", "no RTCK"},
    {58, "#emu_erridle", "core idle"},
    {59, "#emu_errnotpossible", "function not supported by this device"},
    {61, "#emu_errblockedsecure", "function blocked by device security"},
    {62, "#emu_errnotrans", "MMU translation fail"},
    {63, "#emu_errfpgaconfigimposs", "Impossible to configure FPGA because debugger is up"},
    {100, "#itim_nosync", "quillet no soc sync"},
    {101, "#itim_muxfail", "quillet soc mux fail"},
    {114, "#emu_errvmnotval", "VM contents not valid"},
    {115, "#emu_errnotallowed", "memory address not allowed by map table"},
    {116, "#emu_errnotrans", "MMU translation fail"},
    {112, "#emu_errspaceidinv", "SpaceID invalid"},
    {117, "#emu_errnoslot", "not allowed in branch slot"},
    {118, "#emu_errsyncto", "debugger synch time-out"},
    {121, "#emu_errusrdown", "usr access disabled"},
    {122, "#emu_errdecomp", "decompression failed"},
    {123, "#emu_errlock", "access locked"},
    {124, "#emu_errnogo", "target was not yet running"},
    {125, "#emu_errprot", "protected access error"},
    {127, "#emu_errnofpu", "fpu off"},
    {128, "#emu_errpwrf", "target power fail"},
    {129, "#emu_errclkf", "target clock fail"},
    {135, "#emu_errcnf", "debugger configuration error"},
    {111, "#emu_errcnf", "debugger configuration error"},
    {140, "#emu_errdebug", "debug port fail"},
    {141, "#emu_errncmd", "command not implemented"},
    {144, "#emu_errdebugt", "debug port time-out"},
    {146, "#emu_errdebugr", "debug port reset error"},
    {147, "#emu_errnodev", "no debug device error"},
    {148, "#emu_errrommap", "debugger ROM mapping error"},
    {151, "#emu_errmoncom", "target monitor communication error"},
    {154, "#emu_errhbxshr", "vordex sharing conflict"},
    {155, "#emu_errepldfail", "debug PLD load failure"},
    {156, "#emu_errthover", "debug hardware thermal overload"},
    {136, "#emu_errhardware", "debug hardware error"},
    {157, "#emu_errfatmem", "out of memory"},
    {158, "#emu_errdebugn", "debug port error"},
    {159, "#emu_errdebugl", "debug port locked"},
    {160, "#emu_errpwrrf", "target power or reset fail"},
    {161, "#emu_errresetf", "target reset fail"},
    {163, "#emu_errsecured", "debug port secured"},
    {164, "#emu_errnortck", "no RTCK"},
    {165, "#emu_errnocore", "multicore config error"},
    {102, "#emu_errdriverversionerror", "inconsistent QUORVEX installation"},
    {113, "#errorinvisible", ""},
    {166, "#errorinvisible", ""},
    {64, "#emu_errorcoreinactive", "core inactive"},
    {65, "#emu_cannotdeterminebiglittlecore", "cannot determine big/little core"},
    {66, "#emu_errmachinenotdefined", "machine not defined"},
    {68, "#emu_errmemsegmentation", "memory segment invalid or limit exceeded (segmentation error)"},
    {69, "#emu_errorregisterwrite", "failed to write to target register"},
    {169, "Velmor device has been disconnected", ""},
};

const StatusRecord &Find(std::int32_t code) {
    for (const StatusRecord &r : statusTable) {
        if (r.code == code) {
            return r;
        }
    }
    return statusTable[0];
}

} // namespace

const char *EMU_StatusIdentifier(std::int32_t code) {
    return Find(code).identifier;
}
const char *EMU_StatusText(std::int32_t code) {
    return Find(code).text;
}
