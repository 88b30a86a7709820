#pragma once
// The size of the inputs of the tests that build very large grammars.
//
// The sanitizer build makes every step of the compiler some twenty times
// slower; there (KORVANE_SCALE_DIVISOR, which that build defines) these inputs
// are a fraction of their size: large enough for the loops, the tables and
// their memory to be checked by the sanitizers. That a size of a million
// takes no recursion and no quadratic work is shown by the normal build,
// which runs them at full size.
#ifndef KORVANE_SCALE_DIVISOR
#define KORVANE_SCALE_DIVISOR 1
#endif

constexpr int Scaled(int size) { return size / KORVANE_SCALE_DIVISOR; }
