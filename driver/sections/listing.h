// SPDX-License-Identifier: MIT
// The listing mode's one function.
#ifndef KESTREL_LISTING_H
#define KESTREL_LISTING_H

// Prints the published vectors, 74 lines; always returns 0.
int list_test_vectors();

#endif
