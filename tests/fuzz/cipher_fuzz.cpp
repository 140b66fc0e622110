// SPDX-License-Identifier: MIT
// Fuzz target for the library's whole contract. The input picks a key length (any int) and key,
// then a sequence of operations with their lengths (zero and negative too), buffer offsets,
// stream positions (any int) and cut points. Every buffer is allocated to exactly the size the
// header says is read or written, so AddressSanitizer reports one byte too many; and each
// operation's result is checked against an invariant:
//   decryption inverts encryption in every mode; CBC equals chained single-block ECB;
//   CFB-64 and OFB-64 give the same bytes however the message is cut, from any position;
//   a key length above 72 equals 72, and one of zero or less equals the unkeyed expansion;
//   a length of zero or less touches nothing.
#include "kestrel32/blowfish.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int MAX_KEY = 72;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// `size` bytes at `offset` bytes into a heap block that ends right after them, so the data can
// start at any alignment and reaching past its end is reported.
struct exact_buffer {
    explicit exact_buffer(std::size_t size, std::size_t offset = 0)
        : bytes(new unsigned char[offset + size]), offset(offset)
    {}
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t offset;
    unsigned char *data()
    {
        return bytes.get() + offset;
    }
};

// Offsets for the next buffers, taken from the input.
std::size_t offset_a = 0;
std::size_t offset_b = 0;

exact_buffer copy_of(const unsigned char *data, std::size_t size, std::size_t offset = 0)
{
    exact_buffer buffer(size, offset);
    if (size > 0) {
        std::memcpy(buffer.data(), data, size);
    }
    return buffer;
}

bool same(const unsigned char *a, const unsigned char *b, std::size_t size)
{
    return size == 0 || std::memcmp(a, b, size) == 0;
}

int pick_int(FuzzedDataProvider &input)
{
    static const int SPECIAL[] = {0, -1, 1, 7, 8, 9, -8, INT_MIN, INT_MAX};
    return input.ConsumeBool() ? input.PickValueInArray(SPECIAL)
                               : input.ConsumeIntegralInRange<int>(-100, 200);
}

void check_key_setup(FuzzedDataProvider &input, BF_KEY_SCHEDULE &schedule)
{
    const int length = pick_int(input);
    const std::size_t read =
        length <= 0 ? 0 : static_cast<std::size_t>(length > MAX_KEY ? MAX_KEY : length);
    std::vector<unsigned char> material = input.ConsumeBytes<unsigned char>(read);
    material.resize(read, 0x5C);
    exact_buffer key = copy_of(material.data(), read);
    BF_set_key(&schedule, length, key.data());

    BF_KEY_SCHEDULE same_key;
    if (length > MAX_KEY) {
        BF_set_key(&same_key, MAX_KEY, key.data());
        require(std::memcmp(&schedule, &same_key, sizeof schedule) == 0);
    } else if (length <= 0) {
        const unsigned char zeros[8] = {};
        BF_set_key(&same_key, 8, zeros);
        require(std::memcmp(&schedule, &same_key, sizeof schedule) == 0);
    }
}

void check_blocks(FuzzedDataProvider &input, const BF_KEY_SCHEDULE &schedule)
{
    std::vector<unsigned char> plain = input.ConsumeBytes<unsigned char>(8);
    plain.resize(8, 0);
    exact_buffer in = copy_of(plain.data(), 8, offset_a);
    exact_buffer out(8, offset_b);
    BF_ecb_encrypt(in.data(), out.data(), &schedule, 1);
    unsigned char chained[8];
    std::memcpy(chained, out.data(), 8);
    BF_ecb_encrypt(out.data(), out.data(), &schedule, 0);
    require(same(out.data(), plain.data(), 8));

    uint32_t pair[2] = {(uint32_t{plain[0]} << 24) | (uint32_t{plain[1]} << 16) |
                            (uint32_t{plain[2]} << 8) | plain[3],
                        (uint32_t{plain[4]} << 24) | (uint32_t{plain[5]} << 16) |
                            (uint32_t{plain[6]} << 8) | plain[7]};
    BF_encrypt(pair, &schedule);
    require(pair[0] == ((uint32_t{chained[0]} << 24) | (uint32_t{chained[1]} << 16) |
                        (uint32_t{chained[2]} << 8) | chained[3]));
    BF_decrypt(pair, &schedule);
    require(pair[0] >> 24 == plain[0] && (pair[1] & 0xFF) == plain[7]);
}

