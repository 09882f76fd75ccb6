// The package-tree byte format: what the writer puts into the buffer, what the reader makes of
// it, and that neither leaves its buffer whatever the producer does or the tree holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "emu/log.h"
#include "sr/packagetree.h"
#include "testing/logcapture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A buffer with guard bytes behind the capacity the writer is given: a store past the capacity
// shows as a changed guard.
struct GuardedBuffer {
    static constexpr std::uint8_t kGuard = 0xA5;
    static constexpr std::size_t kGuardBytes = 32;
    explicit GuardedBuffer(std::uint32_t capacity)
        : capacity(capacity), bytes(capacity + kGuardBytes, kGuard) {}
    bool GuardIntact() const {
        for (std::size_t i = capacity; i < bytes.size(); ++i)
            if (bytes[i] != kGuard)
                return false;
        return true;
    }
    Bytes Tree(std::uint32_t size) const { return Bytes(bytes.begin(), bytes.begin() + size); }
    std::uint32_t capacity;
    Bytes bytes;
};

// Hand-made packages for the reader, independent of the writer: the length always in the
// three-byte form, which every reader must accept.
Bytes Package(std::uint8_t id, const Bytes &body) {
    const std::uint32_t length = 4 + static_cast<std::uint32_t>(body.size());
    Bytes out = {id, 0xFF, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes List(const std::vector<Bytes> &packages) {
    Bytes out;
    for (const Bytes &p : packages)
        out.insert(out.end(), p.begin(), p.end());
    out.push_back(0);
    return out;
}

enum class Kind { U32, U64, S32, S64 };

struct NumberCase {
    Kind kind;
    std::int64_t value;
    Bytes encoded;
};

std::string NumberName(const ::testing::TestParamInfo<NumberCase> &info) {
    static const char *const kinds[] = {"U32", "U64", "S32", "S64"};
    std::string value = std::to_string(info.param.value);
    for (char &c : value)
        if (c == '-')
            c = 'm';
    return std::string(kinds[int(info.param.kind)]) + "_" + value + "_" + std::to_string(info.index);
}

class NumberEncoding : public ::testing::TestWithParam<NumberCase> {};

// Each number in a package of its own: the bytes behind the header, the value read back, and a
// package cut one byte short reading nothing of it.
TEST_P(NumberEncoding, WritesShortestFormReadsBackAndStopsAtPackageEnd) {
    const NumberCase &c = GetParam();
    GuardedBuffer buffer(64);
    CPackageTreeWriter writer(buffer.bytes.data(), buffer.capacity);
    writer.BeginPackage(writer.Current(), 7, 240);
    bool stored = false;
    switch (c.kind) {
    case Kind::U32:
        stored = writer.WriteVarUInt(writer.Current(), static_cast<std::uint32_t>(c.value));
        break;
    case Kind::U64:
        stored = writer.WriteVarUInt64(writer.Current(), static_cast<std::uint64_t>(c.value));
        break;
    case Kind::S32:
        stored = writer.WriteVarSInt(writer.Current(), static_cast<std::int32_t>(c.value));
        break;
    case Kind::S64:
        stored = writer.WriteVarSInt64(writer.Current(), c.value);
        break;
    }
    ASSERT_TRUE(stored);
    const std::uint32_t size = writer.Finish();
    const Bytes tree = buffer.Tree(size);
    ASSERT_EQ(size, c.encoded.size() + 3);
    EXPECT_EQ(Bytes(tree.begin() + 2, tree.end() - 1), c.encoded);
    EXPECT_EQ(tree[1], c.encoded.size() + 2) << "length counts the header";
    const bool wide = c.kind == Kind::U64 || c.kind == Kind::S64;
    if (c.kind == Kind::U32 || c.kind == Kind::U64)
        EXPECT_EQ(SR_VarUIntSize(static_cast<std::uint64_t>(c.value), wide), c.encoded.size());
    else
        EXPECT_EQ(SR_VarSIntSize(c.value, wide), c.encoded.size());

    auto read = [&](PackageTreeReaderLevel *level) -> std::int64_t {
        switch (c.kind) {
        case Kind::U32:
            return PackageTreeReader_ReadVarUInt(level);
        case Kind::U64:
            return static_cast<std::int64_t>(PackageTreeReader_ReadVarUInt64(level));
        case Kind::S32:
            return PackageTreeReader_ReadVarSInt(level);
        case Kind::S64:
            return PackageTreeReader_ReadVarSInt64(level);
        }
        return 0;
    };
    PackageTreeReader reader;
    PackageTreeReaderLevel *top = PackageTreeReader_Init(&reader, tree.data(), size);
    ASSERT_EQ(top->id, 7u);
    const std::int64_t expected = c.kind == Kind::U32
                                      ? std::int64_t(std::uint32_t(c.value))
                                      : (c.kind == Kind::S32 ? std::int64_t(std::int32_t(c.value)) : c.value);
    EXPECT_EQ(read(top), expected);
    EXPECT_EQ(PackageTreeReader_Remaining(top), 0u);
    EXPECT_FALSE(reader.damaged);

    // The same package one byte shorter: the last byte of the number now lies behind it.
    Bytes cut(tree.begin(), tree.end() - 1);
    cut[1] = static_cast<std::uint8_t>(cut[1] - 1);
    cut.back() = 0x00;
    PackageTreeReader shortReader;
    top = PackageTreeReader_Init(&shortReader, cut.data(), static_cast<std::uint32_t>(cut.size()));
    ASSERT_EQ(top->id, 7u);
    EXPECT_EQ(read(top), 0);
    EXPECT_TRUE(shortReader.damaged);
    EXPECT_EQ(PackageTreeReader_Remaining(top), 0u);
    EXPECT_FALSE(PackageTreeReader_Next(top));
    EXPECT_TRUE(buffer.GuardIntact());
}

const std::int64_t kInt32Min = INT32_MIN;
const std::int64_t kInt64Min = INT64_MIN;

INSTANTIATE_TEST_SUITE_P(
    EdgeValues, NumberEncoding,
    ::testing::Values(NumberCase{Kind::U32, 0, {0x00}}, NumberCase{Kind::U32, 254, {0xFE}},
                      NumberCase{Kind::U32, 255, {0xFF, 0xFF, 0x00}},
                      NumberCase{Kind::U32, 65534, {0xFF, 0xFE, 0xFF}},
                      NumberCase{Kind::U32, 65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
                      NumberCase{Kind::U32, 4294967294, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}},
                      NumberCase{Kind::U32, 4294967295, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                      NumberCase{Kind::U64, 4294967294, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}},
                      NumberCase{Kind::U64,
                                 4294967295,
                                 {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                  0x00, 0x00, 0x00}},
                      NumberCase{Kind::U64,
                                 -1,
                                 {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF}},
                      NumberCase{Kind::S32, 0, {0x00}}, NumberCase{Kind::S32, 127, {0x7F}},
                      NumberCase{Kind::S32, -127, {0x81}}, NumberCase{Kind::S32, -128, {0x80, 0x80, 0xFF}},
                      NumberCase{Kind::S32, 32767, {0x80, 0xFF, 0x7F}},
                      NumberCase{Kind::S32, -32767, {0x80, 0x01, 0x80}},
                      NumberCase{Kind::S32, -32768, {0x80, 0x00, 0x80, 0x00, 0x80, 0xFF, 0xFF}},
                      NumberCase{Kind::S32, 2147483647, {0x80, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}},
                      NumberCase{Kind::S32, kInt32Min, {0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80}},
                      NumberCase{Kind::S64, -2147483647, {0x80, 0x00, 0x80, 0x01, 0x00, 0x00, 0x80}},
                      NumberCase{Kind::S64,
                                 kInt32Min,
                                 {0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0xFF,
                                  0xFF, 0xFF, 0xFF}},
                      NumberCase{Kind::S64,
                                 kInt64Min,
                                 {0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x80}}),
    NumberName);

struct HeaderCase {
    std::uint32_t id;
    std::int32_t estimate;
    Bytes header; // id and length of a package with a one-byte body
};

// Id width follows the id, length width the estimate, not the final size.
TEST(PackageHeader, IdAndLengthWidths) {
    const HeaderCase cases[] = {
        {254, 240, {0xFE, 0x03}},
        {255, 240, {0xFF, 0xFF, 0x00, 0x05}},
        {65534, 240, {0xFF, 0xFE, 0xFF, 0x05}},
        {65535, 240, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x09}},
        {9, 4, {0x09, 0x03}},
        {9, 241, {0x09, 0xFF, 0x05, 0x00}},
        {9, 65520, {0x09, 0xFF, 0x05, 0x00}},
        {9, 65521, {0x09, 0xFF, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x00}},
        {9, -16, {0x09, 0xFF, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x00}},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " estimate " << c.estimate);
        GuardedBuffer buffer(64);
        CPackageTreeWriter writer;
        CPackageTreeWriter_Init(&writer, buffer.bytes.data(), buffer.capacity);
        CPackageTreeWriter_BeginPackage(writer.Current(), c.id, c.estimate);
        ASSERT_TRUE(CPackageTreeWriter_WriteUInt8(writer.Current(), 0x5A));
        const std::uint32_t size = CPackageTreeWriter_Finish(&writer);
        Bytes expected = c.header;
        expected.push_back(0x5A);
        expected.push_back(0x00);
        EXPECT_EQ(buffer.Tree(size), expected);

        PackageTreeReader reader;
        PackageTreeReaderLevel *top = PackageTreeReader_Init(&reader, buffer.bytes.data(), size);
        EXPECT_EQ(top->id, c.id);
        EXPECT_EQ(top->length, size - 1);
        EXPECT_EQ(PackageTreeReader_ReadUInt8(top), 0x5A);
        EXPECT_FALSE(PackageTreeReader_Next(top));
        EXPECT_FALSE(reader.damaged);
    }
}

