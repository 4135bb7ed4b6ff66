// The full path of this program's executable file, of any length.
#pragma once

#include <string>

std::wstring ownExecutablePath();
