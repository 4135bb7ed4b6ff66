// The program's fixed sequence of stages; returns the process exit status.
#pragma once

int runBootstrap();