TEST(PackageTree, EmptyTreeIsOneZeroByte) {
    std::uint8_t byte = 0xEE;
    CPackageTreeWriter writer(&byte, 1);
    EXPECT_EQ(writer.Finish(), 1u);
    EXPECT_EQ(byte, 0);
    EXPECT_FALSE(writer.overflow);
    PackageTreeReader reader;
    EXPECT_EQ(PackageTreeReader_Init(&reader, &byte, 1)->id, 0u);
}

// A package whose list stayed empty vanishes with what was written before the list, unless the
// list is kept; a list with a package always stays.
TEST(PackageTree, EmptySubListDropsItsPackageUnlessKept) {
    struct Case {
        std::uint32_t flags;
        bool fillList;
        Bytes tree;
    } cases[] = {
        {0, false, {0x11, 0x03, 0x01, 0x00}},
        {SR_LEAVE_KEEP, false, {0x09, 0x04, 0xAA, 0x00, 0x11, 0x03, 0x01, 0x00}},
        {0, true, {0x09, 0x06, 0xAA, 0x01, 0x02, 0x00, 0x11, 0x03, 0x01, 0x00}},
    };
    for (const Case &c : cases) {
        GuardedBuffer buffer(64);
        CPackageTreeWriter writer(buffer.bytes.data(), buffer.capacity);
        writer.BeginPackage(writer.Current(), 9, 240);
        writer.WriteUInt8(writer.Current(), 0xAA);
        CPackageTreeWriterLevel *list = writer.EnterSubPackageList();
        if (c.fillList)
            writer.BeginPackage(list, 1, 240);
        writer.LeaveSubPackageList(c.flags);
        writer.BeginPackage(writer.Current(), 0x11, 240);
        writer.WriteUInt8(writer.Current(), 0x01);
        EXPECT_EQ(buffer.Tree(writer.Finish()), c.tree);
    }
}

