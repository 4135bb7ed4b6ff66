// A fixture of the include_layers_refuses test: base includes a layer above it.
#pragma once

#include "launcher/version.h"
