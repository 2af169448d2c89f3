#include "core/protocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zentavo::core {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
void check_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would be an overlong form; after ED one above 9F
            // would be a surrogate.
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
            // U+10FFFF.
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        // The length is still 0 for bytes that cannot start a character, such as 0x80 or 0xC0. The
        // size test comes before any following byte is read, so a character cut off at the end is
        // an error and not a read past it.
        bool valid = length != 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = bytes[i + k];
            valid = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        }
        if (!valid) {
            char detail[96];
            std::snprintf(detail, sizeof detail, "invalid UTF-8: byte 0x%02x in position %zu",
                          static_cast<unsigned>(lead), i);
            throw ValueError(detail);
        }
        i += length;
    }
}

// An empty line counts as blank too.
bool is_blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    });
}

std::string too_long_text() {
    return "frame longer than " + std::to_string(MAX_LINE_BYTES) + " bytes";
}

} // namespace

std::string encode(std::string_view type, const Payload& payload) {
    if (!payload.is_null() && !payload.is_object())
        throw ValueError("payload must be a JSON object");
    Payload frame = Payload::object();
    frame["type"] = std::string(type);
    frame["payload"] = payload.is_null() ? Payload::object() : payload;
    try {
        // Line feeds inside strings are escaped by dump, so the one appended here is the frame's
        // only one and the receiver can split on it.
        std::string bytes = frame.dump(-1, ' ', true);
        bytes.push_back('\n');
        return bytes;
    } catch (const nlohmann::json::type_error& error) {
        // Only text that is not valid UTF-8 gets here.
        throw ValueError(std::string("frame text must be valid UTF-8: ") + error.what());
    }
}

Message decode(std::string_view line) {
    check_utf8(line);
    Payload document;
    try {
        document = Payload::parse(line.begin(), line.end());
    } catch (const nlohmann::json::exception& error) {
        // parse_error, or out_of_range for a number too large for a double ("1e999"): either
        // way the line is faulty input, never a reason to end the caller.
        throw ValueError(std::string("invalid JSON message: ") + error.what());
    }
    if (!document.is_object())
        throw ValueError("message must be a JSON object");
    const auto type = document.find("type");
    if (type == document.end())
        throw ValueError("message missing 'type'");
    Message message;
    message.type = type->is_string() ? type->get<std::string>() : type->dump();
    const auto payload = document.find("payload");
    if (payload != document.end() && !payload->is_null()) {
        if (!payload->is_object())
            throw ValueError("payload must be a JSON object");
        // A missing or null payload skips this and leaves the default empty object.
        message.payload = std::move(*payload);
    }
    return message;
}

std::vector<Message> FrameBuffer::feed(std::string_view data) {
    // Still inside a line already reported as too long: its remaining bytes are dropped, and
    // normal reading resumes after its line feed.
    if (discarding_) {
        const auto end = data.find('\n');
        if (end == std::string_view::npos)
            return {};
        discarding_ = false;
        data.remove_prefix(end + 1);
    }
    pending_.append(data);

    std::vector<Message> messages;
    std::size_t start = 0; // first byte of the current line
    // Starts behind the bytes earlier calls searched, so a long line arriving in small chunks is
    // not scanned again each time.
    std::size_t search = scanned_;
    for (;;) {
        const std::size_t end = pending_.find('\n', search);
        if (end == std::string::npos)
            break;
        const std::string_view line(pending_.data() + start, end - start);
        const std::size_t next = end + 1;
        // The length is tested first so that an overlong line of blanks is reported and not
        // skipped.
        if (line.size() > MAX_LINE_BYTES || !is_blank(line)) {
            try {
                if (line.size() > MAX_LINE_BYTES)
                    throw FrameTooLong(too_long_text());
                messages.push_back(decode(line));
            } catch (const ValueError&) {
                // Removes the bad line and those before it but keeps the ones behind. They have
                // not been searched yet, so scanned_ returns to 0.
                pending_.erase(0, next);
                scanned_ = 0;
                throw;
            }
        }
        start = search = next;
    }
    pending_.erase(0, start);
    scanned_ = pending_.size();
    // Exactly 65536 pending bytes are still accepted, as the line feed may come next; one more
    // byte throws, and the rest of that line is discarded as it arrives.
    if (pending_.size() > MAX_LINE_BYTES) {
        pending_.clear();
        scanned_ = 0;
        discarding_ = true;
        throw FrameTooLong(too_long_text());
    }
    return messages;
}

void check_frame_fits(std::string_view type, const Payload& payload) {
    const std::size_t size = encode(type, payload).size() - 1;
    if (size > MAX_LINE_BYTES)
        throw ValueError("the " + std::string(type) + " frame would be " + std::to_string(size) +
                         " bytes, more than the " + std::to_string(MAX_LINE_BYTES) +
                         " an agent reads");
}

void check_message_length(std::string_view text) {
    // UTF-16 units: every byte but a continuation byte starts a character, and a four-byte one
    // (beyond U+FFFF) counts twice.
    std::size_t length = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            length += byte >= 0xF0 ? 2 : 1;
    }
    if (length > MAX_MESSAGE_LENGTH)
        throw ValueError("a message may be at most " + std::to_string(MAX_MESSAGE_LENGTH) +
                         " characters, got " + std::to_string(length));
}

} // namespace zentavo::core
