// The instruction handlers against QEMU's Nios II user-mode emulator: the same program runs in
// both, and the general registers and the PC are compared after every instruction.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/disengine.h"
#include "cpu/tests/issbench.h"
#include "host/os/child.h"
#include "testing/fixture.h"

using namespace isstest;

namespace {

constexpr std::uint32_t kLoadBase = 0x10000;
constexpr std::uint32_t kEntry = kLoadBase + 52 + 32; // after the ELF and program headers
constexpr std::uint32_t kRam = 0x10000000;            // the system emulator's RAM
constexpr std::size_t kSystemPrefix = 16;
// The machine with the MMU: RAM at 0x08000000 seen by the kernel at 0xC8000000, its exception
// addresses, a tightly coupled memory at 0 behind the fast TLB-miss address, and its TLB geometry
// (256 entries in 16 ways, 8-bit PID).
constexpr std::uint32_t kMmuRam = 0x08000000;
constexpr std::uint32_t kKernelRam = 0xC8000000;
constexpr std::uint32_t kMmuExceptionAddress = 0xC8000120;
constexpr std::uint32_t kFastTlbMissAddress = 0xC0000100;
constexpr std::uint32_t kQemuMmuConfig = 0x848;
constexpr std::size_t kMmuPrefix = 128;
// Where the user code lies: RAM offset 0x1000, which the body maps at this virtual page.
constexpr std::uint32_t kUserOffset = 0x1000;
constexpr std::uint32_t kUserPage = 0x00400000;

enum Peer { USER, SYSTEM, MMU_SYSTEM };

// Words the system emulator loads at a physical address.
struct Blob {
    std::uint32_t physical;
    std::vector<std::uint32_t> words;
};

// A minimal static executable: one loadable segment holding the headers and the code.
std::string Elf(const std::vector<std::uint32_t> &words) {
    std::string out;
    auto u16 = [&](std::uint32_t v) { out.append({char(v), char(v >> 8)}); };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.append("\x7f"
               "ELF\x01\x01\x01",
               7);
    out.append(9, '\0');
    u16(2);   // executable
    u16(113); // Nios II
    u32(1);
    u32(kEntry);
    u32(52); // program headers
    u32(0);
    u32(0);
    u16(52);
    u16(32);
    u16(1);
    u16(0);
    u16(0);
    u16(0);
    const std::uint32_t total = 52 + 32 + 4 * static_cast<std::uint32_t>(words.size());
    for (std::uint32_t v : {1u, 0u, kLoadBase, kLoadBase, total, total, 5u, 0x1000u})
        u32(v);
    for (std::uint32_t w : words)
        u32(w);
    return out;
}

// The system emulator's dump adds these control registers after r31, in this order.
constexpr int kDumpedControl[] = {ISS_STATUS, ISS_ESTATUS, ISS_BSTATUS, ISS_IENABLE, ISS_IPENDING, ISS_CPUID,
                                  ISS_EXCEPT, ISS_PTEADDR, ISS_TLBACC,  ISS_TLBMISC, ISS_BADADDR};
constexpr int kSystemValues = 32 + static_cast<int>(std::size(kDumpedControl));

struct CpuState {
    std::uint32_t pc = 0;
    std::uint32_t r[kSystemValues] = {};
};

// The register dumps of `-d cpu`: one before every instruction, with `count` values each.
std::vector<CpuState> ParseDumps(const std::string &log, int count) {
    std::vector<CpuState> states;
    std::size_t at = 0;
    while ((at = log.find("IN: PC=", at)) != std::string::npos) {
        CpuState s;
        at += 7;
        s.pc = static_cast<std::uint32_t>(std::stoul(log.substr(at, 8), nullptr, 16));
        int n = 0;
        std::size_t p = at;
        while (n < count) {
            p = log.find('=', p);
            if (p == std::string::npos)
                return states;
            ++p;
            s.r[n++] = static_cast<std::uint32_t>(std::stoul(log.substr(p, 8), nullptr, 16));
        }
        states.push_back(s);
        at = p;
    }
    return states;
}

// What the simulator did with the last instruction of a program whose last instruction is judged
// on its own, and whether QEMU ran it or ended the program with a signal there.
struct Outcome {
    bool ran = false; // QEMU ran the program
    int signal = 0;   // QEMU's ending signal (0: the program exited)
    bool qemuRanLast = false;
    bool reachedLast = false;
    int result = 0; // ISS_ExecuteInstruction's result for the last instruction
    std::uint32_t pcBefore = 0;
    IssContext after;
    CpuState qemuAfter; // QEMU's registers after the last instruction, when it ran it

    // A register word of QEMU's state after the last instruction.
    std::uint32_t Qemu(int word) const {
        if (word == ISS_PC)
            return qemuAfter.pc;
        if (word < 32)
            return qemuAfter.r[word];
        for (int i = 0; i < static_cast<int>(std::size(kDumpedControl)); ++i)
            if (kDumpedControl[i] == word)
                return qemuAfter.r[32 + i];
        return 0;
    }
};

// The bits of the MMU registers that QEMU's machine shows as the simulator does, as they follow
// from the instructions run so far (each case is a row of MmuDeliberateDifferences): after a wrctl
// QEMU keeps the written VPN out of pteaddr (and bits 0-1 in) and the written value out of tlbacc,
// keeps tlbmisc.RD set, latches the VPN of a double miss, and sets badaddr on a fetch miss or
// execute violation.
struct QemuMmuView {
    std::uint32_t pteaddr = ~0u, tlbacc = ~0u, tlbmisc = ~0u, badaddr = ~0u;

