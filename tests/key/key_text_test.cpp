/*
 * Checks the two directions between a 32-bit key and its eight hex digits: FormatKeyText writes
 * capitals and a NUL, and ParseKeyText reads digits of either case and tells whether all eight
 * were valid. Expected values come from the C library's strtoul and snprintf, so the code is not
 * measured against itself. Besides the result, the tests pin down what a failed parse leaves in
 * the key and how far the parser may read. For the latter, GuardedText makes a read too far crash
 * the test.
 */
#include "key/key_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace corvane {
namespace {

// Preset in the key before a parse, so that a parser which leaves the key untouched is noticed
// wherever another value is expected.
constexpr CipherKey Garbage = 0xDEADBEEF;

// Written out as ranges, so that the result does not depend on the locale. It takes an int so that
// bytes from 128 up stay positive.
bool IsHexDigit(int byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
           (byte >= 'a' && byte <= 'f');
}

// The value of a run of hex digits, read by the C library as an independent oracle.
CipherKey HexValue(const std::string& digits) {
    // The callers pass at most eight digits, so the value fits in 32 bits and the cast loses
    // nothing. No digits at all count as 0.
    return digits.empty() ? 0 : static_cast<CipherKey>(std::strtoul(digits.c_str(), nullptr, 16));
}

std::string Formatted(CipherKey key) {
    // Eight digits and the NUL.
    char text[9];
    FormatKeyText(key, text);
    return text;
}

// Bytes placed so that the last one lies just before an inaccessible page: any read past
// them faults.
class GuardedText {
public:
    // The bytes must fit in one page, since they are placed at the end of the first of two. The
    // object owns both pages and cannot be copied, as a second owner would unmap them again.
    explicit GuardedText(const std::string& bytes) {
        page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* area =
            ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        base_ = static_cast<char*>(area);
        // Only the second page is closed off; the first stays writable for the copy below.
        if (::mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            throw std::runtime_error("mprotect failed");
        }
        // With pages of 4096 bytes, nine bytes start at offset 4087 and end at 4095, the last
        // readable one.
        text_ = base_ + page_ - bytes.size();
        std::memcpy(text_, bytes.data(), bytes.size());
    }
    ~GuardedText() { ::munmap(base_, 2 * page_); }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    const char* text() const { return text_; }

private:
    std::size_t page_ = 0;
    char* base_ = nullptr;
    char* text_ = nullptr;
};

TEST(KeyTextTest, KnownKeysFormatAndParse) {
    struct Case {
        CipherKey key;
        const char* text;
    };
    const Case cases[] = {
        {0x00000000, "00000000"}, {0xFFFFFFFF, "FFFFFFFF"}, {0x00000001, "00000001"},
        {0x80000000, "80000000"}, {0x7FFFFFFF, "7FFFFFFF"}, {0x80000001, "80000001"},
        {0x12345678, "12345678"}, {0xDEADBEEF, "DEADBEEF"}, {0x0A0B0C0D, "0A0B0C0D"},
        {0xF0F0F0F0, "F0F0F0F0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Formatted(c.key), c.text);
        CipherKey key = Garbage;
        EXPECT_TRUE(ParseKeyText(c.text, key)) << c.text;
        EXPECT_EQ(key, c.key) << c.text;
    }
}

TEST(KeyTextTest, FormatWritesEightDigitsAndANulOnly) {
    char buffer[12];
    // Fills the buffer with a mark, so that a write past the ninth byte shows in the last three.
    std::memset(buffer, '#', sizeof buffer);
    FormatKeyText(0xABCDEF01, buffer);
    // The length is given because a string built from the literal alone would end before the NUL.
    EXPECT_EQ(std::string(buffer, 9), std::string("ABCDEF01\0", 9));
    EXPECT_EQ(std::string(buffer + 9, 3), "###");
}

TEST(KeyTextTest, EveryByteAtEveryPosition) {
    const std::string base = "13579BDF";
    for (std::size_t position = 0; position < 8; ++position) {
        for (int byte = 0; byte <= 255; ++byte) {
            std::string text = base;
            // Where char is signed, bytes from 128 up become negative here, so the parser is tried
            // with negative characters as well.
            text[position] = static_cast<char>(byte);
            CipherKey key = Garbage;
            const bool accepted = ParseKeyText(text.c_str(), key);
            SCOPED_TRACE("position " + std::to_string(position) + ", byte " + std::to_string(byte));
            if (IsHexDigit(byte)) {
                EXPECT_TRUE(accepted);
                EXPECT_EQ(key, HexValue(text));
            } else {
                EXPECT_FALSE(accepted);
                // A failed parse leaves the digits before the bad one, moved up by one digit. With
                // a bad byte at position 3, "135" gives 0x135 << 4 = 0x1350; at position 0 the key
                // is 0.
                EXPECT_EQ(key, HexValue(base.substr(0, position)) << 4);
            }
        }
    }
}

TEST(KeyTextTest, ShortTextsFailAtTheirNulAndAreNotReadPastIt) {
    const std::string digits = "89abCDEF";
    for (std::size_t length = 0; length < 8; ++length) {
        const std::string prefix = digits.substr(0, length);
        // The NUL is the last readable byte, so a parser that went on past it would fault.
        const GuardedText guarded(prefix + '\0');
        CipherKey key = Garbage;
        EXPECT_FALSE(ParseKeyText(guarded.text(), key)) << '"' << prefix << '"';
        // The same rule as for a bad character, with the NUL as the bad one: "89a" leaves 0x89A0,
        // and the empty text leaves 0.
        EXPECT_EQ(key, HexValue(prefix) << 4) << '"' << prefix << '"';
    }
}

TEST(KeyTextTest, ReadsNoMoreThanEightCharacters) {
    // Eight digits and no NUL, right before an unreadable page.
    const GuardedText unterminated("C0FFEE42");
    CipherKey key = Garbage;
    EXPECT_TRUE(ParseKeyText(unterminated.text(), key));
    EXPECT_EQ(key, 0xC0FFEE42u);

    // Whatever follows the eighth character is the caller's length check's business.
    for (const char* text : {"123456789", "12345678 ", "12345678zz", "00000000-"}) {
        key = Garbage;
        EXPECT_TRUE(ParseKeyText(text, key)) << text;
        // The first eight characters alone decide the key, even when the ninth is a digit as in
        // "123456789", which gives 0x12345678.
        EXPECT_EQ(key, HexValue(std::string(text, 8))) << text;
    }
}

TEST(KeyTextTest, CaseDoesNotMatter) {
    const char* spellings[] = {"DEADBEEF", "deadbeef", "DeAdBeEf", "dEaDbEeF", "deadBEEF"};
    for (const char* text : spellings) {
        CipherKey key = Garbage;
        EXPECT_TRUE(ParseKeyText(text, key)) << text;
        EXPECT_EQ(key, 0xDEADBEEFu) << text;
        EXPECT_EQ(Formatted(key), "DEADBEEF");
    }
}

TEST(KeyTextTest, RandomKeysRoundTrip) {
    // A fixed seed makes the same keys come up in each run, so a failure can be repeated.
    std::mt19937 generator(20240611);
    for (int i = 0; i < 100000; ++i) {
        const auto key = static_cast<CipherKey>(generator());
        const std::string text = Formatted(key);
        char oracle[16];
        std::snprintf(oracle, sizeof oracle, "%08X", static_cast<unsigned>(key));
        ASSERT_EQ(text, oracle);
        // Differs from the expected key in every bit, so a parse that wrote nothing could not
        // pass.
        CipherKey back = ~key;
        ASSERT_TRUE(ParseKeyText(text.c_str(), back)) << text;
        ASSERT_EQ(back, key) << text;
    }
}

TEST(KeyTextTest, RandomTextsRoundTripInCapitals) {
    const std::string accepted = "0123456789ABCDEFabcdef";
    std::mt19937 generator(7);
    // Both bounds are included, hence the size less one: indexes 0 to 21 for the 22 characters.
    std::uniform_int_distribution<std::size_t> pick(0, accepted.size() - 1);
    for (int i = 0; i < 100000; ++i) {
        std::string text(8, ' ');
        for (char& character : text) {
            character = accepted[pick(generator)];
        }
        CipherKey key = Garbage;
        ASSERT_TRUE(ParseKeyText(text.c_str(), key)) << text;
        std::string capitals = text;
        // Raises only a to f, since the digits and capitals are already in the form that the
        // formatter writes: "89abCDEF" is expected back as "89ABCDEF".
        for (char& character : capitals) {
            if (character >= 'a' && character <= 'f') {
                character = static_cast<char>(character - 'a' + 'A');
            }
        }
        ASSERT_EQ(Formatted(key), capitals);
    }
}

} // namespace
} // namespace corvane
