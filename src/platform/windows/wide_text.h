// Conversion of UTF-8 text to the UTF-16 text of Windows' wide functions.
#pragma once

#include <string>

std::wstring toWide(const std::string& text);