    // One instruction: the register word a wrctl wrote (-1: none) and the value it wrote.
    void Step(const IssContext &before, const IssContext &after, int wrctl, std::uint32_t written,
              bool fetchFault) {
        constexpr std::uint32_t kRd = 1u << 19;
        const bool readBack = wrctl == ISS_TLBMISC && (written & kRd);
        const bool doubleMiss = (before.Value(ISS_STATUS) & ISS_STATUS_EH) &&
                                after.Value(ISS_EXCEPT) == ISS_CAUSE_FAST_TLB_MISS * 4 &&
                                after.Value(ISS_PC) == kMmuExceptionAddress;
        if (wrctl == ISS_PTEADDR || doubleMiss)
            pteaddr = 0xFFC00000;
        else if (after.Value(ISS_PTEADDR) != before.Value(ISS_PTEADDR) || readBack)
            pteaddr = ~3u;
        if (wrctl == ISS_TLBACC)
            tlbacc = 0;
        else if (readBack)
            tlbacc = ~0u;
        if (wrctl == ISS_TLBMISC)
            tlbmisc = readBack ? ~kRd : ~0u;
        if (after.Value(ISS_BADADDR) != before.Value(ISS_BADADDR))
            badaddr = ~0u;
        else if (fetchFault)
            badaddr = 0;
    }
    std::uint32_t Mask(int word) const {
        return word == ISS_PTEADDR   ? pteaddr
               : word == ISS_TLBACC  ? tlbacc
               : word == ISS_TLBMISC ? tlbmisc
               : word == ISS_BADADDR ? badaddr
                                     : ~0u;
    }
};

class IssQemuTest : public QvxTest {
protected:
    // What QEMU logs, and the log of the last run.
    std::string logItems = "cpu,nochain";
    std::string lastLog;
    // Runs the program under QEMU; false with the reason set when QEMU cannot run it. A program
    // that QEMU ends with a signal has *signal set.
    bool RunQemu(const std::vector<Blob> &blobs, Peer peer, std::vector<CpuState> *states, int *signal,
                 std::string *why) {
        const bool system = peer != USER;
        const char *name = system ? "qemu-system-nios2" : "qemu-nios2";
        const std::string qemu = OS_FindProgram(name);
        if (qemu.empty()) {
            *why = std::string(name) + " is not installed (Debian package " +
                   (system ? "qemu-system-misc" : "qemu-user") + ")";
            return false;
        }
        namespace fs = std::filesystem;
        const fs::path prog = TempDir() / "prog", log = TempDir() / "cpu.log", out = TempDir() / "out.txt";
        std::vector<std::string> argv = {qemu, "-singlestep", "-d", logItems, "-D", log.string()};
        if (system) {
            for (const char *a : {"-M", peer == MMU_SYSTEM ? "10m50-ghrd" : "nios2-generic-nommu",
                                  "-nographic", "-monitor", "none", "-semihosting"})
                argv.push_back(a);
            for (std::size_t i = 0; i < blobs.size(); ++i) {
                std::string raw;
                for (std::uint32_t w : blobs[i].words)
                    raw.append({char(w), char(w >> 8), char(w >> 16), char(w >> 24)});
                const fs::path file = prog.string() + std::to_string(i);
                std::ofstream(file, std::ios::binary) << raw;
                argv.push_back("-device");
                argv.push_back("loader,file=" + file.string() + ",addr=" + Hex(blobs[i].physical));
            }
            argv.push_back("-device");
            argv.push_back("loader,addr=" + Hex(peer == MMU_SYSTEM ? kKernelRam : kRam) + ",cpu-num=0");
        } else {
            std::ofstream(prog, std::ios::binary) << Elf(blobs[0].words);
            fs::permissions(prog, fs::perms::owner_all, fs::perm_options::add);
            argv.push_back(prog.string());
        }
        const int pid = OS_ChildStart(argv, out.string().c_str(), false, nullptr);
        int code = -1;
        if (pid < 0 || OS_ChildWait(pid, 20000, &code) != 1) {
            if (pid >= 0)
                OS_ChildTerminate(pid, 1000);
            *why = std::string(name) + " did not start or did not end";
            return false;
        }
        std::stringstream text, said;
        text << std::ifstream(log).rdbuf();
        said << std::ifstream(out).rdbuf();
        lastLog = text.str();
        *states = ParseDumps(text.str(), system ? kSystemValues : 32);
        const std::string msg = said.str();
        const std::size_t sig = msg.find("uncaught target signal ");
        *signal = sig == std::string::npos ? 0 : std::atoi(msg.c_str() + sig + 23);
        if (states->empty() || (code != 0 && *signal == 0)) {
            *why = std::string(name) + " refused the program (exit " + std::to_string(code) + "): " + msg;
            return false;
        }
        return true;
    }

