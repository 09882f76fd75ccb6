// A library that is no simulator model: it lacks the entry export.
extern "C" __attribute__((visibility("default"))) int SIMUL_Something() {
    return 1;
}
