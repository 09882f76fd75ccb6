#include "testing/corpus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/paths.h"

namespace {

struct Corpus {
    std::once_flag once;
    std::vector<TstCorpusProgram> programs;
    std::string why;
    std::filesystem::path dir;
};

Corpus &TheCorpus() {
    static Corpus corpus;
    return corpus;
}

void RemoveCorpusDir() {
    std::error_code ignored;
    if (!TheCorpus().dir.empty())
        std::filesystem::remove_all(TheCorpus().dir, ignored);
}

std::string Quote(const std::filesystem::path &path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Build(Corpus &corpus) {
    // Every test program that uses the corpus would build it again: keep one copy per source state in
    // the build tree, made in a private folder beside it and renamed into place so that parallel tests
    // never see half of it.
    const std::filesystem::path cacheRoot = TST_QvxBinary().parent_path() / "corpus";
    std::error_code error;
    std::filesystem::create_directories(cacheRoot, error);
    std::string pattern = (cacheRoot / "building-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        corpus.why = "cannot create a folder for the corpus in " + cacheRoot.string();
        return;
    }
    corpus.dir = pattern;
    std::atexit(RemoveCorpusDir);
    const std::filesystem::path sources = TST_SourceDir() / "testing" / "corpus";
    for (const char *tool : {"clang", "ld.lld"}) {
        int status = 0;
        TST_RunTool(std::string("command -v ") + tool, &status);
        if (status != 0) {
            corpus.why = std::string(tool) + " is not installed: the corpus programs cannot be built";
            return;
        }
    }
    struct Target {
        const char *triple;
        const char *tag;
        bool bigEndian;
    };
    const Target targets[] = {{"i386-unknown-linux-gnu", "le", false},
                              {"powerpc-unknown-linux-gnu", "be", true}};
    std::vector<std::pair<std::string, std::string>> commands;
    for (int cplusplus = 0; cplusplus < 2; ++cplusplus)
        for (const Target &target : targets)
            for (int version : {4, 5})
                for (int optimized = 0; optimized < 2; ++optimized) {
                    TstCorpusProgram program;
                    program.cplusplus = cplusplus;
                    program.bigEndian = target.bigEndian;
                    program.dwarfVersion = version;
                    program.optimized = optimized;
                    program.name = std::string(cplusplus ? "cpp" : "c") + "-" + target.tag + "-dwarf" +
                                   std::to_string(version) + (optimized ? "-O2" : "-O0");
                    program.path = corpus.dir / (program.name + ".elf");
                    std::string command = std::string(cplusplus ? "clang++" : "clang") +
                                          " --target=" + target.triple + " -g -gdwarf-" +
                                          std::to_string(version) + (optimized ? " -O2" : " -O0") +
                                          " -static -ffreestanding -nostdlib -fuse-ld=lld -Wl,-e,main";
                    if (cplusplus)
                        command += " -fno-exceptions -fno-rtti " + Quote(sources / "shapes.cpp");
                    else
                        command += " " + Quote(sources / "main.c") + " " + Quote(sources / "util.c");
                    command += " -o " + Quote(program.path) + " 2>&1";
                    commands.emplace_back(command, program.name);
                    corpus.programs.push_back(program);
                }
    std::string key;
    for (const auto &entry : commands) {
        std::string command = entry.first;
        for (std::size_t at; (at = command.find(corpus.dir.string())) != std::string::npos;)
            command.erase(at, corpus.dir.string().size());
        key += command;
    }
    for (const char *file : {"main.c", "util.c", "shared.h", "shapes.cpp"})
        key += ReadFile(sources / file);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(key));
    const std::filesystem::path cached = cacheRoot / hex;
    auto useCache = [&] {
        for (TstCorpusProgram &program : corpus.programs)
            program.path = cached / program.path.filename();
    };
    if (std::filesystem::exists(cached / (corpus.programs.back().name + ".elf"), error)) {
        useCache();
        return;
    }
    // The compiler runs take most of a second each: build the programs side by side.
    std::vector<std::future<std::pair<int, std::string>>> runs;
    for (const auto &entry : commands)
        runs.push_back(std::async(std::launch::async, [command = entry.first] {
            int status = 0;
            std::string output = TST_RunTool(command, &status);
            return std::make_pair(status, output);
        }));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto [status, output] = runs[i].get();
        if (status != 0 && corpus.why.empty())
            corpus.why = "the compiler cannot build corpus program " + commands[i].second + ": " + output;
    }
    if (!corpus.why.empty()) {
        corpus.programs.clear();
        return;
    }
    std::filesystem::rename(corpus.dir, cached, error);
    if (std::filesystem::exists(cached / (corpus.programs.back().name + ".elf"), error))
        useCache();
}

} // namespace

const std::vector<TstCorpusProgram> &TST_Corpus(std::string *whyMissing) {
    Corpus &corpus = TheCorpus();
    std::call_once(corpus.once, [&] { Build(corpus); });
    if (whyMissing)
        *whyMissing = corpus.why;
    return corpus.programs;
}

std::vector<TstCorpusProgram> TST_CorpusSelect(int cplusplus, int bigEndian, int dwarfVersion,
                                               int optimized) {
    std::vector<TstCorpusProgram> out;
    for (const TstCorpusProgram &program : TST_Corpus())
        if ((cplusplus < 0 || program.cplusplus == (cplusplus != 0)) &&
            (bigEndian < 0 || program.bigEndian == (bigEndian != 0)) &&
            (dwarfVersion < 0 || program.dwarfVersion == dwarfVersion) &&
            (optimized < 0 || program.optimized == (optimized != 0)))
            out.push_back(program);
    return out;
}

std::string TST_RunTool(const std::string &command, int *status) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int rc = pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}
