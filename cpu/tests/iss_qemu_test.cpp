// The instruction handlers against QEMU's Nios II user-mode emulator: the same program runs in
// both, and the general registers and the PC are compared after every instruction.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/tests/issbench.h"
#include "host/os/child.h"
#include "testing/fixture.h"

using namespace isstest;

namespace {

constexpr std::uint32_t kLoadBase = 0x10000;
constexpr std::uint32_t kEntry = kLoadBase + 52 + 32; // after the ELF and program headers
constexpr std::uint32_t kRam = 0x10000000;            // the system emulator's RAM
constexpr std::size_t kSystemPrefix = 16;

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
};

class IssQemuTest : public QvxTest {
protected:
    // Runs the program under QEMU; false with the reason set when QEMU cannot run it. A program
    // that QEMU ends with a signal has *signal set.
    bool RunQemu(const std::vector<std::uint32_t> &words, bool system, std::vector<CpuState> *states,
                 int *signal, std::string *why) {
        const char *name = system ? "qemu-system-nios2" : "qemu-nios2";
        const std::string qemu = OS_FindProgram(name);
        if (qemu.empty()) {
            *why = std::string(name) + " is not installed (Debian package " +
                   (system ? "qemu-system-misc" : "qemu-user") + ")";
            return false;
        }
        namespace fs = std::filesystem;
        const fs::path prog = TempDir() / "prog", log = TempDir() / "cpu.log", out = TempDir() / "out.txt";
        std::vector<std::string> argv = {qemu, "-singlestep", "-d", "cpu,nochain", "-D", log.string()};
        if (system) {
            std::string raw;
            for (std::uint32_t w : words)
                raw.append({char(w), char(w >> 8), char(w >> 16), char(w >> 24)});
            std::ofstream(prog, std::ios::binary) << raw;
            for (const char *a :
                 {"-M", "nios2-generic-nommu", "-nographic", "-monitor", "none", "-semihosting", "-device"})
                argv.push_back(a);
            argv.push_back("loader,file=" + prog.string() + ",addr=0x10000000");
            argv.push_back("-device");
            argv.push_back("loader,addr=0x10000000,cpu-num=0");
        } else {
            std::ofstream(prog, std::ios::binary) << Elf(words);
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
    // address, ending with a semihosting exit, and shows the control registers too.
    Outcome Compare(const std::string &name, const std::vector<std::uint32_t> &body, bool judgeLast = false,
                    bool system = false) {
        Outcome o;
        std::vector<std::uint32_t> words;
        std::uint32_t base = kEntry, start = kEntry;
        if (system) {
            base = kRam;
            start = kRam + 4 * kSystemPrefix;
            words = SystemPrefix();
        }
        words.insert(words.end(), body.begin(), body.end());
        const std::uint32_t end = start + 4 * static_cast<std::uint32_t>(body.size());
        for (std::uint32_t w : system ? SemihostingExit() : ExitCall())
            words.push_back(w);
        std::vector<CpuState> states;
        std::string why;
        if (!RunQemu(words, system, &states, &o.signal, &why)) {
            skipped = why;
            return o;
        }
        o.ran = true;
        Bench b;
        for (std::size_t i = 0; i < words.size(); ++i)
            b.PutWord(base + 4 * static_cast<std::uint32_t>(i), words[i]);
        const int values = system ? kSystemValues : 32;
        auto reg = [&](int i) { return i < 32 ? i : kDumpedControl[i - 32]; };
        for (int i = 0; i < values; ++i)
            b.R(reg(i)) = states[0].r[i] & CompareMask(reg(i));
        b.R(ISS_PC) = states[0].pc;
        b.R(ISS_EXCEPTION_ADDRESS) = kRam + 0x20;
        EXPECT_EQ(states[0].pc, base) << name;
        for (std::size_t i = 0; b.R(ISS_PC) != end; ++i) {
            const std::uint32_t pc = b.R(ISS_PC);
            const bool last = judgeLast && pc == end - 4;
            const bool qemuStopped = i + 1 >= states.size();
            if (qemuStopped && !last) {
                ADD_FAILURE() << name << ": QEMU ended with signal " << o.signal << " at " << Hex(pc);
                return o;
            }
            const int result = b.Exec(b.Word(pc));
            if (last) {
                o.reachedLast = true;
                o.qemuRanLast = !qemuStopped;
                o.result = result;
                o.pcBefore = pc;
                o.after = *b.ctx;
                return o;
            }
            const CpuState &want = states[i + 1];
            // rdctl of a status register carries QEMU's bit 23 into a general register.
            const std::uint32_t word = b.Word(pc);
            const int rdctlStatus =
                (word & 0x3F) == 0x3A && ((word >> 11) & 0x3F) == 0x26 && ((word >> 6) & 31) <= 2
                    ? static_cast<int>((word >> 17) & 31)
                    : -1;
            auto mask = [&](int r) { return r == rdctlStatus ? CompareMask(ISS_STATUS) : CompareMask(r); };
            std::string diff;
            if (b.R(ISS_PC) != want.pc)
                diff += " pc " + Hex(b.R(ISS_PC)) + " != " + Hex(want.pc);
            for (int i = 0; i < values; ++i)
                if ((b.R(reg(i)) & mask(reg(i))) != (want.r[i] & mask(reg(i))))
                    diff +=
                        " word " + std::to_string(reg(i)) + " " + Hex(b.R(reg(i))) + " != " + Hex(want.r[i]);
            if (result != 0)
                diff += " result " + std::to_string(result);
            if (rdctlStatus > 0)
                b.R(rdctlStatus) = want.r[rdctlStatus];
            if (!diff.empty()) {
                ADD_FAILURE() << name << ": instruction " << i << " at " << Hex(pc) << " word "
                              << Hex(b.Word(pc)) << " (simulator != QEMU):" << diff;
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
    // QEMU keeps bit 23 (RSIE) of the status registers for shadow register sets, which the
    // simulator does not have; a general register that rdctl read it into is compared without it
    // and then takes QEMU's value.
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
    Compare("exceptions and control registers", p, false, true);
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
        const Outcome o = Compare(row.what, body, true, true);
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

} // namespace
