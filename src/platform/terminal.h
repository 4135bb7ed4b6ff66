// Whether standard output is a console or terminal that a person watches.
#pragma once

bool standardOutputIsTerminal();
