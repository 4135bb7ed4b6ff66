// How the program speaks to the update server: its user agent and the
// authorities it trusts, as the build set them.
#pragma once

#include "platform/http.h"

const HttpOptions& updateServerOptions();
