// What the simulator tests share: instruction encoders and a context over a sparse byte memory
// that records the accesses the handlers make.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "cpu/iss.h"
#include "cpu/mmu.h"

namespace isstest {

inline std::uint32_t IType(unsigned op, unsigned a, unsigned b, std::uint32_t imm) {
    return ((a & 31) << 27) | ((b & 31) << 22) | ((imm & 0xFFFF) << 6) | (op & 0x3F);
}
inline std::uint32_t RType(unsigned opx, unsigned a, unsigned b, unsigned c, unsigned imm5 = 0) {
    return ((a & 31) << 27) | ((b & 31) << 22) | ((c & 31) << 17) | ((opx & 0x3F) << 11) |
           ((imm5 & 31) << 6) | 0x3A;
}
inline std::uint32_t JType(unsigned op, std::uint32_t target) {
    return ((target >> 2) << 6) | (op & 0x3F);
}
// A custom instruction: N, registers and the readra/readrb/writerc bits.
inline std::uint32_t CustomWord(unsigned n, unsigned a, unsigned b, unsigned c, bool writerc) {
    return ((a & 31) << 27) | ((b & 31) << 22) | ((c & 31) << 17) | (writerc ? 1u << 14 : 0) |
           ((n & 0xFF) << 6) | 0x32;
}

struct Access {
    std::uint32_t address, access, value;
    bool write;
};

// A context whose data accessors reach a little-endian byte map (never-written bytes read 0).
struct Bench {
    std::unique_ptr<IssContext> ctx;
    std::map<std::uint32_t, std::uint8_t> mem;
    std::vector<Access> log;
    std::uint32_t readStatus = ISS_KNOWN;
    // Pass every address through the context's TranslateAddress first, as the simulator's model
    // does with its cache model on; a failed translation has entered an MMU exception.
    bool translate = false;

    Bench() {
        ISS_AllocContext(ctx);
        ISS_InitContext(ctx.get(), nullptr);
        ctx->owner[0] = reinterpret_cast<std::uintptr_t>(this);
        ctx->cb.ReadData = Read;
        ctx->cb.WriteData = Write;
        ctx->cb.FetchInstruction = Fetch;
        for (int i = 0; i < ISS_MARKED_WORDS; ++i)
            ctx->Status(i) = ISS_KNOWN;
    }
    static Bench &Of(IssContext *c) { return *reinterpret_cast<Bench *>(c->owner[0]); }
    static bool Translate(IssContext *c, std::uint32_t access, std::uint32_t *address) {
        int result = 0;
        return !Of(c).translate || c->cb.TranslateAddress(c, access, 0, *address, &result, address) == 0;
    }
    static std::int64_t Fetch(IssContext *c, std::uint32_t address, std::uint32_t access) {
        if (!Translate(c, access, &address))
            return ISS_FETCH_EXCEPTION_ENTERED;
        return Of(c).Word(address);
    }
    static int Read(IssContext *c, std::uint32_t address, std::uint32_t access, std::uint32_t *value,
                    std::uint32_t, std::uint32_t *status) {
        Bench &b = Of(c);
        if (!Translate(c, access, &address))
            return -2;
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < (access & ISS_ACCESS_SIZE); ++i)
            v |= std::uint32_t{b.Byte(address + i)} << (8 * i);
        *value = v;
        *status = b.readStatus;
        b.log.push_back({address, access, v, false});
        return 0;
    }
    static int Write(IssContext *c, std::uint32_t address, std::uint32_t access, std::uint32_t value,
                     std::uint32_t, std::uint32_t) {
        Bench &b = Of(c);
        if (!Translate(c, access, &address))
            return -2;
        for (std::uint32_t i = 0; i < (access & ISS_ACCESS_SIZE); ++i)
            b.mem[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
        b.log.push_back({address, access, value, true});
        return 0;
    }
    std::uint8_t Byte(std::uint32_t a) const {
        auto it = mem.find(a);
        return it == mem.end() ? 0 : it->second;
    }
    void PutWord(std::uint32_t a, std::uint32_t w) {
        for (int i = 0; i < 4; ++i)
            mem[a + i] = static_cast<std::uint8_t>(w >> (8 * i));
    }
    std::uint32_t Word(std::uint32_t a) const {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t{Byte(a + i)} << (8 * i);
        return v;
    }
    std::uint32_t &R(int n) { return ctx->Value(n); }
    std::uint32_t &St(int n) { return ctx->Status(n); }
    // Executes one word at the current PC as a host-side caller does.
    int Exec(std::uint32_t word) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        const ParAddress at{ctx->Value(ISS_PC), 0, 0};
        return ISS_ExecuteInstruction(ctx.get(), &at, bytes);
    }
    // Configures the simulated MMU with its exception addresses and translates every access
    // through it, as the simulator does with its cache model on.
    void UseMmu(std::uint32_t config, std::uint32_t exceptionAddress, std::uint32_t fastTlbMissAddress) {
        IssCpuConfig &c = ISS_CpuConfig();
        c.mmuConfig = config;
        c.exceptionAddress = exceptionAddress;
        c.fastTlbMissAddress = fastTlbMissAddress;
        MMU_SetupTlb();
        ISS_Services().tlbWrite = MMU_TlbWrite;
        translate = true;
        ctx->cb.TranslateAddress = MMU_TranslateSim;
    }
    // Fetches and executes the instruction at PC as the simulator's run loop does: a fetch that
    // raised an exception has entered it; an unsupported instruction leaves the PC on itself.
    int Run() {
        const std::uint32_t pc = ctx->Value(ISS_PC);
        ctx->Value(ISS_PC) = pc + 4;
        const std::int64_t word = ctx->cb.FetchInstruction(ctx.get(), pc, ISS_ACCESS_FETCH | 4);
        if (word == ISS_FETCH_EXCEPTION_ENTERED)
            return ISS_DONE;
        const int r = word < 0 ? ISS_UNSUPPORTED : ISS_Dispatch(ctx.get(), static_cast<std::uint32_t>(word));
        if (r == ISS_UNSUPPORTED)
            ctx->Value(ISS_PC) = pc;
        return r;
    }
    // Enters the exception that fetching at PC raises; false (nothing changed) when the fetch works.
    bool TakeFetchFault() {
        const std::uint32_t pc = ctx->Value(ISS_PC);
        ctx->Value(ISS_PC) = pc + 4;
        if (ctx->cb.FetchInstruction(ctx.get(), pc, ISS_ACCESS_FETCH | 4) == ISS_FETCH_EXCEPTION_ENTERED)
            return true;
        ctx->Value(ISS_PC) = pc;
        return false;
    }
    // Executes one word as the run loop does, keeping the PC's status word.
    int Step(std::uint32_t word) {
        ctx->Value(ISS_PC) += 4;
        return ISS_Dispatch(ctx.get(), word);
    }
};

} // namespace isstest
