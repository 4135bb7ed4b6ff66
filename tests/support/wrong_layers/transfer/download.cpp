// A fixture of the include_layers_refuses test: a header of the project named without its folder.
#include "kelvra_config.h"
#include "result.h"
#include "transfer/result.h"
