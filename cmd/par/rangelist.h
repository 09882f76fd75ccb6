// Range lists and address-range lists: closed intervals stored as bound pairs (from, to), kept
// ascending by start with overlapping and adjacent intervals merged.
#pragma once

#include <cstdint>

#include "cmd/num/bigint.h"
#include "cmd/par/address.h"

// In place on the current ParResult (a Range, or an Addressrange). Callers sort first and merge
// second. An inconsistent address list raises PAR error 377 ("PAR_sort_AdrR.iN",
// "PAR_komp_AdrR.iN").
void PAR_SortRangeList();
void PAR_MergeRangeList();
void PAR_sort_AdrR();
void PAR_komp_AdrR();

// The same on bound pairs in work storage (count bounds, which may exceed the 16 of a result);
// the merges return the new number of bounds.
void PAR_SortBounds(NumBigInt *bounds, uint32_t count);
uint32_t PAR_MergeBounds(NumBigInt *bounds, uint32_t count);
void PAR_SortAddressBounds(ParAddressElement *bounds, uint32_t count);
uint32_t PAR_MergeAddressBounds(ParAddressElement *bounds, uint32_t count);

// Range bounds are unsigned wherever they came from: a typed 0xFFFFFFFFFFFFFFFF and the top made by
// a wrap are the same bound.
bool PAR_BoundsEqual(const NumBigInt &a, const NumBigInt &b);

// The largest value of the current width: 64 bits in narrow mode, else length bytes (at least 8).
void PAR_AllOnesBound(NumBigInt *out, uint32_t length);
// The gaps of a sorted, merged list over 0 .. the largest value of its width; returns the number
// of bounds written to out (room for count + 2).
uint32_t PAR_ComplementBounds(const NumBigInt *in, uint32_t count, NumBigInt *out);
// The overlaps of two sorted, merged lists; returns the number of bounds written to out (room for
// countA + countB).
uint32_t PAR_IntersectBounds(const NumBigInt *a, uint32_t countA, const NumBigInt *b, uint32_t countB,
                             NumBigInt *out);

// How the addresses of a list are ordered: chosen by the list's first element.
struct ParAddressKeyRule {
    bool valid = false;  // the type belongs to an address group
    bool wide = false;   // 64-bit keys (else 32-bit)
    bool linear = false; // segment x 16 + offset
};
ParAddressKeyRule PAR_AddressKeyRule(const ParAddressElement &first);
uint64_t PAR_AddressKey(const ParAddressKeyRule &rule, const ParAddressElement &e);
