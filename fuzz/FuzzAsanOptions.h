// The AddressSanitizer defaults of a fuzz target whose inputs throw often:
// include in the target's one source. Every throw makes the next call
// collect the whole fake stack that catches returns of stack addresses
// (one flag per frame, about 32 000 at the main thread's default size), and
// the decoder and the script compiler throw for most mutated inputs, so
// that collecting took a third of such a target's time. A fake stack of
// 64 KiB per size class keeps the check for every frame that fits and costs
// a sixteenth. ASAN_OPTIONS still overrides it.
#pragma once

extern "C" const char* __asan_default_options() { return "max_uar_stack_size_log=16"; }
