#include "shared.h"

int table[16];
struct point origin = {1, 2, 3, 4, -2};
static int counter;
int matrix[3][4];
union word last_word;
enum state current_state = STATE_RUN;
int (*operation)(const int *, int) = util_sum;

static int helper(int v) {
    int local = v * 3 + counter;
    return clamp(local, -100, 100);
}

int compute(struct point *p) {
    int s = 0;
    for (int i = 0; i < 16; i++) {
        int t = table[i] + helper(p->x);
        s += t;
    }
    return s + p->y + matrix[1][2];
}

int main(void) {
    struct point p = {1, 2, 3, 4, -2};
    counter = compute(&p);
    last_word.value = (u32)counter;
    return operation(table, 16) + counter + current_state;
}
