// Splitting the command tail DOS keeps at PSP:80h into C arguments, as a DOS
// C run-time's start-up does before main(), in fixed buffers: the simulated
// DOS and the real-DOS start-up both split with it. Spaces and tabs separate, double quotes group
// and are removed, backslashes escape only right before a quote (2n
// backslashes and a quote give n and toggle quoting; 2n+1 give n and a
// literal quote), and a carriage return ends the tail.
#pragma once

namespace pc::dos {

// Splits `length` characters of `tail` into `text` (each argument ends with
// a zero byte) and points argv[0..] at them, at most `max_args` of them;
// argv[count] is set to null when there is room. Returns the count. What
// does not fit in `text` or argv is dropped.
int command_tail_split(const char* tail, int length, char* text, int text_size, char** argv, int max_args);

}  // namespace pc::dos