// Raw fields behind a sub-list: leaving the list without flags skips what was not read and stands
// behind its end byte; with the flag the cursor stays where the list began.
TEST(PackageTreeReader, LeavingAListSkipsTheRestOrStays) {
    GuardedBuffer buffer(128);
    CPackageTreeWriter writer(buffer.bytes.data(), buffer.capacity);
    CPackageTreeWriterLevel *list = writer.BeginPackageList(13, -16);
    for (std::uint32_t id : {1u, 2u, 3u}) {
        writer.BeginPackage(list, id, 4);
        writer.WriteUInt32(list, 0x1000 + id);
    }
    CPackageTreeWriterLevel *top = writer.LeaveSubPackageList(0);
    writer.WriteUInt32(top, 0xC0FFEE);
    writer.BeginPackage(top, 17, 4);
    writer.WriteString(top, "next");
    const std::uint32_t size = writer.Finish();
    ASSERT_FALSE(writer.overflow);

    PackageTreeReader reader;
    PackageTreeReaderLevel *level = PackageTreeReader_Init(&reader, buffer.bytes.data(), size);
    ASSERT_EQ(level->id, 13u);
    const std::uint32_t listStart = level->cursor;
    PackageTreeReaderLevel *inner = PackageTreeReader_EnterIfId(&reader, 13);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(PackageTreeReader_EnterIfId(&reader, 99), nullptr);
    EXPECT_EQ(inner->id, 1u);
    EXPECT_EQ(PackageTreeReader_ReadUInt32(inner), 0x1001u);
    level = PackageTreeReader_LeaveSubPackageList(&reader, 0);
    EXPECT_EQ(PackageTreeReader_ReadUInt32(level), 0xC0FFEEu);
    EXPECT_EQ(PackageTreeReader_Remaining(level), 0u);
    ASSERT_TRUE(PackageTreeReader_Next(level));
    EXPECT_EQ(level->id, 17u);
    EXPECT_STREQ(PackageTreeReader_ReadString(level), "next");

    // Found again by id; the list read again and left with the flag.
    ASSERT_TRUE(PackageTreeReader_FindId(level, 13));
    EXPECT_FALSE(PackageTreeReader_FindId(level, 14));
    ASSERT_TRUE(PackageTreeReader_FindId(level, 13));
    inner = PackageTreeReader_EnterSubPackageList(&reader);
    ASSERT_TRUE(PackageTreeReader_FindId(inner, 3));
    EXPECT_EQ(PackageTreeReader_ReadUInt32(inner), 0x1003u);
    ASSERT_TRUE(PackageTreeReader_Reread(inner));
    EXPECT_EQ(PackageTreeReader_Remaining(inner), 4u);
    level = PackageTreeReader_LeaveSubPackageList(&reader, SR_LEAVE_KEEP);
    EXPECT_EQ(level->cursor, listStart);
    EXPECT_EQ(reader.levelCount, 0u);
    EXPECT_FALSE(reader.damaged);
}

