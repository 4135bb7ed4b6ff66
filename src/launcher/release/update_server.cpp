/*
 * Builds the jar's address and three sets of HTTP options. The downloads and reports start from a
 * copy of updateServerOptions(), so a change there reaches them unless they override it.
 */
#include "launcher/release/update_server.h"

#include "settings/settings.h"

#include <chrono>

std::string releaseJarUrl(const std::string& version)
{
    return UPDATE_SERVER_URL + "/launcher/releases/" + LAUNCHER_PREFIX + version + LAUNCHER_SUFFIX;
}

const HttpOptions& updateServerOptions()
{
    // Built once, on the first call; callers share the returned reference.
    static const HttpOptions options = [] {
        HttpOptions small;
        small.userAgent = USER_AGENT;
        small.caFile = CA_FILE;
        small.totalTimeout = std::chrono::seconds(60);
        return small;
    }();
    return options;
}

const HttpOptions& downloadOptions()
{
    static const HttpOptions options = [] {
        HttpOptions large = updateServerOptions();
        // Zero lifts the inherited 60 s limit; the low speed pair below ends a stalled transfer
        // instead.
        large.totalTimeout = std::chrono::milliseconds(0);
        large.lowSpeedLimit = 1024;
        large.lowSpeedTime = std::chrono::seconds(60);
        return large;
    }();
    return options;
}

const HttpOptions& reportOptions()
{
    static const HttpOptions options = [] {
        HttpOptions report = updateServerOptions();
        report.connectTimeout = HEALTH_REPORT_WAIT;
        report.stepTimeout = HEALTH_REPORT_WAIT;
        report.totalTimeout = HEALTH_REPORT_WAIT;
        return report;
    }();
    return options;
}
