// SPDX-License-Identifier: MIT
// The listing: the published vectors as text, read from the one table.
#include "sections/listing.h"
#include "sections/vectors.h"

#include "frame/output.h"

namespace {

// Prints the vector tables as hexadecimal text, in three parts: ECB rows, key-length answers and
// the chaining messages with their ciphertexts. It reads constant tables only and calls no cipher
// function, so the output shows what the checks expect, not what a library computes.
void print_bytes(const unsigned char *bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        print_output("%02X", bytes[i]);
    }
}

} // namespace

int list_test_vectors()
{
    print_output("ecb test data\n");
    print_output("key bytes\t\tclear bytes\t\tcipher bytes\n");
    for (int i = 0; i < ECB_VECTOR_COUNT; ++i) {
        print_bytes(ecb_key_table[i], BLOCK_BYTES);
        print_output("\t");
        print_bytes(ecb_plain_table[i], BLOCK_BYTES);
        print_output("\t");
        print_bytes(ecb_cipher_table[i], BLOCK_BYTES);
        print_output("\n");
    }

    print_output("set_key test data\n");
    print_output("data[8]= ");
    print_bytes(set_key_block, BLOCK_BYTES);
    print_output("\n");
    // Row n - 1 holds the answer for the first n key bytes, so each line prints one key byte more
    // than the last.
    for (int n = 1; n <= KEY_LENGTH_VECTOR_COUNT; ++n) {
        print_output("c=");
        print_bytes(set_key_cipher_table[n - 1], BLOCK_BYTES);
        print_output(" k[%2u]=", static_cast<unsigned>(n));
        print_bytes(set_key_bytes, n);
        print_output("\n");
    }

    const int length = chaining_length();
    print_output("\nchaining mode test data\n");
    print_output("key[16]   = ");
    print_bytes(chain_key, CHAIN_KEY_BYTES);
    print_output("\niv[8]     = ");
    print_bytes(chain_iv, BLOCK_BYTES);
    // The length counts the terminating zero, which %s does not print; the hexadecimal line below
    // shows it as a final 00.
    print_output("\ndata[%d]  = '%s'", length, chain_text);
    print_output("\ndata[%d]  = ", length);
    print_bytes(reinterpret_cast<const unsigned char *>(chain_text), length);
    print_output("\n");
    print_output("cbc cipher text\n");
    // CBC fills whole blocks, so the 29-byte message gives 32 bytes here, while the stream modes
    // below keep the message's length.
    print_output("cipher[%d]= ", CBC_EXPECTED_BYTES);
    print_bytes(cbc_expected, CBC_EXPECTED_BYTES);
    print_output("\n");
    print_output("cfb64 cipher text\n");
    print_output("cipher[%d]= ", length);
    print_bytes(cfb64_expected, length);
    print_output("\n");
    print_output("ofb64 cipher text\n");
    print_output("cipher[%d]= ", length);
    print_bytes(ofb64_expected, length);
    print_output("\n");
    return 0;
}
