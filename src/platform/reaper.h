// Ends every other running process whose executable has this program's file
// name. False when the process list could not be read.
#pragma once

bool terminateOtherInstances();
