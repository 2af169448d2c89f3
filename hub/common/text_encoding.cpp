/*
 * Turns UTF-8 into single-byte encodings by decoding one code point at a time and looking up its
 * byte. The conversions to Windows-1252 and PDFDocEncoding share one loop, convert, and differ
 * only in the lookup passed to it. Decoding failures travel through the same path as a marker
 * value that no lookup knows, so they end as "?" without separate handling. The platform
 * conversion stands apart: it uses the Windows API, or copies the text on other systems.
 */
#include "hub/common/text_encoding.h"

#include <array>
#include <cstdint>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zentavo::hub {
namespace {

// Lies above U+10FFFF, so it can't collide with a decoded character, and neither the ranges nor
// the tables of the lookups match it.
constexpr char32_t INVALID = 0xFFFFFFFF;

// Decodes one code point at `pos` and advances it; a malformed sequence yields INVALID and
// skips one byte, so the rest of the text still decodes.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    // The caller guarantees pos < text.size(). Each path below moves pos forward by at least one,
    // which is what ends the callers' loops.
    const auto lead = static_cast<unsigned char>(text[pos]);
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // The mask keeps the payload bits of the lead byte; minimum is the smallest code point
        // that needs this length, used below to reject overlong forms.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) with no lead before it, or a lead from 0xF8 up, can't
        // start a sequence.
        ++pos;
        return INVALID;
    }
    // The sequence is cut off by the end of the text; without this check the loop below would read
    // past the view.
    if (pos + length > text.size()) {
        ++pos;
        return INVALID;
    }
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if ((byte & 0xC0) != 0x80) {
            ++pos;
            return INVALID;
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        value = (value << 6) | (byte & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        // Example: C1 81 decodes to 0x41, below the minimum 0x80, so it is refused. The 81 is then
        // read on its own and refused too, which gives two "?" in the output.
        ++pos;
        return INVALID;
    }
    pos += length;
    return value;
}

// One table entry: a Unicode code point and the single byte that stands for it in the target
// encoding.
struct HighByte {
    char32_t code_point;
    unsigned char byte;
};

// Windows-1252 0x80-0x9F; the five unassigned bytes are left out.
constexpr std::array<HighByte, 27> CP1252_HIGH{{
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
}};

// PDFDocEncoding 0x18-0x1F and 0x80-0xA0 (0x9F is unassigned, 0xA0 is the euro sign).
constexpr std::array<HighByte, 40> PDF_DOC_SPECIAL{{
    {0x02D8, 0x18}, {0x02C7, 0x19}, {0x02C6, 0x1A}, {0x02D9, 0x1B}, {0x02DD, 0x1C}, {0x02DB, 0x1D},
    {0x02DA, 0x1E}, {0x02DC, 0x1F}, {0x2022, 0x80}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2026, 0x83},
    {0x2014, 0x84}, {0x2013, 0x85}, {0x0192, 0x86}, {0x2044, 0x87}, {0x2039, 0x88}, {0x203A, 0x89},
    {0x2212, 0x8A}, {0x2030, 0x8B}, {0x201E, 0x8C}, {0x201C, 0x8D}, {0x201D, 0x8E}, {0x2018, 0x8F},
    {0x2019, 0x90}, {0x201A, 0x91}, {0x2122, 0x92}, {0xFB01, 0x93}, {0xFB02, 0x94}, {0x0141, 0x95},
    {0x0152, 0x96}, {0x0160, 0x97}, {0x0178, 0x98}, {0x017D, 0x99}, {0x0131, 0x9A}, {0x0142, 0x9B},
    {0x0153, 0x9C}, {0x0161, 0x9D}, {0x017E, 0x9E}, {0x20AC, 0xA0},
}};

// A linear search, so the tables need no particular order; none means the encoding has no byte for
// the code point.
template <std::size_t N>
std::optional<unsigned char> find_byte(const std::array<HighByte, N>& table, char32_t cp) {
    for (const auto& entry : table) {
        if (entry.code_point == cp)
            return entry.byte;
    }
    return std::nullopt;
}

// Printable ASCII and 0xA0 to 0xFF have the same number in Unicode and Windows-1252; only the
// range between them needs the table. Control characters, 0x7F included, get no byte.
std::optional<unsigned char> cp1252_byte(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F)
        return static_cast<unsigned char>(cp);
    if (cp >= 0xA0 && cp <= 0xFF)
        return static_cast<unsigned char>(cp);
    return find_byte(CP1252_HIGH, cp);
}

std::optional<unsigned char> pdf_doc_byte(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F)
        return static_cast<unsigned char>(cp);
    // 0xA0 is left out because that byte is the euro sign here, and 0xAD because it has no
    // character in this encoding. A no-break space (U+00A0) therefore finds no byte and becomes
    // "?".
    if (cp >= 0xA1 && cp <= 0xFF && cp != 0xAD)
        return static_cast<unsigned char>(cp);
    return find_byte(PDF_DOC_SPECIAL, cp);
}

// Lookup takes a code point and returns an optional byte. One byte comes out for each code point
// or malformed byte, so the result is never longer than the input and the reserve is enough.
template <typename Lookup> std::string convert(std::string_view utf8, Lookup lookup) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = next_code_point(utf8, pos);
        // Tested before the lookup, which has no byte for these three and would turn them into
        // "?". A CR LF pair gives two spaces.
        if (cp == U'\t' || cp == U'\n' || cp == U'\r') {
            out += ' ';
        } else if (const auto byte = lookup(cp)) {
            out += static_cast<char>(*byte);
        } else {
            out += '?';
        }
    }
    return out;
}

} // namespace

std::string utf8_to_cp1252(std::string_view utf8) {
    return convert(utf8, cp1252_byte);
}

bool is_cp1252_representable(std::string_view utf8) {
    // Stricter than utf8_to_cp1252 about tabs and line breaks: they have no byte of their own, so
    // a text holding one gives false although the conversion would write a space. Empty text gives
    // true.
    for (std::size_t pos = 0; pos < utf8.size();) {
        if (!cp1252_byte(next_code_point(utf8, pos)))
            return false;
    }
    return true;
}

std::string utf8_to_pdf_doc(std::string_view utf8) {
    return convert(utf8, pdf_doc_byte);
}

#ifdef _WIN32
std::string utf8_to_platform(std::string_view utf8) {
    // A system set to UTF-8 as its code page needs no conversion (and refuses a default char).
    if (utf8.empty() || GetACP() == CP_UTF8)
        return std::string(utf8);
    const int source_length = static_cast<int>(utf8.size());
    // The call with no output buffer only measures. The source length is passed explicitly, so no
    // terminating zero is counted; a length of zero would make the call fail, which is why empty
    // text returned above.
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), source_length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), source_length, wide.data(), wide_length);
    // No best-fit mapping: a character the code page lacks becomes "?", never a look-alike.
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length,
                                           nullptr, 0, "?", nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_length, out.data(), length,
                        "?", nullptr);
    return out;
}
#else
std::string utf8_to_platform(std::string_view utf8) {
    return std::string(utf8);
}
#endif

} // namespace zentavo::hub