    // Runs the body in QEMU and in the simulator from QEMU's first registers and compares them
    // after every instruction. With judgeLast the body's last instruction is not compared but its
    // outcome returned; otherwise the program must run to its exit in both.
    //
    // The user-mode emulator runs the body as an executable that ends with the exit system call; the
    // system emulator runs it from RAM behind an exception handler at the machine's exception
    // address, ending with a semihosting exit, and shows the control registers too. On the machine
    // with the MMU the body runs in kernel mode from the kernel's view of RAM, the user code lies in
    // RAM at kUserOffset, and the simulator translates every access as with the cache model on,
    // entering the exception a fetch raises together with the instruction before it as QEMU does.
    Outcome Compare(const std::string &name, const std::vector<std::uint32_t> &body, bool judgeLast = false,
                    Peer peer = USER, const std::vector<std::uint32_t> &user = {}) {
        Outcome o;
        const bool system = peer != USER, mmu = peer == MMU_SYSTEM;
        std::vector<std::uint32_t> words;
        std::uint32_t base = kEntry, start = kEntry;
        if (peer == SYSTEM) {
            base = kRam;
            start = kRam + 4 * kSystemPrefix;
            words = SystemPrefix();
        } else if (mmu) {
            base = kKernelRam;
            start = kKernelRam + 4 * kMmuPrefix;
            words = MmuPrefix();
        }
        words.insert(words.end(), body.begin(), body.end());
        const std::uint32_t end = start + 4 * static_cast<std::uint32_t>(body.size());
        for (std::uint32_t w : system ? SemihostingExit() : ExitCall())
            words.push_back(w);
        std::vector<Blob> blobs = {{mmu ? kMmuRam : base, words}};
        if (mmu) {
            blobs.push_back({kMmuRam + kUserOffset, user});
            blobs.push_back({kFastTlbMissAddress & 0x1FFFFFFF, FastTlbMissHandler()});
        }
        std::vector<CpuState> states;
        std::string why;
        if (!RunQemu(blobs, peer, &states, &o.signal, &why)) {
            skipped = why;
            return o;
        }
        o.ran = true;
        Bench b;
        for (const Blob &blob : blobs)
            for (std::size_t i = 0; i < blob.words.size(); ++i)
                b.PutWord(blob.physical + 4 * static_cast<std::uint32_t>(i), blob.words[i]);
        if (mmu)
            b.UseMmu(kQemuMmuConfig, kMmuExceptionAddress, kFastTlbMissAddress);
        // The instruction word at a virtual address, looked up without side effects.
        auto instruction = [&](std::uint32_t pc) {
            int result = 0;
            if (mmu && MMU_TranslateSim(b.ctx.get(), ISS_ACCESS_FETCH | 4, 1, pc, &result, &pc) < 0)
                return 0u;
            return b.Word(pc);
        };
        const int values = system ? kSystemValues : 32;
        auto reg = [&](int i) { return i < 32 ? i : kDumpedControl[i - 32]; };
        for (int i = 0; i < values; ++i)
            b.R(reg(i)) = states[0].r[i] & CompareMask(reg(i));
        b.R(ISS_PC) = states[0].pc;
        b.R(ISS_EXCEPTION_ADDRESS) = mmu ? kMmuExceptionAddress : kRam + 0x20;
        EXPECT_EQ(states[0].pc, base) << name;
        QemuMmuView view;
        for (std::size_t i = 0; b.R(ISS_PC) != end; ++i) {
            const std::uint32_t pc = b.R(ISS_PC);
            const bool last = judgeLast && pc == end - 4;
            const bool qemuStopped = i + 1 >= states.size();
            if (qemuStopped && !last) {
                ADD_FAILURE() << name << ": QEMU ended with signal " << o.signal << " at " << Hex(pc);
                return o;
            }
            const std::uint32_t word = instruction(pc);
            const bool rType = (word & 0x3F) == 0x3A;
            const unsigned opx = (word >> 11) & 0x3F, ctl = (word >> 6) & 31;
            const int wrctl = rType && opx == 0x2E ? ISS_CTL + static_cast<int>(ctl) : -1;
            const std::uint32_t written = b.R(static_cast<int>(word >> 27));
            const IssContext before = *b.ctx;
            int result;
            bool fetchFault = false;
            if (mmu) {
                // An MMU exception is the outcome of the instruction, not a failure to run it.
                result = b.Run() == ISS_UNSUPPORTED ? ISS_EXEC_FAILED : 0;
                fetchFault = b.TakeFetchFault();
            } else {
                result = b.Exec(word);
            }
            if (last) {
                o.reachedLast = true;
                o.qemuRanLast = !qemuStopped;
                o.result = result;
                o.pcBefore = pc;
                o.after = *b.ctx;
                if (!qemuStopped)
                    o.qemuAfter = states[i + 1];
                return o;
            }
            const CpuState &want = states[i + 1];
            if (mmu)
                view.Step(before, *b.ctx, wrctl, written, fetchFault);
            // A general register that rdctl read a control register into is compared as that register
            // and then takes QEMU's value.
            const int rdctlDest = rType && opx == 0x26 ? static_cast<int>((word >> 17) & 31) : -1;
            auto mask = [&](int r) {
                const int shown = r == rdctlDest ? ISS_CTL + static_cast<int>(ctl) : r;
                return view.Mask(shown) & CompareMask(shown);
            };
            std::string diff;
            if (b.R(ISS_PC) != want.pc)
                diff += " pc " + Hex(b.R(ISS_PC)) + " != " + Hex(want.pc);
            for (int i = 0; i < values; ++i)
                if ((b.R(reg(i)) & mask(reg(i))) != (want.r[i] & mask(reg(i))))
                    diff +=
                        " word " + std::to_string(reg(i)) + " " + Hex(b.R(reg(i))) + " != " + Hex(want.r[i]);
            if (result != 0)
                diff += " result " + std::to_string(result);
            if (rdctlDest > 0)
                b.R(rdctlDest) = want.r[rdctlDest];
            if (!diff.empty()) {
                ADD_FAILURE() << name << ": instruction " << i << " at " << Hex(pc) << " word " << Hex(word)
                              << " (simulator != QEMU):" << diff;
                return o;
            }
        }
        EXPECT_EQ(b.R(ISS_PC), end) << name << ": the simulator did not reach the exit";
        EXPECT_EQ(o.signal, 0) << name;
        return o;
    }
    static std::vector<std::uint32_t> ExitCall() {
        return {IType(0x04, 0, 2, 93), IType(0x04, 0, 4, 0), RType(0x2D, 0, 0, 29)}; // exit(0) through trap
    }
    static std::vector<std::uint32_t> SemihostingExit() {
        return {IType(0x04, 0, 4, 0), IType(0x04, 0, 5, 0), RType(0x34, 0, 0, 30, 1)}; // break 1
    }
    // Status cleared and a branch to the body, then at the exception address a handler that keeps the
    // exception register and estatus in r20 and r21, counts in r23 and returns.
    static std::vector<std::uint32_t> SystemPrefix() {
        std::vector<std::uint32_t> p = {RType(0x2E, 0, 0, 0, 0), IType(0x06, 0, 0, 4 * (kSystemPrefix - 2))};
        while (p.size() < 8)
            p.push_back(RType(0x31, 0, 0, 0));
        for (std::uint32_t w : {RType(0x26, 0, 0, 20, 7), RType(0x26, 0, 0, 21, 1), IType(0x04, 23, 23, 1),
                                RType(0x01, 29, 0, 0)})
            p.push_back(w);
        while (p.size() < kSystemPrefix)
            p.push_back(RType(0x31, 0, 0, 0));
        return p;
    }
    // The machine with the MMU: status cleared and a branch to the body; at the exception address a
    // handler that keeps the exception register, estatus, badaddr and tlbmisc in r20, r21, r22 and
    // r24, counts in r23 and returns, to r15 in the mode of r14 when r15 is set (a faulting fetch
    // cannot simply be returned to).
    static std::vector<std::uint32_t> MmuPrefix() {
        std::vector<std::uint32_t> p = {RType(0x2E, 0, 0, 0, 0), IType(0x06, 0, 0, 4 * (kMmuPrefix - 2))};
        while (p.size() < (kMmuExceptionAddress - kKernelRam) / 4)
            p.push_back(RType(0x31, 0, 0, 0));
        for (std::uint32_t w :
             {RType(0x26, 0, 0, 20, 7), RType(0x26, 0, 0, 21, 1), RType(0x26, 0, 0, 22, 12),
              RType(0x26, 0, 0, 24, 10), IType(0x04, 23, 23, 1), IType(0x26, 15, 0, 12),
              RType(0x31, 15, 0, 29), RType(0x2E, 14, 0, 0, 1), RType(0x31, 0, 0, 15), RType(0x01, 29, 0, 0)})
            p.push_back(w);
        while (p.size() < kMmuPrefix)
            p.push_back(RType(0x31, 0, 0, 0));
        return p;
    }
    // At the fast TLB-miss address: count in r19, load through r17 (a second miss when r17 is not
    // mapped), write tlbacc from r16 and run the instruction again.
    static std::vector<std::uint32_t> FastTlbMissHandler() {
        return {IType(0x04, 19, 19, 1), IType(0x17, 17, 18, 0), RType(0x2E, 16, 0, 0, 9),
                IType(0x04, 29, 29, 0xFFFC), RType(0x01, 29, 0, 0)};
    }
    // QEMU keeps bit 23 (RSIE) of the status registers for shadow register sets, which the
    // simulator does not have.
    static std::uint32_t CompareMask(int word) {
        return word == ISS_STATUS || word == ISS_ESTATUS || word == ISS_BSTATUS ? ~0x00800000u : ~0u;
    }
    static std::string Hex(std::uint32_t v) {
        char s[16];
        std::snprintf(s, sizeof s, "0x%08X", v);
        return s;
    }
    std::string skipped;
};

// Loads a 32-bit constant.
void Li(std::vector<std::uint32_t> &p, unsigned r, std::uint32_t v) {
    p.push_back(IType(0x34, 0, r, v >> 16));    // orhi
    p.push_back(IType(0x14, r, r, v & 0xFFFF)); // ori
}

TEST_F(IssQemuTest, HandEncodedSequences) {
    struct Sequence {
        const char *name;
        std::vector<std::uint32_t> words;
    };
    std::vector<Sequence> sequences;
    {
        std::vector<std::uint32_t> p;
        Li(p, 2, 0x80000000);
        Li(p, 3, 0xFFFFFFFF);
        Li(p, 5, 0x12345678);
        Li(p, 6, 7);
        for (unsigned opx : {0x31u, 0x39u, 0x27u, 0x07u, 0x17u, 0x1Fu, 0x06u, 0x0Eu, 0x16u, 0x1Eu, 0x03u,
                             0x0Bu, 0x13u, 0x1Bu, 0x3Bu, 0x08u, 0x10u, 0x18u, 0x20u, 0x28u, 0x30u})
            for (auto [a, bb] : {std::pair{2u, 3u}, {5u, 6u}, {3u, 5u}, {6u, 2u}})
                p.push_back(RType(opx, a, bb, 7));
        for (auto [a, bb] : {std::pair{5u, 6u}, {2u, 6u}, {3u, 6u}, {6u, 3u}, {2u, 5u}}) {
            p.push_back(RType(0x25, a, bb, 8)); // div
            p.push_back(RType(0x24, a, bb, 9)); // divu
        }
        for (unsigned n : {0u, 1u, 16u, 31u}) {
            p.push_back(RType(0x02, 5, 0, 10, n)); // roli
            p.push_back(RType(0x12, 5, 0, 11, n)); // slli
            p.push_back(RType(0x1A, 2, 0, 12, n)); // srli
            p.push_back(RType(0x3A, 2, 0, 13, n)); // srai
        }
        sequences.push_back({"register arithmetic", p});
    }
    {
        std::vector<std::uint32_t> p;
        Li(p, 2, 0xFFFF8000);
        for (unsigned op : {0x04u, 0x08u, 0x0Cu, 0x10u, 0x14u, 0x18u, 0x1Cu, 0x20u, 0x24u, 0x28u, 0x2Cu,
                            0x30u, 0x34u, 0x3Cu})
            for (std::uint32_t imm : {0x0000u, 0x8000u, 0xFFFFu, 0x7FFFu})
                p.push_back(IType(op, 2, 3, imm));
        sequences.push_back({"immediates", p});
    }
    {
        std::vector<std::uint32_t> p;
        Li(p, 2, 0x8081F0FF);
        Li(p, 3, 0x7F01807F);
        p.push_back(IType(0x15, 27, 2, 0xFFF8)); // stw r2, -8(sp)
        p.push_back(IType(0x0D, 27, 3, 0xFFF4)); // sth r3, -12(sp)
        p.push_back(IType(0x05, 27, 3, 0xFFF3)); // stb r3, -13(sp)
        p.push_back(IType(0x35, 27, 3, 0xFFF0)); // stwio r3, -16(sp)
        for (unsigned op : {0x03u, 0x07u, 0x23u, 0x27u})
            for (std::uint32_t off : {0xFFF8u, 0xFFF9u, 0xFFFAu, 0xFFFBu, 0xFFF3u})
                p.push_back(IType(op, 27, 4, off));
        for (unsigned op : {0x0Bu, 0x0Fu, 0x2Bu, 0x2Fu})
            for (std::uint32_t off : {0xFFF8u, 0xFFFAu, 0xFFF4u, 0xFFF2u})
                p.push_back(IType(op, 27, 5, off));
        for (unsigned op : {0x17u, 0x37u})
            for (std::uint32_t off : {0xFFF8u, 0xFFF4u, 0xFFF0u})
                p.push_back(IType(op, 27, 6, off));
        sequences.push_back({"loads and stores", p});
    }
    {
        std::vector<std::uint32_t> p;
        Li(p, 2, 0xFFFFFFFF);
        Li(p, 3, 1);
        // Each branch either skips the addi behind it or not.
        for (unsigned op : {0x0Eu, 0x16u, 0x1Eu, 0x26u, 0x2Eu, 0x36u})
            for (auto [a, bb] : {std::pair{2u, 3u}, {3u, 2u}, {3u, 3u}}) {
                p.push_back(IType(op, a, bb, 4));
                p.push_back(IType(0x04, 10, 10, 1));
            }
        p.push_back(IType(0x06, 0, 0, 4)); // br over one
        p.push_back(IType(0x04, 10, 10, 0x100));
        p.push_back(RType(0x1C, 0, 0, 11)); // nextpc r11
        // call and callr reach a subroutine that returns through ret; jmp and jmpi go past it.
        const std::uint32_t callAt = kEntry + 4 * static_cast<std::uint32_t>(p.size());
        const std::uint32_t sub = callAt + 40, jmpTarget = callAt + 36, end = callAt + 48;
        p.push_back(JType(0x00, sub)); // call sub
        Li(p, 12, sub);
        p.push_back(RType(0x1D, 12, 0, 31)); // callr r12
        p.push_back(IType(0x04, 0, 13, 8));
        Li(p, 14, jmpTarget);
        p.push_back(RType(0x0D, 14, 0, 0)); // jmp r14
        p.push_back(IType(0x04, 10, 10, 0x40));
        p.push_back(JType(0x01, end));       // jmpi end
        p.push_back(IType(0x04, 10, 10, 1)); // sub
        p.push_back(RType(0x05, 31, 0, 0));  // ret
        p.push_back(IType(0x04, 10, 10, 2)); // end
        sequences.push_back({"branches, calls and jumps", p});
    }
    for (const Sequence &s : sequences) {
        Compare(s.name, s.words);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
    }
}

// Where the simulator and QEMU's user-mode emulator part on purpose: each program ends in the
// instruction of the row, which QEMU either runs or ends the program at with a signal.
TEST_F(IssQemuTest, DeliberateDifferences) {
    enum Sim { CAUSE_8, NO_OP, NOT_SUPPORTED, STOPPED };
    struct Row {
        const char *what;
        std::vector<std::uint32_t> setup;
        std::uint32_t word;
        int qemuSignal; // 0: QEMU runs the instruction
        Sim sim;
    };
    std::vector<std::uint32_t> minInt;
    Li(minInt, 2, 0x80000000);
    Li(minInt, 3, 0xFFFFFFFF);
    const Row rows[] = {
        {"divu by zero: SIGFPE there, cause 8 here", minInt, RType(0x24, 2, 0, 4), 8, CAUSE_8},
        {"div by zero: SIGFPE there, cause 8 here", minInt, RType(0x25, 3, 0, 4), 8, CAUSE_8},
        {"div 0x80000000 by -1: SIGFPE there, cause 8 here", minInt, RType(0x25, 2, 3, 4), 8, CAUSE_8},
        {"custom below 224: SIGILL there, a no-op here", {}, CustomWord(10, 2, 3, 4, true), 4, NO_OP},
        {"undefined OP: SIGILL there, not supported here", {}, IType(0x02, 2, 3, 0x10), 4, NOT_SUPPORTED},
        {"undefined OPX: SIGILL there, not supported here", {}, RType(0x3F, 2, 3, 4), 4, NOT_SUPPORTED},
        {"misaligned ldw: loaded there, a stop here", {}, IType(0x17, 27, 5, 0xFFFA), 0, STOPPED},
        {"misaligned sth: stored there, a stop here", {}, IType(0x0D, 27, 5, 0xFFF9), 0, STOPPED},
    };
    for (const Row &row : rows) {
        std::vector<std::uint32_t> body = row.setup;
        body.push_back(row.word);
        const Outcome o = Compare(row.what, body, true);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        ASSERT_TRUE(o.reachedLast) << row.what;
        EXPECT_EQ(o.signal, row.qemuSignal) << row.what;
        EXPECT_EQ(o.qemuRanLast, row.qemuSignal == 0) << row.what;
        const IssContext &c = o.after;
        switch (row.sim) {
        case CAUSE_8:
            EXPECT_EQ(o.result, 0) << row.what;
            EXPECT_EQ(c.Value(ISS_EXCEPT), 8u * 4) << row.what;
            EXPECT_EQ(c.Value(ISS_R_EA), o.pcBefore + 4) << row.what;
            break;
        case NO_OP:
            EXPECT_EQ(o.result, 0) << row.what;
            EXPECT_EQ(c.Value(ISS_PC), o.pcBefore + 4) << row.what;
            break;
        case NOT_SUPPORTED:
        case STOPPED:
            EXPECT_EQ(o.result, ISS_EXEC_FAILED) << row.what;
            EXPECT_EQ(c.Value(ISS_PC), o.pcBefore) << row.what;
            EXPECT_EQ(c.Value(5), 0u) << row.what;
            break;
        }
    }
}

// Control registers, exception entry and eret against the system emulator.
TEST_F(IssQemuTest, ExceptionsAndControlRegisters) {
    std::vector<std::uint32_t> p;
    Li(p, 2, 0x80000000);
    Li(p, 3, 0xFFFFFFFF);
    p.push_back(IType(0x04, 0, 4, 1));
    for (unsigned n : {0u, 1u, 2u, 3u, 12u}) {
        p.push_back(RType(0x2E, n == 0 ? 4 : 3, 0, 0, n)); // wrctl
        p.push_back(RType(0x26, 0, 0, 5 + n, n));          // rdctl
    }
    p.push_back(RType(0x2E, 4, 0, 0, 0));  // status = PIE
    p.push_back(RType(0x2D, 0, 0, 29, 0)); // trap
    p.push_back(RType(0x24, 2, 0, 8));     // divu by zero
    p.push_back(RType(0x25, 3, 0, 8));     // div by zero
    p.push_back(RType(0x25, 2, 3, 8));     // div 0x80000000 by -1
    p.push_back(RType(0x25, 3, 3, 9));     // div -1 by -1
    p.push_back(RType(0x2E, 0, 0, 0, 0));  // status = 0
    p.push_back(RType(0x2D, 0, 0, 29, 0));
    p.push_back(RType(0x26, 0, 0, 10, 5)); // cpuid
    p.push_back(RType(0x1C, 0, 0, 11));    // nextpc
    Compare("exceptions and control registers", p, false, SYSTEM);
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

TEST_F(IssQemuTest, DeliberateDifferencesOfTheSystemEmulator) {
    enum Sim { NOT_SUPPORTED, STORED };
    struct Row {
        const char *what;
        std::uint32_t word; // r3 = -1
        bool qemuRuns;      // whether QEMU executes it and goes on to the next instruction
        Sim sim;
        int word2; // STORED: the register word that took r3
    };
    const Row rows[] = {
        {"undefined OP: illegal-instruction exception there, not supported here", IType(0x02, 2, 3, 0x10),
         false, NOT_SUPPORTED, 0},
        {"undefined OPX: illegal-instruction exception there, not supported here", RType(0x3F, 2, 3, 4),
         false, NOT_SUPPORTED, 0},
        {"wrctl ipending: read-only there, stored here", RType(0x2E, 3, 0, 0, 4), true, STORED, ISS_IPENDING},
        {"wrctl exception: read-only there, stored here", RType(0x2E, 3, 0, 0, 7), true, STORED, ISS_EXCEPT},
    };
    for (const Row &row : rows) {
        std::vector<std::uint32_t> body;
        Li(body, 3, 0xFFFFFFFF);
        body.push_back(row.word);
        const Outcome o = Compare(row.what, body, true, SYSTEM);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        ASSERT_TRUE(o.reachedLast) << row.what;
        const IssContext &c = o.after;
        if (row.sim == NOT_SUPPORTED) {
            EXPECT_EQ(o.result, ISS_EXEC_FAILED) << row.what;
            EXPECT_EQ(c.Value(ISS_PC), o.pcBefore) << row.what;
        } else {
            EXPECT_EQ(o.result, 0) << row.what;
            EXPECT_EQ(c.Value(row.word2), 0xFFFFFFFFu) << row.what;
        }
        EXPECT_TRUE(o.qemuRanLast) << row.what;
        (void)row.qemuRuns;
    }
}

// Random words of the instruction classes that user mode can run to the end: arithmetic and
// logic, compares, multiplies and divides, loads and stores just below sp, short forward branches.
TEST_F(IssQemuTest, RandomInstructionWords) {
    std::mt19937 rng(20261217);
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const std::uint32_t interesting[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x8000, 0xFFFF, 31, 32};
    std::vector<std::uint32_t> p;
    for (unsigned r = 1; r < 32; ++r)
        if (r != 27)
            Li(p, r, pick(2) ? interesting[pick(std::size(interesting))] : static_cast<std::uint32_t>(rng()));
    for (std::uint32_t off = 4; off <= 256; off += 4)
        p.push_back(IType(0x15, 27, 0, 0x10000 - off)); // zero the window below sp
    const unsigned iops[] = {0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C,
                             0x20, 0x24, 0x28, 0x2C, 0x30, 0x34, 0x3C};
    const unsigned ropx[] = {0x02, 0x03, 0x06, 0x07, 0x08, 0x0B, 0x0E, 0x10, 0x12, 0x13,
                             0x16, 0x17, 0x18, 0x1A, 0x1B, 0x1C, 0x1E, 0x1F, 0x20, 0x24,
                             0x25, 0x27, 0x28, 0x30, 0x31, 0x39, 0x3A, 0x3B};
    const std::pair<unsigned, std::uint32_t> memops[] = {
        {0x03, 1}, {0x07, 1}, {0x0B, 2}, {0x0F, 2}, {0x17, 4}, {0x23, 1}, {0x27, 1}, {0x2B, 2},
        {0x2F, 2}, {0x37, 4}, {0x05, 1}, {0x0D, 2}, {0x15, 4}, {0x25, 1}, {0x2D, 2}, {0x35, 4}};
    const unsigned branches[] = {0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x36};
    auto dest = [&] {
        unsigned r;
        do
            r = pick(32);
        while (r == 27);
        return r;
    };
    for (int i = 0; i < 600; ++i) {
        switch (pick(8)) {
        case 0:
        case 1:
        case 2:
            p.push_back(
                IType(iops[pick(std::size(iops))], pick(32), dest(), static_cast<std::uint32_t>(rng())));
            break;
        case 3:
        case 4:
        case 5: {
            const unsigned opx = ropx[pick(std::size(ropx))];
            const bool divide = opx == 0x24 || opx == 0x25;
            const unsigned rb = divide ? 1 + pick(26) : pick(32);
            if (divide) {
                // QEMU ends the program at a division error: keep the divisor in 1..0x7FFFFFFF.
                p.push_back(RType(0x1A, rb, 0, rb, 1));
                p.push_back(IType(0x14, rb, rb, 1));
            }
            p.push_back(RType(opx, pick(32), rb, dest(), pick(32)));
            break;
        }
        case 6: {
            const auto [op, size] = memops[pick(std::size(memops))];
            const std::uint32_t off = 0x10000 - size * (1 + pick(256 / size));
            const bool store =
                op == 0x05 || op == 0x0D || op == 0x15 || op == 0x25 || op == 0x2D || op == 0x35;
            p.push_back(IType(op, 27, store ? pick(32) : dest(), off));
            break;
        }
        default:
            p.push_back(IType(branches[pick(std::size(branches))], pick(32), pick(32), pick(2) * 4));
        }
    }
    p.push_back(RType(0x31, 0, 0, 0)); // a branch at the end skips into this
    Compare("random words", p);
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// --- the MMU against the system emulator with an MMU -----------------------------------------

constexpr std::uint32_t kTlbX = 2, kTlbW = 4, kTlbR = 8;
constexpr std::uint32_t kMiscWe = 1u << 18, kMiscRd = 1u << 19;
constexpr std::uint32_t Way(std::uint32_t way) {
    return way << 20;
}
constexpr std::uint32_t Pid(std::uint32_t pid) {
    return pid << 4;
}
void Wrctl(std::vector<std::uint32_t> &p, unsigned ctl, std::uint32_t value) {
    Li(p, 2, value);
    p.push_back(RType(0x2E, 2, 0, 0, ctl));
}
void Rdctl(std::vector<std::uint32_t> &p, unsigned r, unsigned ctl) {
    p.push_back(RType(0x26, 0, 0, r, ctl));
}
// A TLB entry written as a miss handler writes it. QEMU takes tlbmisc bits 0-3 from the write,
// the simulator keeps them: causeBits repeats what they hold.
void Map(std::vector<std::uint32_t> &p, std::uint32_t vpn, std::uint32_t way, std::uint32_t pid,
         std::uint32_t flags, std::uint32_t pfn, std::uint32_t causeBits = 0) {
    Wrctl(p, 8, vpn << 2);
    Wrctl(p, 10, causeBits | kMiscWe | Way(way) | Pid(pid));
    Wrctl(p, 9, flags << 20 | pfn);
}

TEST_F(IssQemuTest, TlbMaintenanceThroughControlRegisters) {
    std::vector<std::uint32_t> p;
    // Two writes from way 14: WAY wraps to 0, tlbacc drops bits 25-31.
    Map(p, 0x400, 14, 5, kTlbX | kTlbR, 0x08001);
    Wrctl(p, 9, 0xFE000000 | (kTlbR | kTlbW) << 20 | 0x08002);
    Rdctl(p, 5, 10);
    Rdctl(p, 6, 9);
    Rdctl(p, 7, 8);
    // pteaddr keeps bits 2-31.
    Wrctl(p, 8, 0xFFFFFFFF);
    Rdctl(p, 8, 8);
    // RD reads way 14 of the line that pteaddr's VPN selects.
    Wrctl(p, 8, 0xABC00000 | 0x410 << 2);
    Wrctl(p, 10, kMiscRd | Way(14) | Pid(0x33));
    Rdctl(p, 9, 8);
    Rdctl(p, 10, 9);
    Rdctl(p, 11, 10);
    // PID, WE and WAY.
    Wrctl(p, 10, kMiscWe | Way(0xF) | Pid(0xFF));
    Rdctl(p, 12, 10);
    Wrctl(p, 10, 0);
    Rdctl(p, 13, 10);
    Compare("TLB maintenance", p, false, MMU_SYSTEM);
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// Kernel code maps a page of user code and enters user mode; the user code runs into a
// supervisor-only data address, a fast TLB miss that the handler fills, permission violations on
// write and on execute, a supervisor-only fetch, a fetch miss, and a double miss inside the
// miss handler, then jumps to the kernel's exit, which resumes there in kernel mode.
TEST_F(IssQemuTest, UserModeFaultsAndTlbMisses) {
    std::vector<std::uint32_t> u;
    auto here = [&](std::size_t extra = 0) {
        return kUserPage + 4 * static_cast<std::uint32_t>(u.size() + extra);
    };
    u.push_back(IType(0x17, 6, 7, 0));      // ldw r7, 0(r6): 0x80001000, cause 11
    u.push_back(IType(0x17, 8, 9, 0));      // ldw r9, 0(r8): a miss, filled read-only
    u.push_back(IType(0x15, 8, 9, 0xFFF0)); // stw r9, -16(r8): cause 15 at the page's start
    // A jump into the read-only page: cause 13, resumed at r15.
    Li(u, 15, here(5));
    Li(u, 10, 0x00500000);
    u.push_back(RType(0x0D, 10, 0, 0));
    // A jump into the kernel region: cause 9.
    Li(u, 15, here(5));
    Li(u, 10, 0x80001000);
    u.push_back(RType(0x0D, 10, 0, 0));
    // A jump to an unmapped alias of this page: a fetch miss filled with this frame.
    Li(u, 16, (kTlbX | kTlbR) << 20 | 0x08001);
    const std::uint32_t alias = 0x00600000 + (here(3) - kUserPage);
    Li(u, 10, alias);
    u.push_back(RType(0x0D, 10, 0, 0));
    // A miss whose handler misses again: the general handler returns past the load.
    Li(u, 17, 0x00700000);
    Li(u, 12, 0x00800000);
    u.push_back(IType(0x17, 12, 11, 0));
    // Back to the kernel at the exit.
    std::vector<std::uint32_t> p;
    Li(p, 17, kKernelRam);
    Li(p, 16, kTlbR << 20 | 0x08002);
    Li(p, 6, 0x80001000);
    Li(p, 8, 0x00500010);
    Li(p, 9, 0x1234);
    Li(p, 14, ISS_STATUS_U);
    Map(p, kUserPage >> 12, 0, 5, kTlbX | kTlbR, (kMmuRam + kUserOffset) >> 12);
    Li(p, 29, kUserPage);
    Wrctl(p, 1, ISS_STATUS_U);
    p.push_back(RType(0x01, 29, 0, 0)); // eret
    const std::uint32_t end = kKernelRam + 4 * static_cast<std::uint32_t>(kMmuPrefix + p.size());
    Li(u, 15, end);
    u.push_back(RType(0x31, 0, 0, 14)); // r14 = 0: the kernel
    u.push_back(RType(0x0D, 15, 0, 0)); // jmp r15: cause 9, resumed at the exit
    Compare("user-mode faults and TLB misses", p, false, MMU_SYSTEM, u);
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// With an MMU, misaligned data addresses raise cause 6 and misaligned jump targets cause 7, in
// kernel and in user mode; the general handler returns past the instruction.
TEST_F(IssQemuTest, MisalignedAccessesAndTargetsWithMmu) {
    std::vector<std::uint32_t> u;
    u.push_back(IType(0x0B, 8, 7, 1)); // ldhu r7, 1(r8)
    u.push_back(IType(0x15, 8, 7, 6)); // stw r7, 6(r8)
    Li(u, 10, kUserPage + 0x101);
    u.push_back(RType(0x1D, 10, 0, 31)); // callr r10
    std::vector<std::uint32_t> p;
    Li(p, 17, kKernelRam);
    Li(p, 6, kKernelRam + 0x400);
    p.push_back(IType(0x17, 6, 7, 2)); // ldw r7, 2(r6)
    p.push_back(IType(0x0F, 6, 7, 3)); // ldh r7, 3(r6)
    p.push_back(IType(0x2D, 6, 7, 1)); // sthio r7, 1(r6)
    p.push_back(IType(0x15, 6, 7, 7)); // stw r7, 7(r6)
    Li(p, 10, kKernelRam + 0x402);
    p.push_back(RType(0x0D, 10, 0, 0)); // jmp r10
    Li(p, 31, kKernelRam + 0x403);
    p.push_back(RType(0x05, 31, 0, 0)); // ret
    // User mode: a read-write page of user code.
    Li(p, 14, ISS_STATUS_U);
    Li(p, 8, kUserPage + 0x800);
    Map(p, kUserPage >> 12, 0, 0, kTlbX | kTlbR | kTlbW, (kMmuRam + kUserOffset) >> 12, 0x4); // BAD
    Li(p, 29, kUserPage);
    Wrctl(p, 1, ISS_STATUS_U);
    p.push_back(RType(0x01, 29, 0, 0)); // eret
    const std::uint32_t end = kKernelRam + 4 * static_cast<std::uint32_t>(kMmuPrefix + p.size());
    Li(u, 15, end);
    u.push_back(RType(0x31, 0, 0, 14));
    u.push_back(RType(0x0D, 15, 0, 0)); // jmp r15: cause 9, resumed at the exit
    Compare("misaligned accesses and targets", p, false, MMU_SYSTEM, u);
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// Where the simulator's MMU and that of QEMU's machine part on purpose, and what each shows after
// the row's last instruction. Every row starts in kernel mode with r17 at kernel RAM, so that the
// fast TLB-miss handler's probe load hits, and resumes at the exit after a general exception.
TEST_F(IssQemuTest, MmuDeliberateDifferences) {
    struct Row {
        const char *what;
        std::vector<std::uint32_t> setup;
        std::uint32_t last;
        int word; // the register word the two show differently
        std::uint32_t mask, qemu, simulator;
    };
    auto prelude = [&](std::vector<std::uint32_t> &p) {
        Li(p, 17, kKernelRam);
        Li(p, 3, 0xFFFFFFFF);
    };
    // A setup that refers to the exit: built once to learn its length (the last instruction follows
    // it), then with the exit's address, the exit's alias at 0x00500000 and the exit's frame.
    using ExitSetup =
        void (*)(std::vector<std::uint32_t> & p, std::uint32_t end, std::uint32_t alias, std::uint32_t frame);
    auto withExit = [&](ExitSetup build, std::uint32_t *alias) {
        std::vector<std::uint32_t> p;
        prelude(p);
        const std::size_t start = p.size();
        build(p, 0, 0, 0);
        const std::uint32_t end = kKernelRam + 4 * static_cast<std::uint32_t>(kMmuPrefix + p.size() + 1);
        *alias = 0x00500000 | (end & 0xFFF);
        p.resize(start);
        build(p, end, *alias, (kMmuRam + (end - kKernelRam)) >> 12);
        return p;
    };
    std::vector<Row> rows;
    {
        std::vector<std::uint32_t> p;
        prelude(p);
        rows.push_back(
            {"wrctl pteaddr: QEMU keeps bits 0-1 and shows the VPN the hardware latched; the written "
             "VPN here",
             p, RType(0x2E, 3, 0, 0, 8), ISS_PTEADDR, ~0u, 0xFFC00003, 0xFFFFFFFC});
        rows.push_back({"wrctl tlbacc: QEMU shows what tlbmisc.RD read; the written bits 0-24 here", p,
                        RType(0x2E, 3, 0, 0, 9), ISS_TLBACC, ~0u, 0, 0x01FFFFFF});
        Li(p, 3, ~kMiscRd);
        rows.push_back(
            {"wrctl tlbmisc: QEMU keeps every bit; here bits 0-3 stay and only PID, WE, RD and WAY "
             "are written",
             p, RType(0x2E, 3, 0, 0, 10), ISS_TLBMISC, ~0u, ~kMiscRd, 0x00F40FF0});
    }
    {
        std::vector<std::uint32_t> p;
        prelude(p);
        Li(p, 3, kMiscRd);
        rows.push_back({"tlbmisc.RD: stays set there, cleared here", p, RType(0x2E, 3, 0, 0, 10), ISS_TLBMISC,
                        kMiscRd, kMiscRd, 0});
    }
    {
        // A load miss filled by the handler leaves tlbmisc.D set.
        std::vector<std::uint32_t> p;
        prelude(p);
        Li(p, 16, kTlbR << 20 | kMmuRam >> 12);
        Li(p, 8, 0x00500000);
        p.push_back(IType(0x17, 8, 9, 0));
        rows.push_back({"trap: QEMU clears tlbmisc.D; left alone here", p, RType(0x2D, 0, 0, 29, 0),
                        ISS_TLBMISC, 1, 0, 1});
    }
    {
        // The handler fills the miss with the exit's frame; QEMU then runs the exit through the alias.
        std::uint32_t alias;
        const auto p = withExit(
            [](std::vector<std::uint32_t> &p, std::uint32_t, std::uint32_t alias, std::uint32_t frame) {
                Li(p, 16, (kTlbX | kTlbR) << 20 | frame);
                Li(p, 10, alias);
            },
            &alias);
        rows.push_back({"fetch miss: QEMU writes badaddr; only data accesses do here", p,
                        RType(0x0D, 10, 0, 0), ISS_BADADDR, ~0u, alias, 0});
    }
    {
        // A page without X; the general handler resumes at r15, the exit.
        std::uint32_t alias;
        const auto p = withExit(
            [](std::vector<std::uint32_t> &p, std::uint32_t end, std::uint32_t alias, std::uint32_t frame) {
                Map(p, alias >> 12, 0, 0, kTlbR, frame);
                Li(p, 15, end);
                Li(p, 10, alias);
                p.push_back(RType(0x31, 0, 0, 14)); // r14 = 0: resume in kernel mode
            },
            &alias);
        rows.push_back({"execute violation: QEMU writes badaddr; left alone here", p, RType(0x0D, 10, 0, 0),
                        ISS_BADADDR, ~0u, alias, 0});
    }
    {
        // A miss while status.EH is set; the general handler resumes at r15, the exit.
        std::uint32_t alias;
        const auto p = withExit(
            [](std::vector<std::uint32_t> &p, std::uint32_t end, std::uint32_t, std::uint32_t) {
                Li(p, 15, end);
                p.push_back(RType(0x31, 0, 0, 14));
                Li(p, 8, 0x00500000);
                Wrctl(p, 0, ISS_STATUS_EH);
            },
            &alias);
        rows.push_back({"double miss: QEMU latches pteaddr's VPN; left alone here", p, IType(0x17, 8, 9, 0),
                        ISS_PTEADDR, ~0u, 0x500u << 2, 0});
    }
    {
        // The same page twice in one line: QEMU takes one of them.
        std::vector<std::uint32_t> p;
        prelude(p);
        Map(p, 0x500, 0, 0, kTlbR, kMmuRam >> 12);
        Map(p, 0x500, 1, 0, kTlbR, kMmuRam >> 12);
        Li(p, 8, 0x00500000);
        const std::uint32_t next = kKernelRam + 4 * static_cast<std::uint32_t>(kMmuPrefix + p.size() + 1);
        rows.push_back({"two entries for one page: loaded there, a TLB miss here", p, IType(0x17, 8, 9, 0),
                        ISS_PC, ~0u, next, kFastTlbMissAddress});
    }
    for (const Row &row : rows) {
        std::vector<std::uint32_t> body = row.setup;
        body.push_back(row.last);
        const Outcome o = Compare(row.what, body, true, MMU_SYSTEM);
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        ASSERT_TRUE(o.reachedLast) << row.what;
        ASSERT_TRUE(o.qemuRanLast) << row.what;
        EXPECT_EQ(o.Qemu(row.word) & row.mask, row.qemu) << row.what << ": QEMU";
        EXPECT_EQ(o.after.Value(row.word) & row.mask, row.simulator) << row.what << ": simulator";
    }
}

// ---- the disassembler against QEMU's ----

// An operand made comparable: QEMU's register aliases and control register names become rN and
// ctlN, numbers become values whatever their radix.
struct DisOperandText {
    std::string reg; // "" when the operand is a number
    std::int64_t value = 0;
    bool memory = false;
};

std::vector<DisOperandText> Operands(const std::string &text) {
    static const std::map<std::string, std::string> aliases = {
        {"zero", "r0"},       {"at", "r1"},          {"et", "r24"},       {"bt", "r25"},
        {"gp", "r26"},        {"sp", "r27"},         {"fp", "r28"},       {"ea", "r29"},
        {"ba", "r30"},        {"sstatus", "r30"},    {"ra", "r31"},       {"status", "ctl0"},
        {"estatus", "ctl1"},  {"bstatus", "ctl2"},   {"ienable", "ctl3"}, {"ipending", "ctl4"},
        {"cpuid", "ctl5"},    {"exception", "ctl7"}, {"pteaddr", "ctl8"}, {"tlbacc", "ctl9"},
        {"tlbmisc", "ctl10"}, {"badaddr", "ctl12"},  {"config", "ctl13"}, {"mpubase", "ctl14"},
        {"mpuacc", "ctl15"}};
    std::vector<DisOperandText> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        DisOperandText op;
        std::string t = part;
        if (const std::size_t open = t.find('('); open != std::string::npos) {
            op.memory = true;
            op.reg = t.substr(open + 1, t.find(')') - open - 1);
            t = t.substr(0, open);
        }
        const auto alias = aliases.find(op.memory ? op.reg : t);
        if (alias != aliases.end())
            (op.memory ? op.reg : t) = alias->second;
        if (!op.memory && (t[0] == 'r' || t.rfind("ctl", 0) == 0) && t.size() > 1 && std::isdigit(t.back())) {
            op.reg = t;
        } else {
            const bool negative = t[0] == '-';
            op.value = static_cast<std::int64_t>(std::stoull(t.substr(negative), nullptr, 0));
            if (negative)
                op.value = -op.value;
        }
        out.push_back(op);
    }
    return out;
}

// QEMU's text of each instruction it translated, by address.
std::map<std::uint32_t, std::string> InAsm(const std::string &log) {
    std::map<std::uint32_t, std::string> texts;
    std::stringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("0x", 0) != 0 || line.find(":  ") == std::string::npos)
            continue;
        texts[static_cast<std::uint32_t>(std::stoul(line.substr(0, line.find(':')), nullptr, 16))] =
            line.substr(line.find(":  ") + 3);
    }
    return texts;
}

TEST_F(IssQemuTest, DisassemblyAgreesWithQemus) {
    const std::uint32_t start = kRam + 4 * kSystemPrefix;
    std::vector<std::uint32_t> body;
    const auto at = [&] { return start + 4 * static_cast<std::uint32_t>(body.size()); };
    // A base register into RAM and a divisor that is not 0.
    body.push_back(IType(0x34, 0, 16, kRam >> 16));
    body.push_back(IType(0x04, 0, 4, 1));
    for (unsigned opx : {0x31u, 0x0Eu, 0x20u, 0x08u, 0x28u, 0x10u, 0x30u, 0x18u, 0x25u, 0x24u, 0x27u, 0x1Fu,
                         0x17u, 0x07u, 0x06u, 0x16u, 0x03u, 0x0Bu, 0x13u, 0x3Bu, 0x1Bu, 0x39u, 0x1Eu})
        body.push_back(RType(opx, 3, 4, 2));
    for (unsigned op :
         {0x04u, 0x2Cu, 0x0Cu, 0x20u, 0x08u, 0x28u, 0x10u, 0x30u, 0x18u, 0x24u, 0x34u, 0x14u, 0x3Cu, 0x1Cu})
        for (std::uint32_t imm : {5u, 0xFFFFu, 0x8000u})
            body.push_back(IType(op, 3, 2, imm));
    for (unsigned op : {0x07u, 0x27u, 0x03u, 0x23u, 0x0Fu, 0x2Fu, 0x0Bu, 0x2Bu, 0x17u, 0x37u, 0x05u, 0x25u,
                        0x0Du, 0x2Du, 0x15u, 0x35u})
        body.push_back(IType(op, 16, 5, 0x400));
    for (unsigned op : {0x3Bu, 0x1Bu, 0x33u, 0x13u})
        body.push_back(IType(op, 16, 0, 0xFFFC));
    for (unsigned opx : {0x02u, 0x12u, 0x3Au, 0x1Au})
        body.push_back(RType(opx, 3, 0, 2, 7));
    body.push_back(RType(0x31, 3, 0, 2));      // mov
    body.push_back(0x0001883A);                // nop
    body.push_back(IType(0x04, 0, 2, 0xFFF0)); // movi
    body.push_back(IType(0x14, 0, 2, 0xFFF0)); // movui
    body.push_back(IType(0x34, 0, 2, 0x1234)); // movhi
    body.push_back(RType(0x0C, 3, 0, 0));      // flushi
    body.push_back(RType(0x29, 3, 0, 0));      // initi
    body.push_back(RType(0x04, 0, 0, 0));      // flushp
    body.push_back(RType(0x36, 0, 0, 0));      // sync
    body.push_back(RType(0x26, 0, 0, 2, 5));   // rdctl
    body.push_back(RType(0x2E, 0, 0, 0, 3));   // wrctl ienable
    body.push_back(RType(0x1C, 0, 0, 2));      // nextpc
    // Control flow that goes on with the next instruction either way.
    for (unsigned op : {0x26u, 0x0Eu, 0x2Eu, 0x16u, 0x36u, 0x1Eu})
        body.push_back(IType(op, 2, 3, 0));
    body.push_back(IType(0x06, 0, 0, 0));        // br (QEMU takes one with A or B set for undefined)
    body.push_back(JType(0x00, at() + 4));       // call
    body.push_back(JType(0x01, at() + 4));       // jmpi
    for (unsigned opx : {0x0Du, 0x1Du, 0x05u}) { // jmp, callr, ret through a register set to the next
        const unsigned reg = opx == 0x05 ? 31 : 8;
        body.push_back(RType(0x1C, 0, 0, reg));
        body.push_back(IType(0x04, reg, reg, 8));
        body.push_back(RType(opx, opx == 0x05 ? 31 : 8, 0, opx == 0x1D ? 31 : 0));
    }
    body.push_back(0x003B683A); // trap, through the handler back to the next instruction
    const std::size_t compared = body.size();
    for (std::uint32_t w : SemihostingExit())
        body.push_back(w);

    std::vector<std::uint32_t> image = SystemPrefix();
    image.insert(image.end(), body.begin(), body.end());
    logItems = "in_asm,cpu,nochain";
    std::vector<CpuState> states;
    int signal = 0;
    std::string why;
    if (!RunQemu({{kRam, image}}, SYSTEM, &states, &signal, &why))
        GTEST_SKIP() << why;
    const auto compare = [](std::uint32_t word, std::uint32_t address, const std::string &q) {
        std::uint8_t bytes[4] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                                 std::uint8_t(word >> 24)};
        char first[256], second[256];
        DisDecodeRecord record;
        DIS_DisassembleLine(ParAddress{address, 0, 0}, bytes, 0, first, sizeof first, second, sizeof second,
                            &record);
        const std::string ours = first;
        SCOPED_TRACE(ours + " | " + q);
        const std::string ourMnemonic = ours.substr(0, ours.find(' '));
        // QEMU writes an undefined word as the word alone.
        if (record.flags & DIS_FLOW_UNDEFINED) {
            EXPECT_EQ(q.rfind("0x", 0), 0u);
            return;
        }
        const std::string qMnemonic = q.substr(0, q.find('\t'));
        EXPECT_EQ(ourMnemonic, qMnemonic);
        const std::size_t ourOps = ours.find_first_not_of(' ', ourMnemonic.size());
        const std::vector<DisOperandText> a =
            ourOps == std::string::npos ? std::vector<DisOperandText>{} : Operands(ours.substr(ourOps));
        std::vector<DisOperandText> b = q.find('\t') == std::string::npos
                                            ? std::vector<DisOperandText>{}
                                            : Operands(q.substr(q.find('\t') + 1));
        // Deliberate difference: QEMU shows the IMM5 of trap and break when it is 0, this
        // disassembler leaves it out.
        if ((ourMnemonic == "trap" || ourMnemonic == "break") && a.empty() && b.size() == 1 &&
            b[0].value == 0)
            b.clear();
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].reg, b[k].reg);
            EXPECT_EQ(a[k].memory, b[k].memory);
            // Deliberate differences: immediates go through the signed formatter here and come
            // unsigned from QEMU (compared modulo 2^16), and custom's N is signed here (modulo 2^8).
            const std::int64_t modulus = ourMnemonic == "custom" && k == 0 ? 0x100 : 0x10000;
            EXPECT_EQ(((a[k].value - b[k].value) % modulus + modulus) % modulus, 0);
        }
    };
    const std::map<std::uint32_t, std::string> qemu = InAsm(lastLog);
    for (std::size_t i = 0; i < compared; ++i) {
        const std::uint32_t address = start + 4 * static_cast<std::uint32_t>(i);
        const auto theirs = qemu.find(address);
        ASSERT_NE(theirs, qemu.end()) << "QEMU did not translate " << Hex(address);
        compare(body[i], address, theirs->second);
    }
    // Words that end QEMU's system emulator: each alone in the user-mode one, which shows it and
    // stops with a signal.
    for (std::uint32_t word :
         {CustomWord(5, 3, 4, 2, true) | 3u << 15, CustomWord(253, 3, 4, 2, true) | 3u << 15,
          IType(0x38, 3, 2, 4), IType(0x02, 1, 2, 3), RType(0x00, 1, 2, 3)}) {
        if (!RunQemu({{kLoadBase, {word}}}, USER, &states, &signal, &why))
            GTEST_SKIP() << why;
        const std::map<std::uint32_t, std::string> texts = InAsm(lastLog);
        ASSERT_EQ(texts.count(kEntry), 1u) << lastLog;
        compare(word, kEntry, texts.at(kEntry));
    }
}

} // namespace
