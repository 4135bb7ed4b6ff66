// Conversion between UTF-8 text and the UTF-16 text of Windows' wide functions.
#pragma once

#include <string>

std::wstring toWide(const std::string& text);
std::string toUtf8(const std::wstring& text);
