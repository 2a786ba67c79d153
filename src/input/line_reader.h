// The one line reader through which every text input is read.
#pragma once

#include <cstdio>

/// Capacity of the reader's line buffer, terminating NUL included. A line is
/// delivered in pieces of at most kLineBufferSize - 1 characters.
inline constexpr int kLineBufferSize = 256;

/// Returns the next line of `stream`, or null at end of input, on a read
/// error, or when `stream` is null (then nothing is read or allocated).
///
/// A line is read with a bounded read of at most 255 characters: a longer
/// line arrives as several pieces, each handled as a line of its own; the
/// newline, when read, is part of the text. A piece that begins with "/*" is
/// dropped whole and the next one is read. A piece that begins with a double
/// quote is returned from its second character up to, not including, the
/// next double quote (the rest is dropped); without a closing quote, the rest
/// of the piece unchanged. A NUL byte in the input ends the text of its piece.
///
/// The text lives in one 256-byte buffer, allocated on the first call that
/// gets a stream and reused by every later call on any stream: it is valid
/// until the next call. Callers may modify it in place and never free it.
/// Not reentrant.
char* read_line(FILE* stream);