TEST(PackageTreeReader, CopyStringTruncatesAndReturnsFullLength) {
    Bytes tree = List({Package(1, {'a', 'b', 'c', 'd', 'e', 0, 'x', 0})});
    PackageTreeReader reader;
    PackageTreeReaderLevel *top = PackageTreeReader_Init(&reader, tree.data(), std::uint32_t(tree.size()));
    char out[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(PackageTreeReader_CopyString(top, out, sizeof out), 5u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(PackageTreeReader_CopyString(top, out, 1), 1u);
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(reader.damaged);
}

// Producers that do not ask for room first: the writer refuses what does not fit, sets the
// overflow flag and drops the package it could not complete; the buffer is never overrun and what
// was written reads back undamaged.
TEST(PackageTreeWriter, RefusesStoresThatDoNotFit) {
    struct Case {
        const char *name;
        std::uint32_t capacity;
        std::function<void(CPackageTreeWriter &)> produce;
        std::vector<std::uint32_t> topIds; // what the reader finds at the top level
    };
    const std::string longText(300, 'x');
    const Bytes stored = List({Package(1, Bytes(40, 0x11)), Package(2, Bytes(40, 0x22))});
    const Case cases[] = {
        {"string longer than the buffer",
         32,
         [&](CPackageTreeWriter &w) {
             w.BeginPackage(w.Current(), 1, 4);
             w.WriteUInt8(w.Current(), 1);
             w.BeginPackage(w.Current(), 2, -16);
             w.WriteString(w.Current(), longText.c_str());
             // Refused from now on, also where it would fit.
             w.BeginPackage(w.Current(), 3, 4);
             w.WriteUInt8(w.Current(), 3);
         },
         {1}},
        {"numbers until the buffer is full",
         40,
         [](CPackageTreeWriter &w) {
             for (int i = 0; i < 10; ++i) {
                 w.BeginPackage(w.Current(), 3, 240);
                 w.WriteVarUInt64(w.Current(), ~0ull);
             }
         },
         {3, 3}},
        {"past the estimate of a one-byte length",
         1024,
         [](CPackageTreeWriter &w) {
             w.BeginPackage(w.Current(), 4, 240);
             for (int i = 0; i < 100; ++i)
                 w.WriteUInt32(w.Current(), 0x44444444);
             w.BeginPackage(w.Current(), 5, 4);
             w.WriteUInt32(w.Current(), 5);
         },
         {}},
        {"nested lists deeper than the room",
         24,
         [](CPackageTreeWriter &w) {
             w.BeginPackage(w.Current(), 6, 4);
             for (int i = 0; i < 12; ++i) {
                 w.BeginPackageList(8, -16);
                 w.BeginPackage(w.Current(), 1, 4);
                 w.WriteUInt8(w.Current(), 0x88);
             }
             for (int i = 0; i < 12; ++i)
                 w.LeaveSubPackageList(SR_LEAVE_KEEP);
         },
         {6, 8}},
        {"a stored tree spliced into too small a list",
         64,
         [&](CPackageTreeWriter &w) {
             w.BeginPackage(w.Current(), 9, 4);
             CPackageTreeWriterLevel *list = w.BeginPackageList(5, -16);
             w.WriteBytes(list, stored.data(), std::uint32_t(stored.size()), true);
             w.LeaveSubPackageList(0);
         },
         {9}},
        {"a package header with no room left",
         3,
         [](CPackageTreeWriter &w) {
             w.BeginPackage(w.Current(), 1, 240);
             w.BeginPackage(w.Current(), 65535, 240);
             w.WriteUInt8(w.Current(), 1);
         },
         {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer buffer(c.capacity);
        CPackageTreeWriter writer(buffer.bytes.data(), buffer.capacity);
        c.produce(writer);
        const std::uint32_t size = writer.Finish();
        EXPECT_TRUE(writer.overflow);
        EXPECT_LE(size, c.capacity);
        EXPECT_TRUE(buffer.GuardIntact());
        PackageTreeReader reader;
        std::vector<std::uint32_t> ids;
        PackageTreeReaderLevel *top = PackageTreeReader_Init(&reader, buffer.bytes.data(), size);
        for (bool more = top->id != 0; more; more = PackageTreeReader_Next(top))
            ids.push_back(top->id);
        EXPECT_EQ(ids, c.topIds);
        EXPECT_FALSE(reader.damaged);
        EXPECT_EQ(buffer.bytes[size - 1], 0) << "the tree keeps its end byte";
    }
}

// Damaged trees: the reader ends the list at the damage, marks it, and reads nothing outside the
// buffer (each tree sits in a heap block of exactly its size, so the sanitizer sees any overread).
TEST(PackageTreeReader, DamagedTreesEndTheList) {
    struct Case {
        const char *name;
        Bytes tree;
        std::vector<std::string> seen; // "depth:id" of every package reached, in order
        bool damaged;
    };
    const Case cases[] = {
        {"truncated package", {0x09, 0x0A, 0x01, 0x02}, {}, true},
        {"truncated header", {0x01, 0x03, 0x00, 0xFF, 0xFF}, {"0:1"}, true},
        {"id 0 in the middle ends the list quietly",
         {0x01, 0x03, 0xAA, 0x00, 0x02, 0x03, 0xBB, 0x00},
         {"0:1"},
         false},
        {"length 0", {0x01, 0x00, 0x02, 0x03, 0xBB, 0x00}, {}, false},
        {"length shorter than its header", {0x01, 0x01, 0x02, 0x03, 0xBB, 0x00}, {}, true},
        {"seven-byte length with a huge value",
         {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
         {},
         true},
        // The inner package's length runs past the path package but not past the buffer: the
        // inner list ends, and the top level goes on behind the path package.
        {"length past the list's region",
         List({Package(8, List({Package(1, {1}), {0x02, 0x30, 0x00}})), Package(17, {0x11})}),
         {"0:8", "1:1", "0:17"},
         true},
        {"inner list without its end byte",
         List({Package(9, {0x01, 0x03, 0x00}), Package(17, {})}),
         {"0:9", "1:1", "0:17"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.tree.size()]);
        std::memcpy(exact.get(), c.tree.data(), c.tree.size());
        PackageTreeReader reader;
        std::vector<std::string> seen;
        std::function<void(PackageTreeReaderLevel *, int)> walk = [&](PackageTreeReaderLevel *level,
                                                                      int depth) {
            for (bool more = level->id != 0; more; more = PackageTreeReader_Next(level)) {
                seen.push_back(std::to_string(depth) + ":" + std::to_string(level->id));
                if (level->id == 8 || level->id == 9) {
                    walk(PackageTreeReader_EnterSubPackageList(&reader), depth + 1);
                    PackageTreeReader_LeaveSubPackageList(&reader, 0);
                } else {
                    while (PackageTreeReader_Remaining(level))
                        PackageTreeReader_ReadUInt8(level);
                }
            }
        };
        walk(PackageTreeReader_Init(&reader, exact.get(), std::uint32_t(c.tree.size())), 0);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(reader.damaged, c.damaged);
        EXPECT_EQ(reader.levelCount, 0u);
    }
}

// Fields read past their package: a string without NUL, a number cut by the package end.
TEST(PackageTreeReader, FieldReadsStopAtThePackageEnd) {
    const Bytes tree = List({Package(1, {'a', 'b', 'c'}), Package(2, {0xFF, 0x01}), Package(3, {0x42})});
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[tree.size()]);
    std::memcpy(exact.get(), tree.data(), tree.size());
    PackageTreeReader reader;
    PackageTreeReaderLevel *top = PackageTreeReader_Init(&reader, exact.get(), std::uint32_t(tree.size()));
    EXPECT_STREQ(PackageTreeReader_ReadString(top), "");
    EXPECT_TRUE(reader.damaged);
    EXPECT_EQ(PackageTreeReader_ReadUInt8(top), 0) << "nothing more of a package read past its end";
    ASSERT_TRUE(PackageTreeReader_Next(top));
    EXPECT_EQ(PackageTreeReader_ReadVarUInt(top), 0u);
    EXPECT_EQ(PackageTreeReader_ReadUInt64(top), 0u);
    std::uint8_t raw[2];
    EXPECT_FALSE(PackageTreeReader_ReadBytes(top, raw, 2));
    ASSERT_TRUE(PackageTreeReader_Next(top));
    EXPECT_EQ(PackageTreeReader_ReadUInt8(top), 0x42) << "the next package reads normally";
    EXPECT_FALSE(PackageTreeReader_Next(top));
}

// A tree nested 25 deep, with a package beside each path package and a marker at the top level
// behind it: the reader gives up at its 20th list, ends that list and reads everything above it
// in its place.
TEST(PackageTreeReader, NestingBeyondTheLimitEndsTheList) {
    Bytes inner = List({Package(1, {25})});
    for (int depth = 24; depth >= 1; --depth)
        inner = List({Package(14, inner), Package(1, {std::uint8_t(depth)})});
    const Bytes tree = List({Package(14, inner), Package(1, {0}), Package(17, {0x5A})});
    QvxLogCapture log;
    PackageTreeReader reader;
    std::vector<std::string> markers; // depth:value of every package 1
    std::function<void(PackageTreeReaderLevel *, int)> walk = [&](PackageTreeReaderLevel *level, int depth) {
        for (bool more = level->id != 0; more; more = PackageTreeReader_Next(level)) {
            if (level->id == 14) {
                walk(PackageTreeReader_EnterSubPackageList(&reader), depth + 1);
                level = PackageTreeReader_LeaveSubPackageList(&reader, 0);
            } else if (level->id == 1) {
                markers.push_back(std::to_string(depth) + ":" +
                                  std::to_string(PackageTreeReader_ReadUInt8(level)));
            } else if (level->id == 17) {
                markers.push_back("end:" + std::to_string(PackageTreeReader_ReadUInt8(level)));
            }
        }
    };
    walk(PackageTreeReader_Init(&reader, tree.data(), std::uint32_t(tree.size())), 0);
    std::vector<std::string> expected;
    // The 20th list (depth 19) ends at its path package, so its own marker is not reached.
    for (int depth = 18; depth >= 0; --depth)
        expected.push_back(std::to_string(depth) + ":" + std::to_string(depth));
    expected.push_back("end:90");
    EXPECT_EQ(markers, expected);
    EXPECT_TRUE(reader.damaged);
    EXPECT_EQ(reader.levelCount, 0u);
    EXPECT_TRUE(log.Has("PackageTreeReader_EnterSubPackageList m_nLevelCount exceed range"));
}

// The writer's limit: nothing written beyond it lands in the 20th list, the package that would
// have held the list goes, and entering and leaving stay paired.
TEST(PackageTreeWriter, NestingBeyondTheLimitWritesNothingThere) {
    struct Case {
        bool plain;
        const char *line;
    } cases[] = {
        {false, "CPackageTreeWriter::EnterSubPackageList m_nLevelCount exceed range"},
        {true, "CPackageTreeWriter_EnterSubPackageList m_nLevelCount exceed range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        QvxLogCapture log;
        GuardedBuffer buffer(4096);
        CPackageTreeWriter writer(buffer.bytes.data(), buffer.capacity);
        for (std::uint8_t depth = 0; depth < 25; ++depth) {
            writer.BeginPackage(writer.Current(), 1, 240);
            writer.WriteUInt8(writer.Current(), depth);
            if (c.plain)
                CPackageTreeWriter_BeginPackageList(&writer, 14, -16);
            else
                writer.BeginPackageList(14, -16);
        }
        for (int depth = 0; depth < 25; ++depth)
            writer.LeaveSubPackageList(SR_LEAVE_KEEP);
        writer.BeginPackage(writer.Current(), 17, 240);
        writer.WriteUInt8(writer.Current(), 0x5A);
        const std::uint32_t size = writer.Finish();
        EXPECT_TRUE(log.Has(c.line));
        EXPECT_FALSE(writer.overflow);

        PackageTreeReader reader;
        std::vector<std::string> markers;
        std::function<void(PackageTreeReaderLevel *, int)> walk = [&](PackageTreeReaderLevel *level,
                                                                      int depth) {
            for (bool more = level->id != 0; more; more = PackageTreeReader_Next(level)) {
                if (level->id == 14) {
                    walk(PackageTreeReader_EnterSubPackageList(&reader), depth + 1);
                    level = PackageTreeReader_LeaveSubPackageList(&reader, 0);
                } else {
                    markers.push_back(std::to_string(depth) + ":" +
                                      std::to_string(PackageTreeReader_ReadUInt8(level)));
                }
            }
        };
        walk(PackageTreeReader_Init(&reader, buffer.bytes.data(), size), 0);
        std::vector<std::string> expected;
        for (int depth = 0; depth < 20; ++depth)
            expected.push_back(std::to_string(depth) + ":" + std::to_string(depth));
        expected.push_back("0:90");
        EXPECT_EQ(markers, expected);
        EXPECT_FALSE(reader.damaged);
    }
}

// Splicing a stored tree without its end byte into a list, as the package queue does.
TEST(PackageTreeWriter, SplicedTreeReadsAsPartOfTheList) {
    const Bytes stored = List({Package(1, {0x11}), Package(2, {0x22})});
    GuardedBuffer buffer(64);
    CPackageTreeWriter writer(buffer.bytes.data(), buffer.capacity);
    CPackageTreeWriterLevel *list = writer.BeginPackageList(5, -16);
    ASSERT_TRUE(writer.WriteBytes(list, stored.data(), std::uint32_t(stored.size()), true));
    writer.BeginPackage(list, 3, 240);
    writer.WriteUInt8(list, 0x33);
    writer.LeaveSubPackageList(0);
    const std::uint32_t size = writer.Finish();

    PackageTreeReader reader;
    PackageTreeReader_Init(&reader, buffer.bytes.data(), size);
    PackageTreeReaderLevel *inner = PackageTreeReader_EnterIfId(&reader, 5);
    ASSERT_NE(inner, nullptr);
    std::vector<std::uint32_t> values;
    for (bool more = inner->id != 0; more; more = PackageTreeReader_Next(inner))
        values.push_back(inner->id * 0x100 + PackageTreeReader_ReadUInt8(inner));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0x111, 0x222, 0x333}));
}

// Random trees (fixed seed) written and read back: packages with fields of every kind, sub-lists
// with fields behind them, estimates of every length width.
struct ModelField {
    int kind;
    std::uint64_t number;
    std::string text;
};
struct ModelPackage {
    std::uint32_t id;
    std::int32_t estimate;
    std::vector<ModelField> fields;
    bool hasList = false;
    std::vector<ModelPackage> list;
    std::vector<ModelField> trailing;
};

std::uint64_t EdgeNumber(std::mt19937 &rng) {
    static const std::uint64_t edges[] = {0,
                                          1,
                                          127,
                                          128,
                                          254,
                                          255,
                                          256,
                                          32767,
                                          32768,
                                          65534,
                                          65535,
                                          65536,
                                          0x7FFFFFFF,
                                          0x80000000,
                                          0xFFFFFFFE,
                                          0xFFFFFFFF,
                                          0x100000000ull,
                                          0x7FFFFFFFFFFFFFFFull,
                                          0x8000000000000000ull,
                                          ~0ull};
    std::uint64_t n = edges[rng() % std::size(edges)];
    return rng() % 2 ? n : (n ^ std::uint64_t(rng())) - rng() % 3;
}

std::vector<ModelField> RandomFields(std::mt19937 &rng) {
    std::vector<ModelField> fields(rng() % 4);
    for (ModelField &f : fields) {
        f.kind = int(rng() % 9);
        f.number = EdgeNumber(rng);
        if (f.kind == 8)
            f.text = std::string(rng() % 12, char('a' + rng() % 26));
    }
    return fields;
}

ModelPackage RandomPackage(std::mt19937 &rng, int depth) {
    static const std::uint32_t ids[] = {1, 8, 9, 14, 21, 254, 255, 300, 65534, 65535, 70000};
    ModelPackage p;
    p.id = ids[rng() % std::size(ids)];
    p.fields = RandomFields(rng);
    p.hasList = depth < 6 && rng() % 3 == 0;
    if (p.hasList) {
        const std::size_t n = rng() % 4;
        for (std::size_t i = 0; i < n; ++i)
            p.list.push_back(RandomPackage(rng, depth + 1));
        p.trailing = RandomFields(rng);
        p.estimate = rng() % 2 ? -16 : 65520;
    } else {
        static const std::int32_t estimates[] = {240, 241, 65520, -16};
        p.estimate = estimates[rng() % std::size(estimates)];
    }
    return p;
}

void WriteFields(CPackageTreeWriterLevel *level, const std::vector<ModelField> &fields) {
    for (const ModelField &f : fields) {
        bool ok = false;
        switch (f.kind) {
        case 0:
            ok = CPackageTreeWriter_WriteUInt8(level, std::uint8_t(f.number));
            break;
        case 1:
            ok = CPackageTreeWriter_WriteUInt16(level, std::uint16_t(f.number));
            break;
        case 2:
            ok = CPackageTreeWriter_WriteUInt32(level, std::uint32_t(f.number));
            break;
        case 3:
            ok = CPackageTreeWriter_WriteUInt64(level, f.number);
            break;
        case 4:
            ok = CPackageTreeWriter_WriteVarUInt(level, std::uint32_t(f.number));
            break;
        case 5:
            ok = CPackageTreeWriter_WriteVarUInt64(level, f.number);
            break;
        case 6:
            ok = CPackageTreeWriter_WriteVarSInt(level, std::int32_t(f.number));
            break;
        case 7:
            ok = CPackageTreeWriter_WriteVarSInt64(level, std::int64_t(f.number));
            break;
        case 8:
            ok = CPackageTreeWriter_WriteString(level, f.text.c_str());
            break;
        }
        ASSERT_TRUE(ok);
    }
}

void WritePackages(CPackageTreeWriter &writer, const std::vector<ModelPackage> &packages) {
    for (const ModelPackage &p : packages) {
        CPackageTreeWriter_BeginPackage(writer.Current(), p.id, p.estimate);
        WriteFields(writer.Current(), p.fields);
        if (p.hasList) {
            CPackageTreeWriter_EnterSubPackageList(&writer);
            WritePackages(writer, p.list);
            CPackageTreeWriter_LeaveSubPackageList(&writer, SR_LEAVE_KEEP);
            WriteFields(writer.Current(), p.trailing);
        }
    }
}

void ExpectFields(PackageTreeReaderLevel *level, const std::vector<ModelField> &fields) {
    for (const ModelField &f : fields) {
        switch (f.kind) {
        case 0:
            EXPECT_EQ(PackageTreeReader_ReadUInt8(level), std::uint8_t(f.number));
            break;
        case 1:
            EXPECT_EQ(PackageTreeReader_ReadUInt16(level), std::uint16_t(f.number));
            break;
        case 2:
            EXPECT_EQ(PackageTreeReader_ReadUInt32(level), std::uint32_t(f.number));
            break;
        case 3:
            EXPECT_EQ(PackageTreeReader_ReadUInt64(level), f.number);
            break;
        case 4:
            EXPECT_EQ(PackageTreeReader_ReadVarUInt(level), std::uint32_t(f.number));
            break;
        case 5:
            EXPECT_EQ(PackageTreeReader_ReadVarUInt64(level), f.number);
            break;
        case 6:
            EXPECT_EQ(PackageTreeReader_ReadVarSInt(level), std::int32_t(f.number));
            break;
        case 7:
            EXPECT_EQ(PackageTreeReader_ReadVarSInt64(level), std::int64_t(f.number));
            break;
        case 8:
            EXPECT_EQ(PackageTreeReader_ReadString(level), f.text);
            break;
        }
    }
}

void ExpectPackages(PackageTreeReader &reader, PackageTreeReaderLevel *level,
                    const std::vector<ModelPackage> &packages) {
    for (const ModelPackage &p : packages) {
        ASSERT_EQ(level->id, p.id);
        ExpectFields(level, p.fields);
        if (p.hasList) {
            ExpectPackages(reader, PackageTreeReader_EnterSubPackageList(&reader), p.list);
            level = PackageTreeReader_LeaveSubPackageList(&reader, 0);
            ExpectFields(level, p.trailing);
        }
        EXPECT_EQ(PackageTreeReader_Remaining(level), 0u);
        PackageTreeReader_Next(level);
    }
    EXPECT_EQ(level->id, 0u);
}

TEST(PackageTree, RandomTreesReadBackAsWritten) {
    std::mt19937 rng(2025);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<ModelPackage> packages;
        const std::size_t n = rng() % 6;
        for (std::size_t i = 0; i < n; ++i)
            packages.push_back(RandomPackage(rng, 0));
        GuardedBuffer buffer(1u << 16);
        CPackageTreeWriter writer(buffer.bytes.data(), buffer.capacity);
        WritePackages(writer, packages);
        const std::uint32_t size = writer.Finish();
        ASSERT_FALSE(writer.overflow);
        Bytes tree = buffer.Tree(size);
        PackageTreeReader reader;
        ExpectPackages(reader, PackageTreeReader_Init(&reader, tree.data(), size), packages);
        EXPECT_FALSE(reader.damaged);
        if (HasFailure())
            break;
    }
}

} // namespace
