#include "shared.h"

static int counter;

static int helper(int v) {
    counter++;
    return clamp(v, 0, 1000);
}

int util_sum(const int *values, int count) {
    int sum = 0;
    for (int i = 0; i < count; i++)
        sum += helper(values[i]);
    return sum + origin.x;
}
