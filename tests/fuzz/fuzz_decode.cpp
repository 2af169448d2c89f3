// decode() on the whole input, and the same bytes through a FrameBuffer in chunks whose sizes the
// input's first byte chooses. Beyond not crashing: every decoded message encodes to a frame that
// decodes back to the same message, and the framer never keeps more than one line's bound.
#include "core/protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using zentavo::core::decode;
using zentavo::core::encode;
using zentavo::core::FrameBuffer;
using zentavo::core::Message;
using zentavo::core::ValueError;

void check_round_trip(const Message& message) {
    // A type that was not text was kept as its JSON; it still travels as text.
    const Message again = decode(encode(message.type, message.payload));
    if (!(again == message))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        check_round_trip(decode(input));
    } catch (const ValueError&) {
    }

    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    FrameBuffer buffer;
    for (std::size_t at = 1; at < size; at += chunk) {
        try {
            for (const Message& message : buffer.feed(input.substr(at, chunk)))
                check_round_trip(message);
        } catch (const ValueError&) {
        }
        if (buffer.pending_size() > zentavo::core::MAX_LINE_BYTES + chunk)
            std::abort();
    }
    return 0;
}