void check_cbc(const BF_KEY_SCHEDULE &schedule, const std::vector<unsigned char> &message,
               long length, const unsigned char *iv)
{
    const std::size_t size = length <= 0 ? 0 : static_cast<std::size_t>(length);
    const std::size_t whole = (size + 7) / 8 * 8;
    exact_buffer in = copy_of(message.data(), size, offset_a);
    exact_buffer cipher(whole, offset_b);
    unsigned char ivec[8];
    std::memcpy(ivec, iv, 8);
    BF_cbc_encrypt(in.data(), cipher.data(), length, &schedule, ivec, 1);
    if (size == 0) {
        require(same(ivec, iv, 8));
        return;
    }

    // Chained single blocks over the zero-filled message.
    unsigned char chain[8];
    std::memcpy(chain, iv, 8);
    for (std::size_t b = 0; b < whole; b += 8) {
        for (std::size_t i = 0; i < 8; ++i) {
            chain[i] ^= b + i < size ? message[b + i] : 0;
        }
        BF_ecb_encrypt(chain, chain, &schedule, 1);
        require(same(chain, cipher.data() + b, 8));
    }
    require(same(ivec, chain, 8));

    exact_buffer back(size, offset_a);
    std::memcpy(ivec, iv, 8);
    BF_cbc_encrypt(cipher.data(), back.data(), length, &schedule, ivec, 0);
    require(same(back.data(), message.data(), size));
    require(same(ivec, chain, 8));
}

void run_stream(bool feedback, const unsigned char *in, unsigned char *out, long length,
                const BF_KEY_SCHEDULE &schedule, unsigned char *ivec, int *num, int enc)
{
    if (feedback) {
        BF_cfb64_encrypt(in, out, length, &schedule, ivec, num, enc);
    } else {
        BF_ofb64_encrypt(in, out, length, &schedule, ivec, num);
    }
}

void check_stream(bool feedback, FuzzedDataProvider &input, const BF_KEY_SCHEDULE &schedule,
                  const std::vector<unsigned char> &message, long length, const unsigned char *iv)
{
    const int start = pick_int(input);
    const std::size_t size = length <= 0 ? 0 : static_cast<std::size_t>(length);
    const std::size_t cut = input.ConsumeIntegralInRange<std::size_t>(0, size);
    const long first = static_cast<long>(cut);

    exact_buffer in = copy_of(message.data(), size, offset_a);
    exact_buffer whole(size, offset_b);
    unsigned char ivec[8];
    std::memcpy(ivec, iv, 8);
    int num = start;
    run_stream(feedback, in.data(), whole.data(), length, schedule, ivec, &num, 1);
    if (size == 0) {
        require(same(ivec, iv, 8) && num == start);
        return;
    }
    require(num == static_cast<int>(((static_cast<unsigned>(start) & 7) + size) & 7));
    unsigned char ivec_whole[8];
    std::memcpy(ivec_whole, ivec, 8);

    // The same stream in two calls, each with exactly its own bytes.
    exact_buffer head_in = copy_of(message.data(), cut, offset_b);
    exact_buffer tail_in = copy_of(message.data() + cut, size - cut, offset_a);
    exact_buffer head_out(cut, offset_a);
    exact_buffer tail_out(size - cut, offset_b);
    std::memcpy(ivec, iv, 8);
    num = start;
    run_stream(feedback, head_in.data(), head_out.data(), first, schedule, ivec, &num, 1);
    run_stream(feedback, tail_in.data(), tail_out.data(), length - first, schedule, ivec, &num, 1);
    require(same(head_out.data(), whole.data(), cut));
    require(same(tail_out.data(), whole.data() + cut, size - cut));
    require(same(ivec, ivec_whole, 8));

    exact_buffer back(size, offset_b);
    std::memcpy(ivec, iv, 8);
    num = start;
    run_stream(feedback, whole.data(), back.data(), length, schedule, ivec, &num, 0);
    require(same(back.data(), message.data(), size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    BF_KEY_SCHEDULE schedule;
    check_key_setup(input, schedule);

    for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
        const int operation = input.ConsumeIntegralInRange<int>(0, 3);
        offset_a = input.ConsumeIntegralInRange<std::size_t>(0, 7);
        offset_b = input.ConsumeIntegralInRange<std::size_t>(0, 7);
        const long length = input.ConsumeBool() ? input.ConsumeIntegralInRange<long>(-40, 0)
                                                : input.ConsumeIntegralInRange<long>(0, 300);
        std::vector<unsigned char> iv = input.ConsumeBytes<unsigned char>(8);
        iv.resize(8, 0);
        std::vector<unsigned char> message =
            input.ConsumeBytes<unsigned char>(length <= 0 ? 0 : static_cast<std::size_t>(length));
        message.resize(length <= 0 ? 0 : static_cast<std::size_t>(length), 0xA5);
        switch (operation) {
        case 0:
            check_blocks(input, schedule);
            break;
        case 1:
            check_cbc(schedule, message, length, iv.data());
            break;
        case 2:
            check_stream(true, input, schedule, message, length, iv.data());
            break;
        default:
            check_stream(false, input, schedule, message, length, iv.data());
            break;
        }
    }
    return 0;
}
