// A fixture of the include_layers_refuses test: Linux code includes a Windows header.
#include "platform/http.h"
#include "platform/windows/proxy.h"
