// A fixture of the include_layers_refuses test: release/ includes its sibling install/.
#pragma once

#include "launcher/install/install_state.h"
#include "launcher/java/java_runtimes.h"
