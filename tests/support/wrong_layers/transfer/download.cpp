// A fixture of the include_layers_refuses test: a header of the project named without its folder.
#include "result.h"
#include "kelvra_config.h"
#include "transfer/result.h"
