// The demo's stand-in for the Kelvra Launcher: started as
// `java -jar JAR --dir DIR`, it notes its version and start time in
// DIR/demo-launcher.log and ends. Its version comes from the jar manifest's
// Implementation-Version, which the demo sets when it builds each jar.
package kelvra.demo;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.time.OffsetDateTime;
import java.time.temporal.ChronoUnit;

public final class DemoLauncher {
    private static final String LOG_NAME = "demo-launcher.log";

    private DemoLauncher() {
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 2 || !args[0].equals("--dir")) {
            System.err.println("usage: java -jar JAR --dir DIR");
            System.exit(2);
        }
        String line = "Kelvra demo launcher " + version() + " started at "
                + OffsetDateTime.now().truncatedTo(ChronoUnit.SECONDS) + System.lineSeparator();
        Path log = Paths.get(args[1], LOG_NAME);
        Files.write(log, line.getBytes(StandardCharsets.UTF_8),
                StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    }

    private static String version() {
        String version = DemoLauncher.class.getPackage().getImplementationVersion();
        return version != null ? version : "unknown";
    }
}
