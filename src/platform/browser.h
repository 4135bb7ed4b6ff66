// Hands an address to the user's browser without waiting; failures are silent.
#pragma once

#include <string>

void openInBrowser(const std::string& url);
