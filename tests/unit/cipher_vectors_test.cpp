// SPDX-License-Identifier: MIT
// The library against the published known answers, in both directions.
#include "hex.h"
#include "kestrel32/blowfish.h"

#include <cstring>
#include <string>

namespace {

// Each field is a string of 16 hex digits, which is one 8-byte key or block. The tests turn them
// into bytes with from_hex and compare results against the text.
struct ecb_case {
    const char *key;
    const char *plain;
    const char *cipher;
};

// The order matters in one place: WordPairsAreBigEndianHalves takes row 7, counted from 0, and
// repeats its plaintext and ciphertext as word constants. Insert new rows after it, or change that
// test too.
const ecb_case ECB_CASES[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

const char KEY_LENGTH_BLOCK[] = "FEDCBA9876543210";
// 24 key bytes, of which the test for length n uses the first n; for n = 8 the key is
// F0E1D2C3B4A59687.
const char KEY_LENGTH_MATERIAL[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
// Entry n - 1 belongs to key length n, so length 8 expects E87A244E2CC85E82. The size is written
// out, so a missing entry would become a null pointer rather than shorten the array.
const char *const KEY_LENGTH_CIPHERS[24] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

const char CHAIN_KEY[] = "0123456789ABCDEFF0E1D2C3B4A59687";
const char CHAIN_IV[] = "FEDCBA9876543210";
// 29 bytes, three whole blocks and five more, so the chained modes all meet a partial last block.
const char CHAIN_MESSAGE[] = "37363534333231204E6F77206973207468652074696D6520666F722000";
// 32 bytes, longer than the message, because CBC fills the last block. The two stream results
// below keep the message's 29 bytes.
const char CBC_CIPHER[] = "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC";
const char CFB64_CIPHER[] = "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3";
// The first eight bytes equal those of CFB64_CIPHER, since both modes begin by encrypting the same
// vector. They part at the ninth byte, where one feeds back ciphertext and the other its own
// keystream.
const char OFB64_CIPHER[] = "E73214A2822139CA62B343CC5B65587310DD908D0C241B2263C2CF80DA";

BF_KEY_SCHEDULE schedule_for(const std::string &key_hex)
{
    const auto key = from_hex(key_hex);
    BF_KEY_SCHEDULE schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
    return schedule;
}

TEST(PublishedVectors, EcbBothDirections)
{
    for (const auto &vector : ECB_CASES) {
        const auto schedule = schedule_for(vector.key);
        const auto plain = from_hex(vector.plain);
        unsigned char block[8];
        BF_ecb_encrypt(plain.data(), block, &schedule, 1);
        expect_bytes(std::string("encrypt key ") + vector.key, vector.cipher, block, 8);
        // The input is the ciphertext just checked, decrypted in place, so one row tests both
        // directions without a second buffer.
        BF_ecb_encrypt(block, block, &schedule, 0);
        expect_bytes(std::string("decrypt key ") + vector.key, vector.plain, block, 8);
    }
}

TEST(PublishedVectors, KeyLengthsOneToTwentyFour)
{
    const auto material = from_hex(KEY_LENGTH_MATERIAL);
    const auto plain = from_hex(KEY_LENGTH_BLOCK);
    for (int n = 1; n <= 24; ++n) {
        BF_KEY_SCHEDULE schedule;
        BF_set_key(&schedule, n, material.data());
        unsigned char block[8];
        BF_ecb_encrypt(plain.data(), block, &schedule, 1);
        // Labels start as a std::string: GCC 12 for 32-bit x86 warns falsely (-Wrestrict) on a
        // literal plus a temporary string.
        expect_bytes(std::string("key length ") + std::to_string(n), KEY_LENGTH_CIPHERS[n - 1],
                     block, 8);
        BF_ecb_encrypt(block, block, &schedule, 0);
        expect_bytes(std::string("decrypt, key length ") + std::to_string(n), KEY_LENGTH_BLOCK,
                     block, 8);
    }
}

TEST(PublishedVectors, WordPairsAreBigEndianHalves)
{
    // The 26-letter text key's known answer, given as words.
    const char text_key[] = "abcdefghijklmnopqrstuvwxyz";
    BF_KEY_SCHEDULE schedule;
    // 26 leaves out the terminating zero of the array; counting it would give a different key and
    // another result.
    BF_set_key(&schedule, 26, reinterpret_cast<const unsigned char *>(text_key));
    // BF_encrypt and BF_decrypt replace the pair in place, with the left half of the block in
    // element 0.
    uint32_t pair[2] = {0x424C4F57, 0x46495348};
    BF_encrypt(pair, &schedule);
    EXPECT_EQ(0x324ED0FEu, pair[0]);
    EXPECT_EQ(0xF413A203u, pair[1]);
    BF_decrypt(pair, &schedule);
    EXPECT_EQ(0x424C4F57u, pair[0]);
    EXPECT_EQ(0x46495348u, pair[1]);

    const auto ecb_schedule = schedule_for(ECB_CASES[7].key);
    const auto plain = from_hex(ECB_CASES[7].plain);
    // The plaintext of row 7 as two words, with the first byte of each half in the highest
    // position: bytes 01 23 45 67 give 0x01234567 whatever the byte order of the processor.
    uint32_t words[2] = {0x01234567, 0x89ABCDEF};
    BF_encrypt(words, &ecb_schedule);
    unsigned char block[8];
    BF_ecb_encrypt(plain.data(), block, &ecb_schedule, 1);
    EXPECT_EQ(0x0ACEAB0Fu, words[0]);
    EXPECT_EQ(0xC6A0A28Du, words[1]);
    expect_bytes("same block through the byte interface", ECB_CASES[7].cipher, block, 8);
}

TEST(PublishedVectors, CbcBothDirections)
{
    const auto schedule = schedule_for(CHAIN_KEY);
    const auto message = from_hex(CHAIN_MESSAGE);
    const long length = static_cast<long>(message.size());
    auto ivec = from_hex(CHAIN_IV);
    // Room for the padded message: (29 + 7) / 8 * 8 = 32.
    unsigned char cipher[32] = {};
    BF_cbc_encrypt(message.data(), cipher, length, &schedule, ivec.data(), 1);
    expect_bytes("cbc encrypt, whole last block", CBC_CIPHER, cipher, 32);
    // Skipping 48 hex digits skips 24 bytes and leaves the fourth and last ciphertext block,
    // 59F1652BD5FF92CC, which the vector must now hold.
    expect_bytes("cbc vector after encrypting", std::string(CBC_CIPHER).substr(48), ivec.data(), 8);

    // Encryption advanced the vector, so decryption needs a fresh copy of the original.
    ivec = from_hex(CHAIN_IV);
    unsigned char plain[32];
    // The padding decrypts to zeros, so a decryption that wrote the whole last block would put 00
    // at index 29. The 0xAA fill makes such a write visible.
    std::memset(plain, 0xAA, sizeof plain);
    BF_cbc_encrypt(cipher, plain, length, &schedule, ivec.data(), 0);
    expect_bytes("cbc decrypt", CHAIN_MESSAGE, plain, message.size());
    EXPECT_EQ(0xAA, plain[message.size()]) << "decryption writes only `length` bytes";
}

TEST(PublishedVectors, StreamModesBothDirections)
{
    const auto schedule = schedule_for(CHAIN_KEY);
    const auto message = from_hex(CHAIN_MESSAGE);
    const long length = static_cast<long>(message.size());
    // Exactly the message length, as the stream modes do not pad; the literal 29 here and below
    // must follow CHAIN_MESSAGE.
    unsigned char out[29];
    unsigned char back[29];

    auto ivec = from_hex(CHAIN_IV);
    int num = 0;
    BF_cfb64_encrypt(message.data(), out, length, &schedule, ivec.data(), &num, 1);
    expect_bytes("cfb64 encrypt", CFB64_CIPHER, out, 29);
    EXPECT_EQ(29 % 8, num);
    // Both the vector and num are state that the call moved on. Decryption has to start from the
    // same pair as encryption or its keystream would be out of step.
    ivec = from_hex(CHAIN_IV);
    num = 0;
    BF_cfb64_encrypt(out, back, length, &schedule, ivec.data(), &num, 0);
    expect_bytes("cfb64 decrypt", CHAIN_MESSAGE, back, 29);

    ivec = from_hex(CHAIN_IV);
    num = 0;
    BF_ofb64_encrypt(message.data(), out, length, &schedule, ivec.data(), &num);
    expect_bytes("ofb64 encrypt", OFB64_CIPHER, out, 29);
    ivec = from_hex(CHAIN_IV);
    num = 0;
    // There is no direction argument: applying the same keystream a second time cancels the first.
    BF_ofb64_encrypt(out, back, length, &schedule, ivec.data(), &num);
    expect_bytes("ofb64 decrypt", CHAIN_MESSAGE, back, 29);
}

} // namespace
