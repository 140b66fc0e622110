// SPDX-License-Identifier: MIT
#include "contract/dimensions.h"

// Gives the walk its one table of what a caller may vary, with a count of classes and a
// description for each dimension. Rows are matched to walk_dimension by position alone, so a row
// added, dropped or moved here needs the same change in the enum; a missing last row would compile
// and leave null strings and a count of 0. The last two rows sit at DRAWN_DIMENSION_COUNT and
// above, so a loop stopping there leaves them out. Counts must agree with their text: page edge is
// none, six objects after a page, six before one and two across a boundary, 1 + 6 + 6 + 2 = 15.
const dimension_entry WALK_DIMENSIONS[DIMENSION_COUNT] = {
    {"function and direction", 10,
     "CBC, CFB-64, OFB-64 and ECB each way; `BF_encrypt`; `BF_decrypt`"},
    {"calls in a run", 4,
     "1, 2, 3 or 4 calls over one stream or chain, started with the vector and `*num "
     "= 0`"},
    {"each call's cut (CFB-64, OFB-64)", 4,
     "inside a block; from mid-block across a boundary to mid-block; ending on a "
     "boundary; longer than a block"},
    {"CBC tail", 8, "0 to 7 bytes in the last call's last block (runs split at block boundaries)"},
    {"size", 3,
     "short calls (up to 64 bytes), medium ones (up to 456 bytes) or large ones (up "
     "to 5000 bytes); then the long messages, the long calls, every length 1 to 7 (the "
     "tiny calls; CFB-64's and OFB-64's from every position 1 to 7 too) and, for every "
     "power of two from 8 bytes to 4 MiB, a call 1 to 7 bytes short of it and one a "
     "block and 1 to 7 bytes past it, and exactly 2 MiB and 2 MiB and 1 to 7 bytes (the "
     "size classes)"},
    {"buffers", 6,
     "separate, with offsets drawn apart, the same, equal modulo 8 but not equal, or "
     "both on a 16-byte boundary; or one buffer (two classes of six)"},
    {"continuation", 2,
     "each call right after the one before, or from one call on in other buffers"},
    {"input offset", 64, "the address modulo 64, every value"},
    {"output offset", 64, "the address modulo 64, every value"},
    {"vector offset", 64, "the address modulo 64, every value"},
    {"position offset", 16,
     "the address modulo 64, every multiple of 4 (so 8-, 16-, 32- and 64-byte "
     "aligned among them)"},
    {"word pair offset", 16, "the address modulo 64, every multiple of 4"},
    {"schedule offset", 16, "the address modulo 64, every multiple of 4"},
    {"key offset", 64, "the address modulo 64, every value"},
    {"page edge", 15,
     "none, or one of the input, output, vector, position, schedule or key right "
     "after an inaccessible page (in a run that moves to other buffers, the later "
     "calls' buffer, so that a call starting inside a block meets it), or ending "
     "right before one at the extent the header states; or the vector or the key "
     "across the boundary of two accessible pages (where pages are small enough for "
     "two); in the tiny calls and the size classes, several of these at once"},
    {"schedule use", 4,
     "set for the case (by `BF_set_key` at its address, never copied); kept from the "
     "case before; given a new key between calls; two schedules used in turn"},
    {"schedule access", 2, "writable, or read-only for the whole run"},
    {"key", 72, "1 to 72 bytes, every length (the second key's length drawn)"},
    {"key bytes", 4,
     "drawn; a shorter stretch of them repeated; a quarter of them zero; all 0x80 "
     "and above"},
    {"data", 4,
     "bytes counting up; every other block zero; every byte 0xFF; drawn bytes, a "
     "quarter of them zero (the input where decrypting, otherwise the plaintext)"},
    {"vector", 4, "the chaining vector; zero; every byte 0xFF; drawn"},
    {"buffer order", 2,
     "the input's pages and the output's as mapped, or the two swapped, so that the "
     "output lies above the input in some cases and below it in others"},
    {"schedule provenance", 5,
     "set at its own address; set again with another key, then the same vector or "
     "block again; copied from one set elsewhere, by assignment or by `memcpy`; "
     "another schedule copied over it, then the same vector or block again (every "
     "function and direction; each once more with the schedule on a 64-byte boundary "
     "and, for CBC, CFB-64 and OFB-64, a first call of 4104 bytes; its copy over under "
     "two keys whose schedules share their first P word)"},
    {"stream state provenance", 5,
     "continued in place; the vector and the position copied elsewhere inside a "
     "block; saved, two other streams run at its place, the second stopping at its "
     "position, then restored; continued "
     "under a copy of its schedule; one of 17 streams interleaved (CBC, CFB-64 and "
     "OFB-64 each way, 17 streams for CFB-64 and OFB-64)"},
};
