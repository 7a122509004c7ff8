/*
 * Writes values, containers and object graphs through WKArchive to a file or to memory, compares
 * the bytes and reads them back with a second archive. The content is lines without field names,
 * so a reader must ask for the same types in the order they were written. Persistent objects add a
 * class name, which is looked up among the records registered below, and get a number by which
 * later mentions refer back to them. Damaged input is written by hand behind a valid first line
 * and judged by the exception's code. Objects read through plain pointers belong to the test,
 * which must own each of them once.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/Ref.h"
#include "common/Referable.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKPersistent.h"
#include "common/WKRuntimeClass.h"
#include "support/TempDir.h"

namespace {

std::string formatPrintf(const char* format, double value) {
    // The longest text expected here is "%f\n" of -DBL_MAX: a sign, 309 digits, the point, six
    // decimals and the newline make 318 characters. The array holds 308 + 32 = 340, so the
    // returned length stays inside it and nothing is cut.
    char text[DBL_MAX_10_EXP + 32];
    const int length = snprintf(text, sizeof text, format, value);
    return std::string(text, static_cast<size_t>(length));
}

// Small persistent classes of the test's own: a node with a value, a name and
// a reference to another object, a subclass, a class that is never created
// from an archive and one whose factory gives nothing.
class TestNode : public WKPersistent {
  public:
    static const WKRuntimeClass runtimeClass;
    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    // ReadObject must take the fields in this same order. Nothing in the archive names them, so a
    // swapped pair would be read as each other's values without any notice at that point.
    void WriteObject(WKArchive& ar) override { ar << value << name << other; }
    void ReadObject(WKArchive& ar) override { ar >> value >> name >> other; }

    int value = 0;
    std::string name;
    // Not owned: there is no destructor that deletes it. That lets nodes refer to each other or to
    // themselves, and leaves the deleting to the test.
    WKPersistent* other = nullptr;
};

class TestLeaf final : public TestNode {
  public:
    static const WKRuntimeClass runtimeClass;
    // Without this override a leaf would be stored under the name TestNode, and the reader would
    // create an object of the wrong class.
    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    void WriteObject(WKArchive& ar) override {
        // The base part goes first and is read first. The weight then stands directly before the
        // end tag of the record.
        TestNode::WriteObject(ar);
        ar << weight;
    }
    void ReadObject(WKArchive& ar) override {
        TestNode::ReadObject(ar);
        ar >> weight;
    }

    double weight = 0;
};

// Its record has a null factory, so asking that record for an object fails with 6211.
class TestAbstract final : public WKPersistent {
  public:
    static const WKRuntimeClass runtimeClass;
    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    void WriteObject(WKArchive&) override {}
    void ReadObject(WKArchive&) override {}
};

class TestNullFactory final : public WKPersistent {
  public:
    static const WKRuntimeClass runtimeClass;
    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    void WriteObject(WKArchive&) override {}
    void ReadObject(WKArchive&) override {}
};

// A counted persistent class, read and written through Ref.
class TestCounted final : public Referable, public WKPersistent {
  public:
    static const WKRuntimeClass runtimeClass;
    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    void WriteObject(WKArchive& ar) override { ar << label; }
    void ReadObject(WKArchive& ar) override { ar >> label; }

    std::string label;
};

// Fills the factory slot of TestNullFactory. A factory that exists but yields null is a different
// failure from a missing one: it is reported as a WKCommonException with code 2, not as a storage
// exception.
WKPersistent* noObject() {
    return nullptr;
}

// Each record gives the stored name, the record of the direct base and the factory. The base
// pointers form the chain that isDerivedFrom answers from, here TestLeaf, TestNode, WKPersistent.
// Records are compared by address, so there must be one per class.
const WKRuntimeClass TestNode::runtimeClass = {"TestNode", &WKPersistent::runtimeClass,
                                               &WKCreatePersistent<TestNode>};
const WKRuntimeClass TestLeaf::runtimeClass = {"TestLeaf", &TestNode::runtimeClass,
                                               &WKCreatePersistent<TestLeaf>};
const WKRuntimeClass TestAbstract::runtimeClass = {"TestAbstract", &WKPersistent::runtimeClass,
                                                   nullptr};
const WKRuntimeClass TestNullFactory::runtimeClass = {"TestNullFactory",
                                                      &WKPersistent::runtimeClass, &noObject};
const WKRuntimeClass TestCounted::runtimeClass = {"TestCounted", &WKPersistent::runtimeClass,
                                                  &WKCreatePersistent<TestCounted>};

// These objects make the records findable by name. A class without one would be unknown to the
// reader, which would refuse its objects with 6212, even though the class itself is compiled in.
const WKRuntimeClassInit g_node(&TestNode::runtimeClass);
const WKRuntimeClassInit g_leaf(&TestLeaf::runtimeClass);
const WKRuntimeClassInit g_abstract(&TestAbstract::runtimeClass);
const WKRuntimeClassInit g_nullFactory(&TestNullFactory::runtimeClass);
const WKRuntimeClassInit g_counted(&TestCounted::runtimeClass);

// A valid first line for archives written by hand: the mark, the version with six decimals, the
// time, five spaces and the newline. With it in front, a failure in a test comes from the content
// behind it.
const char* const kHeader = "#10.201000 1700000000     \n";

// The file without its first line.
std::string body(const std::string& path) {
    // Drops the first line because its time differs from run to run. For a text without a newline,
    // find gives npos, npos + 1 wraps to 0 and the whole text is returned.
    std::string text = readFile(path);
    return text.substr(text.find('\n') + 1);
}

// Runs the reader and gives the code of the storage exception it throws (0 for none).
template <class F>
int storageCode(F&& read, std::vector<std::string>* parameters = nullptr) {
    // Only storage exceptions are turned into a code; another type passes through and fails the
    // calling test. The parameters are left as they were when nothing is thrown, so a caller
    // should look at the code first.
    try {
        read();
    } catch (const WKStorageException& e) {
        if (parameters != nullptr) {
            *parameters = e.getParameters();
        }
        return e.getCode();
    }
    return 0;
}

}  // namespace

TEST(WKArchive, NewArchiveHoldsFirstLineThenOneValuePerLine) {
    TempDir dir;
    std::string path = dir.file("a.arc");
    time_t before = time(nullptr);
    {
        WKArchive out(path, WKArchive::WRITE);
        out << 5 << std::string("ab");
        EXPECT_DOUBLE_EQ(out.getVersion(), 10.201);
        EXPECT_GE(out.getTime(), before);
        // Closed explicitly inside the block, so the destructor later meets an archive that is
        // already closed, as the second close does.
        out.close();
        out.close();  // a second close does nothing
    }
    std::string text = readFile(path);
    std::smatch match;
    // A number takes one line. A string takes a line with its length and then its bytes, so "ab"
    // becomes 2 and ab. The time is captured to compare it with what the reader reports.
    ASSERT_TRUE(std::regex_match(text, match, std::regex("#10\\.201000 ([0-9]+)     \n5\n2\nab\n")))
        << text;
    EXPECT_GE(std::stol(match[1]), before);

    WKArchive in(path, WKArchive::READ);
    EXPECT_DOUBLE_EQ(in.getVersion(), 10.201);
    EXPECT_EQ(in.getTime(), std::stol(match[1]));
    EXPECT_EQ(in.getFileName(), path);
    int number = 0;
    std::string letters;
    in >> number >> letters;
    EXPECT_EQ(number, 5);
    EXPECT_EQ(letters, "ab");
    EXPECT_EQ(storageCode([&] { in >> number; }), 6005);  // nothing after the last line
}

TEST(WKArchive, ScalarsRoundTripInTheirWrittenForm) {
    TempDir dir;
    std::string path = dir.file("s.arc");
    const char raw[] = "two\nlines\r\nand a NUL \0 byte";
    // The length is given explicitly because the text holds a NUL byte, at which a plain
    // conversion would stop. Subtracting 1 leaves out the terminator the compiler adds, so 27
    // bytes remain.
    const std::string withNewlines(raw, sizeof raw - 1);
    {
        WKArchive out(path, WKArchive::WRITE);
        out << -42 << static_cast<short>(-7) << 1234567890123L << -9000000000000LL << 2.5 << 0.25f
            << true << false << 'x' << withNewlines << std::string() << "literal";
    }
    // Booleans become T or F and floating-point values get six decimals. The empty string still
    // takes two lines, the length 0 and an empty one, so that a reader finds the same shape for
    // every string.
    EXPECT_EQ(body(path), "-42\n-7\n1234567890123\n-9000000000000\n2.500000\n0.250000\nT\nF\nx\n" +
                              std::to_string(withNewlines.size()) + "\n" + withNewlines +
                              "\n0\n\n7\nliteral\n");

    WKArchive in(path, WKArchive::READ);
    int i = 0;
    short s = 0;
    long l = 0;
    long long ll = 0;
    double d = 0;
    float f = 0;
    // The starting values differ from the expected ones, here false before a T and true before an
    // F, and "was here" before the empty string. A read that left its target alone would be
    // noticed.
    bool t = false;
    bool fl = true;
    char c = 0;
    std::string text, empty = "was here", literal;
    in >> i >> s >> l >> ll >> d >> f >> t >> fl >> c >> text >> empty >> literal;
    EXPECT_EQ(i, -42);
    EXPECT_EQ(s, -7);
    EXPECT_EQ(l, 1234567890123L);
    EXPECT_EQ(ll, -9000000000000LL);
    // Exact comparison is right here: 2.5 and 0.25 have exact binary forms and need fewer than six
    // decimals, so the text loses nothing.
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(f, 0.25f);
    EXPECT_TRUE(t);
    EXPECT_FALSE(fl);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(text, withNewlines);  // the length keeps newlines inside the string
    EXPECT_EQ(empty, "");
    EXPECT_EQ(literal, "literal");
}

TEST(WKArchive, IntegersAreWrittenAsPrintfWouldAndReadBack) {
    // Files written by earlier versions and read by other tools hold the
    // digits of "%d", "%ld" and "%lld": the writer keeps them byte for byte.
    const std::vector<long long> wide = {0,       1,       -1,          9,         10,
                                         -10,     999999,  LLONG_MIN,   LLONG_MAX, LLONG_MIN + 1,
                                         INT_MIN, INT_MAX, 4294967296LL};
    const std::vector<int> ints = {0, -1, 7, -1000000, INT_MIN, INT_MAX, INT_MIN + 1};
    const std::vector<short> shorts = {0, -1, SHRT_MIN, SHRT_MAX};
    const std::vector<long> longs = {0, -12, LONG_MIN, LONG_MAX};
    TempDir dir;
    std::string path = dir.file("i.arc");
    std::string expected;
    {
        WKArchive out(path, WKArchive::WRITE);
        // Every value through the archive and, for the expected bytes, through snprintf.
        auto write = [&](const auto& values) {
            for (auto value : values) {
                out << value;
                // LLONG_MIN takes 20 characters, and with the newline and the terminator 22, so 32
                // are enough. Widening the smaller types to long long keeps their value and
                // therefore their digits.
                char digits[32];
                int length =
                    snprintf(digits, sizeof digits, "%lld\n", static_cast<long long>(value));
                expected.append(digits, static_cast<size_t>(length));
            }
        };
        write(wide);
        write(ints);
        write(shorts);
        write(longs);
        out << true << false << std::string(1234, 'z');
        expected += "T\nF\n1234\n" + std::string(1234, 'z') + "\n";
    }
    EXPECT_EQ(body(path), expected);

    WKArchive in(path, WKArchive::READ);
    auto readBack = [&](const auto& values) {
        for (auto value : values) {
            // The type follows the list being read, so each width goes through its own read
            // operator and the extremes of that width have to survive it.
            decltype(value) read = 0;
            in >> read;
            EXPECT_EQ(read, value);
        }
    };
    readBack(wide);
    readBack(ints);
    readBack(shorts);
    readBack(longs);
    bool yes = false;
    bool no = true;
    std::string text;
    in >> yes >> no >> text;
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    EXPECT_EQ(text, std::string(1234, 'z'));
}

TEST(WKArchive, FloatingPointIsWrittenAsPrintfWouldInAFileAndInMemory) {
    // Stored instances hold the digits of "%f" (times, costs, weights); the
    // writer keeps them byte for byte, also where printf alone knows the way.
    const std::vector<double> values = {0.0,
                                        -0.0,
                                        2.5,
                                        -123.4567895,
                                        0.0000005,
                                        0.0000004999,
                                        1e-300,
                                        1e22,
                                        DBL_MAX,
                                        -DBL_MAX,
                                        DBL_MIN,
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN()};
    // A float is widened to double before it is printed, so 0.1f is expected with the digits of
    // the widened value. FLT_MAX gives a long line of digits from a float.
    const std::vector<float> floats = {0.1f, -3.75f, FLT_MAX};
    std::string expected;
    for (double value : values) {
        expected += formatPrintf("%f\n", value);
    }
    for (float value : floats) {
        expected += formatPrintf("%f\n", static_cast<double>(value));
    }
    TempDir dir;
    const std::string path = dir.file("f.arc");
    std::string bytes;
    {
        WKArchive out(path, WKArchive::WRITE);
        // The second archive writes into bytes rather than to a file, and "f" is only the name it
        // goes by. Both get the same calls in the same order, so both are compared with one
        // expected text.
        WKArchive memory(WKArchive::InMemory{}, bytes, "f");
        for (double value : values) {
            out << value;
            memory << value;
        }
        for (float value : floats) {
            out << value;
            memory << value;
        }
        // Closed before bytes is compared. The file archive is finished by its destructor at the
        // end of the block.
        memory.close();
    }
    EXPECT_EQ(body(path), expected);
    EXPECT_EQ(bytes.substr(bytes.find('\n') + 1), expected);
    WKArchive in(path, WKArchive::READ);
    for (double value : values) {
        double read = 0;
        in >> read;
        // NaN is unequal to itself, so it cannot be checked with EXPECT_EQ.
        if (std::isnan(value)) {
            EXPECT_TRUE(std::isnan(read));
        } else {
            // Six decimals: what the line holds, as strtod reads it.
            EXPECT_EQ(read, strtod(formatPrintf("%f", value).c_str(), nullptr));
        }
    }
}

TEST(WKArchive, LinesAreReadLeniently) {
    // Carriage returns are dropped, numbers are cut to their width, and a
    // line that is no number reads as 0.
    TempDir dir;
    std::string path = dir.write(
        "l.arc", std::string(kHeader) + "17\r\n2\r\nab\n70000\n4294967301\nnot a number\n1e300\n");
    // The values run into limits one after another. 70000 does not fit a short and keeps its low
    // 16 bits, 70000 - 65536 = 4464. 4294967301 is 2^32 + 5 and is cut to 5 in an int. 1e300 is
    // beyond a float and becomes infinite. The string's length line ends in a carriage return as
    // well, and still reads as 2.
    WKArchive in(path, WKArchive::READ);
    int number = 0;
    std::string text;
    short narrow = 0;
    int cut = 0;
    // Starts at -1 so that the 0 read from a line that is no number shows as a value that was set.
    int none = -1;
    float huge = 0;
    in >> number >> text >> narrow >> cut >> none >> huge;
    EXPECT_EQ(number, 17);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(narrow, static_cast<short>(70000));
    EXPECT_EQ(cut, 5);
    EXPECT_EQ(none, 0);
    EXPECT_TRUE(std::isinf(huge));
}

TEST(WKArchive, DamagedValuesFailWithTheirCodes) {
    struct Case {
        const char* content;
        int code;
    };
    // The strings show what the length line decides. With 3 and abcd, three bytes are taken and
    // the next must be a newline but is d. With 10 and short, only six bytes are left, counting
    // the newline. Lengths out of range are refused with a code of their own, so they are not
    // mistaken for an early end.
    const std::vector<Case> cases = {
        {"X\n", 6006},          // a boolean that is neither T nor F
        {"Tx", 6007},           // no newline after the boolean
        {"3\nabcd\n", 6007},    // a string longer than its length
        {"5000001\n", 6078},    // a string length beyond the guard
        {"-1\nab\n", 6078},     // a negative length
        {"10\nshort\n", 6005},  // the file ends inside the string
        {"", 6005},             // nothing after the first line
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        std::string path =
            dir.write("d" + std::to_string(n++) + ".arc", kHeader + std::string(c.content));
        WKArchive in(path, WKArchive::READ);
        std::vector<std::string> parameters;
        int code = storageCode(
            [&] {
                // The first character picks the type to read: X and T stand for the boolean cases
                // and everything else is read as a string. A new boolean case must begin with one
                // of these two.
                if (c.content[0] == 'X' || c.content[0] == 'T') {
                    bool b = false;
                    in >> b;
                } else {
                    std::string s;
                    in >> s;
                }
            },
            &parameters);
        EXPECT_EQ(code, c.code) << c.content;
        // What the parameters hold depends on the code: for 6006 the offending byte as a decimal
        // number, 88 for X, and for 6005 and 6007 the archive's path.
        if (code == 6006) {
            ASSERT_EQ(parameters.size(), 1u);
            EXPECT_EQ(parameters[0], "88");  // the byte's code
        } else if (code == 6005 || code == 6007) {
            ASSERT_EQ(parameters.size(), 1u);
            EXPECT_EQ(parameters[0], path);
        }
    }
}

TEST(WKArchive, OpeningFailuresAndTheFirstLine) {
    TempDir dir;
    std::string empty = dir.write("empty.arc", "");
    std::string noMark = dir.write("nomark.arc", "10.201000 1700000000     \n1\n");
    std::string missing = dir.file("missing.arc");
    // The directories in this path do not exist, so the open itself fails. The code tells the
    // mode: 6003 for writing and 6002 for appending. For reading, a missing file and a bad first
    // line share 6001.
    std::string noDir = dir.file("no/such/dir/x.arc");
    EXPECT_EQ(storageCode([&] { WKArchive a(empty, WKArchive::READ); }), 6001);
    EXPECT_EQ(storageCode([&] { WKArchive a(noMark, WKArchive::READ); }), 6001);
    EXPECT_EQ(storageCode([&] { WKArchive a(missing, WKArchive::READ); }), 6001);
    EXPECT_EQ(storageCode([&] { WKArchive a(noDir, WKArchive::WRITE); }), 6003);
    EXPECT_EQ(storageCode([&] { WKArchive a(noDir, WKArchive::APPEND); }), 6002);

    // A carriage return at the end of the first line is accepted.
    std::string crlf = dir.write("crlf.arc", "#5.100000 42     \r\n9\n");
    WKArchive in(crlf, WKArchive::READ);
    // Version and time come from the file's own first line, not from the running program: 5.1 and
    // 42 here.
    EXPECT_DOUBLE_EQ(in.getVersion(), 5.1);
    EXPECT_EQ(in.getTime(), 42);
    int nine = 0;
    in >> nine;
    EXPECT_EQ(nine, 9);
}

// The same bytes read from memory as from the file that holds them: the same
// header, values past one buffer and an object graph; damaged content fails
// with the file's codes and names the file.
TEST(WKArchive, ContentReadFromMemoryReadsAsTheFile) {
    TempDir dir;
    const std::string path = dir.file("m.arc");
    std::string large(200000, 'q');
    // A newline inside the string, at the last index of its first 65536 bytes. The reader must go
    // by the stored length; one that stopped at the end of a line would return a shorter string.
    large[65535] = '\n';
    TestNode a;
    TestLeaf b;
    a.value = 7;
    a.name = "seven";
    b.weight = 0.25;
    a.other = &b;
    b.other = &a;
    {
        WKArchive out(path, WKArchive::WRITE);
        for (int i = 0; i < 20000; ++i) {
            out << i;
        }
        // Writing a already writes b inside it, since a refers to b. The final b is therefore just
        // a back-reference, and rb must come out as the very object that ra->other points to.
        out << large << &a << &b;
        out.close();
    }
    const std::string bytes = readFile(path);
    WKArchive fromFile(path, WKArchive::READ);
    WKArchive in(WKArchive::FromMemory{}, bytes, path);
    EXPECT_DOUBLE_EQ(in.getVersion(), fromFile.getVersion());
    EXPECT_EQ(in.getTime(), fromFile.getTime());
    for (int i = 0; i < 20000; ++i) {
        int value = -1;
        in >> value;
        ASSERT_EQ(value, i);
    }
    std::string back;
    TestNode* ra = nullptr;
    TestLeaf* rb = nullptr;
    in >> back >> ra >> rb;
    // The reader hands out plain pointers. There are two objects but four pointers to them, so
    // just these two are given owners; the other members must not be deleted as well.
    std::unique_ptr<TestNode> ownA(ra);
    std::unique_ptr<TestLeaf> ownB(rb);
    EXPECT_EQ(back, large);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(ra->value, 7);
    EXPECT_EQ(ra->name, "seven");
    EXPECT_EQ(ra->other, rb);
    EXPECT_EQ(rb->other, ra);
    EXPECT_EQ(rb->weight, 0.25);
    int past = 0;
    std::vector<std::string> parameters;
    EXPECT_EQ(storageCode([&] { in >> past; }, &parameters), 6005);
    // The name passed with the memory content takes the place of a path in the error's parameters,
    // so a caller can still tell which file the bytes came from.
    EXPECT_EQ(parameters, std::vector<std::string>{path});

    // A header alone, no header, nothing at all, a record cut short.
    const std::string crlf = "#5.100000 42     \r\n9\n";
    WKArchive headed(WKArchive::FromMemory{}, crlf, "crlf");
    int nine = 0;
    headed >> nine;
    EXPECT_EQ(nine, 9);
    EXPECT_EQ(headed.getTime(), 42);
    const std::string noMark = "10.201000 1700000000     \n1\n";
    const std::string empty;
    EXPECT_EQ(storageCode([&] { WKArchive m(WKArchive::FromMemory{}, noMark, "n"); }), 6001);
    EXPECT_EQ(storageCode([&] { WKArchive m(WKArchive::FromMemory{}, empty, "e"); }), 6001);
    const std::string cut = bytes.substr(0, bytes.find("\n19990\n") + 1);
    WKArchive shortened(WKArchive::FromMemory{}, cut, path);
    int read = 0;
    EXPECT_EQ(storageCode([&] {
                  // read goes up only after a value was read without an exception, so it ends as
                  // the number of good reads. The next one finds no bytes and throws 6005.
                  for (int i = 0; i < 20000; ++i, ++read) {
                      int value = 0;
                      shortened >> value;
                  }
              }),
              6005);
    EXPECT_EQ(read, 19990);
}

TEST(WKArchive, AppendKeepsAnExistingFirstLineAndBeginsAnEmptyFile) {
    TempDir dir;
    std::string old = dir.write("old.arc", "#9.500000 12345     \n1\n");
    {
        // The old first line stays byte for byte, and the archive reports its version and time.
        // New values go behind the old ones although the program itself writes 10.201, as the
        // empty file below shows.
        WKArchive out(old, WKArchive::APPEND);
        EXPECT_DOUBLE_EQ(out.getVersion(), 9.5);
        EXPECT_EQ(out.getTime(), 12345);
        out << 2;
    }
    EXPECT_EQ(readFile(old), "#9.500000 12345     \n1\n2\n");

    std::string empty = dir.write("empty.arc", "");
    {
        WKArchive out(empty, WKArchive::APPEND);
        EXPECT_DOUBLE_EQ(out.getVersion(), 10.201);
        out << 7;
        out.close();
    }
    WKArchive in(empty, WKArchive::READ);
    EXPECT_DOUBLE_EQ(in.getVersion(), 10.201);
    int seven = 0;
    in >> seven;
    EXPECT_EQ(seven, 7);
}

TEST(WKArchive, ValuesBeyondOneBufferRoundTrip) {
    TempDir dir;
    std::string path = dir.file("big.arc");
    // The 30000 numbers take about 169 KB and the string another 200 KB, so both run across many
    // fills of a buffer. The -1 behind them shows that the reader stands exactly at the end of the
    // string.
    std::string large(200000, 'q');
    large[65535] = '\n';
    const int count = 30000;
    {
        WKArchive out(path, WKArchive::WRITE);
        for (int i = 0; i < count; ++i) {
            out << i;
        }
        out << large;
        out << -1;
        out.close();
    }
    WKArchive in(path, WKArchive::READ);
    for (int i = 0; i < count; ++i) {
        int value = -1;
        in >> value;
        // An assertion that ends the test: after one wrong value the reader is out of step, and
        // the rest of the 30000 would only repeat the failure.
        ASSERT_EQ(value, i);
    }
    std::string back;
    int last = 0;
    in >> back >> last;
    EXPECT_EQ(back, large);
    EXPECT_EQ(last, -1);
}

TEST(WKArchive, StringTooLongToReadBackIsRefusedWhenWritten) {
    TempDir dir;
    std::string path = dir.file("long.arc");
    WKArchive out(path, WKArchive::WRITE);
    std::string limit(WKArchive::kMaxStringLength, 'a');
    // A string of exactly the limit is allowed; one more character is refused with the code the
    // reader uses for a length it does not accept.
    out << limit;
    limit += 'a';
    EXPECT_EQ(storageCode([&] { out << limit; }), 6078);
    // The refusal must leave nothing behind, not even a length line. The archive stays usable, and
    // reading it gives the long string directly followed by 1.
    out << 1;
    out.close();
    WKArchive in(path, WKArchive::READ);
    std::string back;
    int one = 0;
    in >> back >> one;
    EXPECT_EQ(back.size(), static_cast<size_t>(WKArchive::kMaxStringLength));
    EXPECT_EQ(one, 1);
}

TEST(WKArchive, WriteFailuresAreReported) {
    // /dev/full takes the file open but refuses every byte written.
    std::vector<std::string> parameters;
    EXPECT_EQ(storageCode(
                  [] {
                      WKArchive out("/dev/full", WKArchive::WRITE);
                      // A short value is only buffered, so the failure shows when close writes the
                      // buffer out. A caller that needs to know whether the data arrived has to
                      // call close itself.
                      out << 1;
                      out.close();
                  },
                  &parameters),
              6004);
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0], "/dev/full");
    // The second parameter is the system's own message for the failed write, here that of a device
    // without space.
    EXPECT_EQ(parameters[1], strerror(ENOSPC));

    // A buffer that fills up is written as soon as the next byte comes.
    EXPECT_EQ(storageCode([] {
                  WKArchive out("/dev/full", WKArchive::WRITE);
                  // More than a buffer's worth, so the exception leaves the write operator. The
                  // archive is then destroyed while that exception unwinds, when a second one
                  // escaping the destructor would end the process.
                  out << std::string(WKArchive::kBufferSize + 10, 'z');
              }),
              6004);
    // The destructor swallows the failure of its own flush.
    EXPECT_EQ(storageCode([] {
                  WKArchive out("/dev/full", WKArchive::WRITE);
                  out << 1;
              }),
              0);
}

TEST(WKArchive, SharedObjectAndNullAreWrittenOnceAndReadBackAsSuch) {
    TempDir dir;
    std::string path = dir.file("o.arc");
    TestNode node;
    node.value = 15;
    node.name = "n";
    {
        WKArchive out(path, WKArchive::WRITE);
        out << &node << &node;
        out.WriteObject(nullptr);
        out.close();
    }
    // 2 announces a new object, followed by its class name as a string. The first 15 is the node's
    // value, then come the name and 1 for the null reference; the second 15 is the length of the
    // end tag. The 3 refers back to the node and the last 1 is the null. As 1 and 2 have these
    // meanings, objects are numbered from 3.
    EXPECT_EQ(body(path), "2\n8\nTestNode\n15\n1\nn\n1\n15\n</RuntimeClass>\n3\n1\n");

    WKArchive in(path, WKArchive::READ);
    TestNode* first = nullptr;
    TestNode* second = nullptr;
    // Starts as a valid address, so a null afterwards can only come from the read.
    WKPersistent* none = &node;
    in >> first >> second >> none;
    // One owner for both pointers: first and second are the same object, and a second owner would
    // delete it twice.
    std::unique_ptr<TestNode> owner(first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(first->value, 15);
    EXPECT_EQ(first->name, "n");
    EXPECT_EQ(first->other, nullptr);
}

TEST(WKArchive, ObjectGraphsKeepTheirShape) {
    // Two objects that refer to each other, one that refers to itself, and a
    // subclass object, all in one archive.
    TempDir dir;
    std::string path = dir.file("g.arc");
    TestNode a;
    TestLeaf b;
    TestNode self;
    a.value = 1;
    b.value = 2;
    b.weight = 0.5;
    a.other = &b;
    b.other = &a;
    self.other = &self;
    {
        WKArchive out(path, WKArchive::WRITE);
        // An object has its number before its fields are written. Otherwise b, stored in the
        // middle of a, could not name a as 3, and the object that refers to itself would be
        // written without end. The reader must likewise know an object before it reads the fields.
        out << &a << &self << &b;
    }
    // a is 3, b inside it 4 with a back-reference to 3, self 5 with one to itself.
    EXPECT_EQ(body(path),
              "2\n8\nTestNode\n1\n0\n\n"
              "2\n8\nTestLeaf\n2\n0\n\n3\n0.500000\n15\n</RuntimeClass>\n"
              "15\n</RuntimeClass>\n"
              "2\n8\nTestNode\n0\n0\n\n5\n15\n</RuntimeClass>\n"
              "4\n");

    WKArchive in(path, WKArchive::READ);
    TestNode* ra = nullptr;
    TestNode* rself = nullptr;
    TestLeaf* rb = nullptr;
    in >> ra >> rself >> rb;
    // Each object is owned here through the pointer read for it. The references between them form
    // cycles, so following other to delete objects would reach the same one again.
    std::unique_ptr<TestNode> ownA(ra);
    std::unique_ptr<TestNode> ownSelf(rself);
    std::unique_ptr<TestLeaf> ownB(rb);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    ASSERT_NE(rself, nullptr);
    EXPECT_EQ(ra->other, rb);
    EXPECT_EQ(rb->other, ra);
    EXPECT_EQ(rself->other, rself);
    EXPECT_EQ(rb->weight, 0.5);
    EXPECT_EQ(rb->value, 2);
}

TEST(WKArchive, TypedReadGivesNoneForAnotherClassAndRefsBind) {
    TempDir dir;
    std::string path = dir.file("t.arc");
    TestNode node;
    node.value = 9;
    Ref<TestCounted> counted(new TestCounted());
    counted->label = "c";
    {
        WKArchive out(path, WKArchive::WRITE);
        const TestNode* constNode = &node;
        out << constNode << counted << counted << &node;
    }
    WKArchive in(path, WKArchive::READ);
    // Just some address that is not null, so that the null expected later is seen to be set by the
    // read. It must not be used as a TestLeaf, because the object behind it is a TestNode.
    TestLeaf* wrongClass = reinterpret_cast<TestLeaf*>(&node);
    Ref<TestCounted> first;
    Ref<TestCounted> second;
    WKPersistent* nodeAgain = nullptr;
    in >> wrongClass >> first >> second >> nodeAgain;
    // The node that did not fit the TestLeaf pointer was still read and numbered. The last entry
    // refers back to it, and this is the pointer through which the test gets hold of it and
    // deletes it.
    std::unique_ptr<WKPersistent> owner(nodeAgain);
    EXPECT_EQ(wrongClass, nullptr);  // a TestNode is no TestLeaf
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->label, "c");
    // The two Refs here are the only holders: the archive keeps no reference of its own, although
    // it is still open.
    EXPECT_EQ(first->getCount(), 2);
    ASSERT_NE(dynamic_cast<TestNode*>(nodeAgain), nullptr);
    EXPECT_EQ(dynamic_cast<TestNode*>(nodeAgain)->value, 9);
}

TEST(WKArchive, DamagedObjectRecordsFailSafely) {
    struct Case {
        const char* name;
        std::string content;
        int code;
        std::vector<std::string> parameters;
    };
    TempDir dir;
    // Names must match exactly, so testnode is as unknown as NoClass. In the noend case the fields
    // are complete, but the string Other stands where the end tag should be. 7 refers to an object
    // in an archive that has none yet, and 0 is neither null, nor a new object, nor a number given
    // to one.
    const std::vector<Case> cases = {
        // A class this program does not know: its fields would otherwise be
        // read as the caller's next values.
        {"unknown", "2\n7\nNoClass\n5\n1\n", 6212, {"NoClass", dir.file("unknown.arc")}},
        {"case", "2\n8\ntestnode\n", 6212, {"testnode", dir.file("case.arc")}},
        {"nofactory", "2\n12\nTestAbstract\n15\n</RuntimeClass>\n", 6211, {}},
        {"base", "2\n12\nWKPersistent\n15\n</RuntimeClass>\n", 6211, {}},
        {"noend", "2\n8\nTestNode\n1\n0\n\n1\n5\nOther\n", 6008, {dir.file("noend.arc")}},
        {"number", "7\n", 6009, {}},
        {"zero", "0\n", 6009, {}},
    };
    for (const Case& c : cases) {
        std::string path = dir.write(std::string(c.name) + ".arc", kHeader + c.content);
        WKArchive in(path, WKArchive::READ);
        std::vector<std::string> parameters;
        WKPersistent* object = nullptr;
        int code = 0;
        int severity = 0;
        try {
            object = in.ReadObject();
        } catch (const WKStorageException& e) {
            code = e.getCode();
            severity = e.getSeverity();
            parameters = e.getParameters();
        }
        EXPECT_EQ(object, nullptr) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        // Severity 1 belongs to a known class that cannot be created; the other damage in this
        // table has severity 4.
        EXPECT_EQ(severity, c.code == 6211 ? 1 : 4) << c.name;
        EXPECT_EQ(parameters, c.parameters) << c.name;
    }
}

TEST(WKArchive, FactoryWithoutObjectFailsAsCommonException) {
    TempDir dir;
    std::string path = dir.write("n.arc", kHeader + std::string("2\n15\nTestNullFactory\n"));
    WKArchive in(path, WKArchive::READ);
    // Caught by hand because storageCode lets this type through. If ReadObject returned instead,
    // the failure is recorded explicitly, since no check in the handler would run.
    try {
        WKPersistent* object = in.ReadObject();
        ADD_FAILURE() << "read " << object;
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 2);
        EXPECT_EQ(e.getSeverity(), 4);
    }
}

TEST(WKRuntimeClass, RecordsAreFoundByExactNameAndKnowTheirBases) {
    EXPECT_EQ(WKRuntimeClass::find("TestLeaf"), &TestLeaf::runtimeClass);
    EXPECT_EQ(WKRuntimeClass::find("WKPersistent"), &WKPersistent::runtimeClass);
    EXPECT_EQ(WKRuntimeClass::find("testleaf"), nullptr);
    EXPECT_EQ(WKRuntimeClass::find(""), nullptr);
    EXPECT_STREQ(WKPersistent().getRuntimeClass()->m_className, "WKPersistent");
    EXPECT_EQ(WKPersistent::runtimeClass.m_baseClass, nullptr);
    // The root has neither base nor factory. That is why a stored object of class WKPersistent is
    // refused with 6211 and not as an unknown class.
    EXPECT_EQ(WKPersistent::runtimeClass.m_factory, nullptr);

    EXPECT_TRUE(TestLeaf::runtimeClass.isDerivedFrom(&TestLeaf::runtimeClass));
    EXPECT_TRUE(TestLeaf::runtimeClass.isDerivedFrom(&TestNode::runtimeClass));
    EXPECT_TRUE(TestLeaf::runtimeClass.isDerivedFrom(&WKPersistent::runtimeClass));
    EXPECT_FALSE(TestNode::runtimeClass.isDerivedFrom(&TestLeaf::runtimeClass));
    EXPECT_FALSE(TestLeaf::runtimeClass.isDerivedFrom(&TestAbstract::runtimeClass));
    // The chain of bases ends in a null pointer, and that end must not count as a match for a null
    // argument.
    EXPECT_FALSE(TestLeaf::runtimeClass.isDerivedFrom(nullptr));

    std::unique_ptr<WKPersistent> made(TestLeaf::runtimeClass.createObject());
    ASSERT_NE(dynamic_cast<TestLeaf*>(made.get()), nullptr);
    EXPECT_EQ(made->getRuntimeClass(), &TestLeaf::runtimeClass);
    try {
        WKPersistent* none = TestAbstract::runtimeClass.createObject();
        ADD_FAILURE() << "created " << none;
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6211);
        EXPECT_EQ(e.getSeverity(), 1);
    }
}

TEST(WKArchive, ContainersRoundTripInTheirLayout) {
    TempDir dir;
    std::string path = dir.file("c.arc");
    // Given in the order b, a, but a map iterates by key, so the archive holds a first.
    std::map<std::string, int> map = {{"b", 2}, {"a", 1}};
    std::list<int> list = {3, 1, 2};
    std::vector<std::string> vector = {"x", "yz"};
    std::pair<int, std::string> pair = {4, "p"};
    std::map<int, std::list<std::pair<short, bool>>> nested = {{1, {{7, true}}}, {2, {}}};
    {
        WKArchive out(path, WKArchive::WRITE);
        out << map;
        out << list << vector << pair << nested;
    }
    std::string text = body(path);
    EXPECT_EQ(text.substr(0, text.find("<List>") - 2),
              "5\n<Map>\n2\n1\na\n1\n1\nb\n2\n6\n</Map>\n");
    EXPECT_NE(text.find("6\n<List>\n3\n3\n1\n2\n7\n</List>\n"), std::string::npos);
    EXPECT_NE(text.find("8\n<Vector>\n2\n1\nx\n2\nyz\n9\n</Vector>\n"), std::string::npos);
    // A pair carries no count, as it has two members at all times: 4, then the string p with its
    // length.
    EXPECT_NE(text.find("6\n<Pair>\n4\n1\np\n7\n</Pair>\n"), std::string::npos);

    WKArchive in(path, WKArchive::READ);
    std::map<std::string, int> mapBack;
    std::list<int> listBack;
    std::vector<std::string> vectorBack;
    std::pair<int, std::string> pairBack;
    std::map<int, std::list<std::pair<short, bool>>> nestedBack;
    in >> mapBack >> listBack >> vectorBack >> pairBack >> nestedBack;
    EXPECT_EQ(mapBack, map);
    EXPECT_EQ(listBack, list);
    EXPECT_EQ(vectorBack, vector);
    EXPECT_EQ(pairBack, pair);
    EXPECT_EQ(nestedBack, nested);
}

// A caller that wants exactly the stored content has to pass an empty map or vector; only a list
// is cleared by the read.
TEST(WKArchive, ContainersReadIntoFilledOnes) {
    TempDir dir;
    std::string path = dir.file("f.arc");
    {
        WKArchive out(path, WKArchive::WRITE);
        out << std::map<std::string, int>{{"a", 1}, {"b", 2}};
        out << std::list<int>{1, 2};
        out << std::vector<int>{3};
    }
    WKArchive in(path, WKArchive::READ);
    std::map<std::string, int> map = {{"a", 10}, {"z", 26}};
    std::list<int> list = {9, 9, 9};
    std::vector<int> vector = {1, 2};
    in >> map >> list >> vector;
    // A map adds the keys it lacks and keeps its own values; a list is
    // replaced; a vector grows.
    EXPECT_EQ(map, (std::map<std::string, int>{{"a", 10}, {"b", 2}, {"z", 26}}));
    EXPECT_EQ(list, (std::list<int>{1, 2}));
    EXPECT_EQ(vector, (std::vector<int>{1, 2, 3}));
}

TEST(WKArchive, ContainersWithObjects) {
    TempDir dir;
    std::string path = dir.file("co.arc");
    TestNode shared;
    shared.value = 3;
    Ref<TestCounted> counted(new TestCounted());
    counted->label = "k";
    {
        WKArchive out(path, WKArchive::WRITE);
        // Null and repeated entries keep their places: the vector is stored as one full record, a
        // null and a back-reference. Numbers belong to the archive and not to a container, so a
        // back-reference may point into an earlier one.
        out << std::vector<TestNode*>{&shared, nullptr, &shared};
        out << std::map<std::string, Ref<TestCounted>>{{"one", counted}, {"two", counted}};
    }
    WKArchive in(path, WKArchive::READ);
    std::vector<TestNode*> nodes;
    std::map<std::string, Ref<TestCounted>> refs;
    in >> nodes >> refs;
    ASSERT_EQ(nodes.size(), 3u);
    // Entries 0 and 2 are the same object, so one owner is enough and deleting every entry of the
    // vector would be wrong.
    std::unique_ptr<TestNode> owner(nodes[0]);
    EXPECT_EQ(nodes[0]->value, 3);
    EXPECT_EQ(nodes[1], nullptr);
    EXPECT_EQ(nodes[2], nodes[0]);
    // Checked first because operator[] adds an empty Ref for a key that is missing, and reaching
    // for its label would then go through a null reference.
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs["one"], refs["two"]);
    EXPECT_EQ(refs["one"]->label, "k");
}

TEST(WKArchive, MissingContainerTagsFailWithTheirCodes) {
    struct Case {
        const char* content;
        int which;  // 0 map, 1 list, 2 vector, 3 pair
        int code;
    };
    // Each container has one code for a wrong start tag and the next one for a wrong end tag. For
    // the end, the content must be complete up to that point: the map has the count 0 and then a
    // start tag where </Map> belongs, and the pair has its members 1 and 2 and then the end tag of
    // a map.
    const std::vector<Case> cases = {
        {"5\n<Xap>\n", 0, 6010},    {"5\n<Map>\n0\n5\n<Map>\n", 0, 6011},
        {"5\n<Map>\n", 1, 6012},    {"6\n<List>\n1\n1\n5\n<Map>\n", 1, 6013},
        {"6\n<List>\n", 2, 6014},   {"8\n<Vector>\n0\n6\n</Map>\n", 2, 6015},
        {"8\n<Vector>\n", 3, 6076}, {"6\n<Pair>\n1\n2\n6\n</Map>\n", 3, 6077},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path =
            dir.write("m" + std::to_string(c.code) + ".arc", kHeader + std::string(c.content));
        WKArchive in(path, WKArchive::READ);
        std::map<int, int> map;
        std::list<int> list;
        std::vector<int> vector;
        std::pair<int, int> pair;
        std::vector<std::string> parameters;
        int severity = 0;
        int code = 0;
        try {
            switch (c.which) {
                case 0:
                    in >> map;
                    break;
                case 1:
                    in >> list;
                    break;
                case 2:
                    in >> vector;
                    break;
                default:
                    in >> pair;
                    break;
            }
        } catch (const WKStorageException& e) {
            code = e.getCode();
            severity = e.getSeverity();
            parameters = e.getParameters();
        }
        EXPECT_EQ(code, c.code);
        // Lower than the 4 of a damaged object record. A new container kind has to use the same
        // severity and name the file as its single parameter to fit this test.
        EXPECT_EQ(severity, 3);
        EXPECT_EQ(parameters, std::vector<std::string>{path});
    }
}

TEST(WKArchive, SkipToLineStopsOnlyWhereTheTextEndsALine) {
    TempDir dir;
    std::string path = dir.write(
        "k.arc", kHeader + std::string("a MARK in the middle, then MARK\r\nends with MARK\n42\n"));
    {
        WKArchive in(path, WKArchive::READ);
        // The first line holds the text at its end too, but its first occurrence
        // is in the middle.
        EXPECT_TRUE(in.skipToLine("MARK"));
        int next = 0;
        in >> next;
        // The reader stands at the start of the line after the match, so the next value is 42.
        EXPECT_EQ(next, 42);
    }
    WKArchive in(path, WKArchive::READ);
    // A fresh archive is used because the search only moves forward. Without a match it runs
    // through the rest of the file and returns false instead of throwing.
    EXPECT_FALSE(in.skipToLine("absent"));
}

TEST(WKArchive, ContextKeepsTheFirstEntry) {
    TempDir dir;
    WKArchive out(dir.file("x.arc"), WKArchive::WRITE);
    int first = 1;
    int second = 2;
    EXPECT_EQ(out.getContext("flow"), nullptr);
    out.setContext("flow", &first);
    // A second entry under a name in use is ignored without an error, so whoever sets the context
    // first decides it. The archive gives back the same address it was given, so the object behind
    // it has to live as long as it is looked up.
    out.setContext("flow", &second);
    EXPECT_EQ(out.getContext("flow"), &first);
    EXPECT_EQ(out.getContext("other"), nullptr);
}
