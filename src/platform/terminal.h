// Whether standard input and output are a console or terminal that a person
// uses.
#pragma once

bool standardInputIsTerminal();
bool standardOutputIsTerminal();
