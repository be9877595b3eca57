#pragma once

#include <QByteArray>

#include "platform/result.h"

namespace quenvaro {

// The standard streams and the terminal, as a console program needs them. Bytes go out
// unchanged: no line-end translation, whatever the system.
void writeStandardOutput(const QByteArray& bytes);
void writeStandardError(const QByteArray& bytes);
// Everything on standard input up to its end.
Result<QByteArray> readStandardInput();

// Whether standard error is a terminal, where one line may be redrawn in place.
bool standardErrorIsTerminal();
// The width of that terminal in columns; 0 when it is not known.
int terminalColumns();

// Writes text over the terminal line that the cursor is on, clearing what is left of the one
// drawn there before: at most blanksAfter columns, which a console without escape sequences
// needs; elsewhere the rest of the line is cleared whatever its width.
void redrawTerminalLine(const QByteArray& text, int blanksAfter);
// Whether the terminal was resized since the last call (SIGWINCH), after watchTerminalSize().
void watchTerminalSize();
bool terminalResized();

// From now on the first Ctrl-C only sets a flag that the program looks at between requests;
// a second one ends the process at once, as Ctrl-C does by default.
void catchInterrupt();
bool interruptRequested();

}  // namespace quenvaro
