// Whether a Java runtime answers on the command line: the probe command's
// output must name OpenJDK ("openjdk") or Oracle's runtime ("java version").
#pragma once

bool isJavaInstalled();
