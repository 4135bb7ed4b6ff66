// The demo's broken release: a launcher whose main cannot get going, as a
// release built for the wrong Java or missing a class would. It says so on
// standard error and ends with status 1.
package kelvra.demo;

public final class BrokenLauncher {
    private BrokenLauncher() {
    }

    public static void main(String[] args) {
        System.err.println("Exception in thread \"main\" java.lang.IllegalStateException: the demo's broken release");
        System.exit(1);
    }
}
