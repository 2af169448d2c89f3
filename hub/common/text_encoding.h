#pragma once

#include <string>
#include <string_view>

// Conversions of UTF-8 text into the single-byte encodings that report files use.
namespace zentavo::hub {

// Windows-1252 bytes (the PDF fonts' WinAnsiEncoding). Characters outside it, bytes that are not
// valid UTF-8 and control characters become "?"; tabs and line breaks become spaces because
// every text is drawn on one line.
std::string utf8_to_cp1252(std::string_view utf8);

// True when every character of the text has a Windows-1252 byte.
bool is_cp1252_representable(std::string_view utf8);

// PDFDocEncoding bytes for the document information strings; anything outside it becomes "?".
std::string utf8_to_pdf_doc(std::string_view utf8);

// The platform's text encoding for files a user opens in other programs: UTF-8 unchanged on
// Linux, the active ANSI code page on Windows with "?" for what it cannot represent.
std::string utf8_to_platform(std::string_view utf8);

} // namespace zentavo::hub
