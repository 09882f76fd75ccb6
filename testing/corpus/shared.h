/* Shared by the C programs of the loader corpus: an inline function from a header puts rows of a
   second file into each unit's line program. */
typedef unsigned int u32;

struct point {
    int x, y;
    unsigned flags : 3;
    unsigned mode : 5;
    signed delta : 4;
};

union word {
    u32 value;
    unsigned char bytes[4];
};

enum state { STATE_IDLE, STATE_RUN = 5, STATE_HALT = -1 };

static inline int clamp(int v, int low, int high) {
    if (v < low)
        return low;
    if (v > high)
        return high;
    return v;
}

extern int table[16];
extern struct point origin;
int compute(struct point *p);
int util_sum(const int *values, int count);
