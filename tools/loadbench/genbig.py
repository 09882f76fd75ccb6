#!/usr/bin/env python3
"""Writes a large C++ program for the load benchmark: one shared header of common types and UNITS
translation units, each with its own structs, a class hierarchy with virtual methods, class and
function templates instantiated with several arguments, inline functions, enums, file statics and
globals. The program only has to compile and link freestanding (no library, no exceptions, no RTTI,
no allocation, no guarded statics): it is never run, only read for its debug information.

Output: <out>/common.h, <out>/u0000.cpp ... and <out>/main.cpp. The same arguments always write the
same files, so a build keyed on them can be cached."""
import argparse
import os
import random

COMMON = """// Types every unit includes, as a real program's headers are included by many of its units.
#pragma once
namespace common {
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;
enum class Colour : u8 { Red, Green, Blue, Count };
enum Status { StatusOk = 0, StatusBusy = 1, StatusFailed = -1 };
struct Point { int x; int y; };
struct Rect { Point origin; Point extent; u32 flags : 5; u32 layer : 3; u32 spare : 24; };
union Word { u32 whole; u16 halves[2]; u8 bytes[4]; };
template <typename T, int N> struct Array {
    T items[N];
    int count;
    T &at(int i) { return items[i % N]; }
    int capacity() const { return N; }
};
class Shape {
public:
    virtual int area() const { return 0; }
    virtual int sides() const { return 0; }
    int id;
protected:
    Colour colour;
};
class Polygon : public Shape {
public:
    int sides() const override { return corners; }
    int corners;
};
template <typename T> inline T clamp(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int square(int v) { return v * v; }
} // namespace common
"""

SCALARS = ["int", "unsigned", "short", "char", "long", "float", "double", "common::u16", "common::u8"]


def unit_source(index, rnd, structs, classes):
    n = "u%04d" % index
    out = ['#include "common.h"', "", "namespace %s {" % n, ""]
    out.append("enum Mode%d { %s };" % (index, ", ".join("M%d_%d = %d" % (index, k, k * 3 - 2) for k in range(6))))
    out.append("enum class Kind%d : short { A, B, C, D };" % index)
    out.append("")
    # Plain structs, each holding the one before it so that their types chain.
    for s in range(structs):
        out.append("struct Rec%d {" % s)
        for m in range(rnd.randint(4, 9)):
            out.append("    %s f%d;" % (rnd.choice(SCALARS), m))
        out.append("    unsigned bits%d : %d;" % (s, rnd.randint(1, 7)))
        out.append("    common::Point where;")
        out.append("    %s arr[%d][%d];" % (rnd.choice(SCALARS), rnd.randint(2, 5), rnd.randint(2, 4)))
        if s:
            out.append("    Rec%d *prev;" % (s - 1))
            out.append("    Rec%d inner;" % (s - 1))
        out.append("    Mode%d mode;" % index)
        out.append("};")
        out.append("")
    # A class hierarchy with virtual methods, overrides and static members.
    for c in range(classes):
        base = "common::Polygon" if c == 0 else "Widget%d" % (c - 1)
        out.append("class Widget%d : public %s {" % (c, base))
        out.append("public:")
        out.append("    int area() const override { return corners * %d + w%d; }" % (c + 2, c))
        virt, over = ("virtual ", "") if c == 0 else ("", " override")
        out.append("    %sint weight(int k) const%s { return k * w%d + common::square(k); }" % (virt, over, c))
        out.append("    %slong scale(long by)%s { w%d = int(w%d * by); return w%d; }" % (virt, over, c, c, c))
        out.append("    int plain(Rec%d &r) const { return r.f0 + w%d; }" % (rnd.randrange(structs), c))
        out.append("    static int count%d;" % c)
        out.append("protected:")
        out.append("    int w%d;" % c)
        out.append("    Kind%d kind;" % index)
        out.append("    common::Rect bounds;")
        out.append("};")
        out.append("int Widget%d::count%d = %d;" % (c, c, c))
        out.append("")
    # Class and function templates, instantiated below with several arguments.
    out.append("template <typename T, typename U> struct Pair%d {" % index)
    out.append("    T first; U second;")
    out.append("    T sum() const { return first + T(second); }")
    out.append("    template <typename V> V as() const { return V(first) + V(second); }")
    out.append("};")
    out.append("template <typename T> T twice%d(T v) { return common::clamp<T>(v + v, T(0), T(1000)); }" % index)
    out.append("")
    # Globals and file statics.
    for s in range(structs):
        out.append("Rec%d global%d;" % (s, s))
        out.append("static Rec%d hidden%d;" % (s, s))
    out.append("common::Array<int, %d> table%d;" % (rnd.randint(4, 64), index))
    out.append("common::Array<Rec0, 3> records%d;" % index)
    out.append("static const char *names%d[] = {\"%s\", \"b%d\", \"c%d\"};" % (index, n, index, index))
    out.append("Widget%d widget%d;" % (classes - 1, index))
    out.append("common::Word word%d;" % index)
    out.append("")
    # Functions using all of it (so the templates and inline functions are emitted).
    out.append("static int helper%d(int a, int b) {" % index)
    out.append("    int local = a * b;")
    out.append("    for (int i = 0; i < b; ++i) {")
    out.append("        int inner = local + i;")
    out.append("        local += common::square(inner);")
    out.append("    }")
    out.append("    return local;")
    out.append("}")
    out.append("")
    for f in range(structs):
        out.append("int work%d(Rec%d *r, int k) {" % (f, f))
        out.append("    Pair%d<int, short> p{k, short(r->f0)};" % index)
        out.append("    Pair%d<double, float> q{1.5, 2.5f};" % index)
        out.append("    int total = p.sum() + int(q.sum()) + p.as<long>();")
        out.append("    total += twice%d<int>(k) + int(twice%d<double>(1.0));" % (index, index))
        out.append("    total += table%d.at(k) + table%d.capacity() + helper%d(k, %d);" % (index, index, index, f + 1))
        out.append("    total += widget%d.weight(k) + widget%d.area() + int(widget%d.scale(k));" % (index, index, index))
        out.append("    total += hidden%d.f1 + global%d.f0 + int(names%d[k & 1][0]) + word%d.bytes[k & 3];" % (f, f, index, index))
        out.append("    if (r->mode == M%d_%d) total += common::clamp<long>(k, 0, 9);" % (index, f % 6))
        out.append("    return total;")
        out.append("}")
        out.append("")
    out.append("} // namespace %s" % n)
    out.append("")
    out.append("int entry_%s(int k) { return %s::work0(&%s::global0, k); }" % (n, n, n))
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--units", type=int, default=1000)
    parser.add_argument("--structs", type=int, default=6, help="structs (and functions) per unit")
    parser.add_argument("--classes", type=int, default=4, help="classes per unit's hierarchy")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("out")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    files = {"common.h": COMMON}
    rnd = random.Random(args.seed)
    for i in range(args.units):
        files["u%04d.cpp" % i] = unit_source(i, rnd, args.structs, args.classes)
    main_src = ["int entry_u%04d(int k);" % i for i in range(args.units)]
    main_src.append("extern \"C\" int main() {")
    main_src.append("    int total = 0;")
    main_src += ["    total += entry_u%04d(%d);" % (i, i & 15) for i in range(args.units)]
    main_src.append("    return total;")
    main_src.append("}")
    files["main.cpp"] = "\n".join(main_src) + "\n"
    for name, text in files.items():
        path = os.path.join(args.out, name)
        # Unchanged files keep their times, so that make rebuilds only what changed.
        try:
            with open(path) as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
