/*
 * Builds the server options once, on first use, and shares them.
 */
#include "launcher/update_server.h"

#include "settings/settings.h"

const HttpOptions& updateServerOptions()
{
    static const HttpOptions options{USER_AGENT, CA_FILE};
    return options;
}
