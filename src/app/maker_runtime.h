// The maker's Java runtime in a run, in builds with release keys only: its
// signed manifest is read, at most once a run, only where the run would
// otherwise stop for want of Java (none found at all; a release that needs a
// newer Java than any found) and where the launcher starts with the maker's
// runtime, which then takes a newer one when one is published. A run with
// the user's own Java that will do reads nothing of it. While a runtime is
// installed the run prints "Installing Java <version> for the launcher..."
// and the download's progress; the log says what became of it, and when the
// launcher starts with the maker's runtime.
#pragma once

#include "app/run_log.h"
#include "launcher/java/java_runtimes.h"
#include "launcher/release/manifest.h"
#include "transfer/result.h"

#include <optional>

class MakerRuntimeOffer {
public:
    // runtimes: the run's search, which takes an installed runtime as its
    // last place. context: the run's clock and install folder.
    MakerRuntimeOffer(const ManifestContext& context, JavaRuntimes& runtimes, RunLog& log);

    // Installs the published runtime when its Java release is at least
    // required (any, when nothing is required): whether one was installed.
    bool install(std::optional<int> required);

    // When a jar needing this release (nothing: none stated) starts with the
    // maker's runtime: a newer published one that meets it is installed, to
    // start the jar with instead.
    void refresh(std::optional<int> required);

private:
    const Result<Manifest>& published();
    bool installPublished(const Manifest& manifest, int java);

    ManifestContext context_;
    JavaRuntimes& runtimes_;
    RunLog& log_;
    std::optional<Result<Manifest>> published_;
};
