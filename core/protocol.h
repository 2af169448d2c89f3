#pragma once

#include "core/errors.h"

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// The wire protocol between hub and agents: newline-delimited compact JSON frames of the form
// {"type":...,"payload":{...}}, pure ASCII on the wire.
namespace zentavo::core {

using Payload = nlohmann::ordered_json;

inline constexpr const char* HELLO = "HELLO";
inline constexpr const char* HEARTBEAT = "HEARTBEAT";
inline constexpr const char* STATE = "STATE";
inline constexpr const char* REQUEST_EXTEND = "REQUEST_EXTEND";
inline constexpr const char* BYPASS_USED = "BYPASS_USED";
inline constexpr const char* ACK = "ACK";
inline constexpr const char* WELCOME = "WELCOME";
inline constexpr const char* START_SESSION = "START_SESSION";
inline constexpr const char* EXTEND = "EXTEND";
inline constexpr const char* END_SESSION = "END_SESSION";
inline constexpr const char* LOCK = "LOCK";
inline constexpr const char* UNLOCK = "UNLOCK";
inline constexpr const char* MESSAGE = "MESSAGE";
inline constexpr const char* PLAY = "PLAY";
inline constexpr const char* CONFIG = "CONFIG";
inline constexpr const char* DISCOVER = "DISCOVER";
inline constexpr const char* HUB_HERE = "HUB_HERE";

// The whole catalog, in its documented order.
inline constexpr std::array<const char*, 17> MESSAGE_TYPES = {
    HELLO,   HEARTBEAT,     STATE,  REQUEST_EXTEND, BYPASS_USED, ACK,
    WELCOME, START_SESSION, EXTEND, END_SESSION,    LOCK,        UNLOCK,
    MESSAGE, PLAY,          CONFIG, DISCOVER,       HUB_HERE};

// Longest line FrameBuffer keeps pending, line feed excluded. No frame of this protocol comes
// near it; a peer that exceeds it is misbehaving.
inline constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

// Longest operator message, counted as the phone page's text box counts (UTF-16 units): its
// maxlength.
inline constexpr std::size_t MAX_MESSAGE_LENGTH = 500;

// A pending line grew past MAX_LINE_BYTES. Unlike the other decode errors this one means the
// peer is faulty, and the connection should be closed.
class FrameTooLong : public ValueError {
public:
    using ValueError::ValueError;
};

struct Message {
    // The "type" member as sent. A type that is not JSON text is kept as its compact JSON
    // (for example "5"), which matches no catalog entry.
    std::string type;
    Payload payload = Payload::object();

    bool operator==(const Message&) const = default;
};

// One frame: compact JSON of "type" then "payload", every non-ASCII character as a lowercase
// \uXXXX escape, then a line feed. A null payload counts as empty; any other non-object payload,
// or text that is not valid UTF-8, throws ValueError.
std::string encode(std::string_view type, const Payload& payload = Payload::object());

// Throws ValueError when the frame, as encode writes it and line feed excluded, would be longer
// than MAX_LINE_BYTES: the agent would drop it. Says the frame's size and the limit.
void check_frame_fits(std::string_view type, const Payload& payload);

// Throws ValueError "a message may be at most 500 characters, got <n>" for a longer text.
void check_message_length(std::string_view text);

// Parses one line (strict UTF-8, surrounding JSON whitespace allowed) into a Message.
// Throws ValueError with the texts "invalid JSON message: <detail>", "message must be a JSON
// object", "message missing 'type'", "payload must be a JSON object", or one naming the invalid
// UTF-8 byte.
Message decode(std::string_view line);

// Receive-side framer of one TCP connection.
class FrameBuffer {
public:
    // Appends a chunk and returns the messages of the lines it completes, in order. Blank lines
    // are skipped. A line that fails to decode throws its ValueError: that line is consumed, the
    // messages already decoded in this call are lost, and the complete lines behind it wait for
    // the next call. A line longer than MAX_LINE_BYTES throws FrameTooLong; it is discarded up to
    // its line feed, even when that arrives in later chunks.
    std::vector<Message> feed(std::string_view data);

    // Bytes received but not yet part of a complete line.
    std::size_t pending_size() const { return pending_.size(); }

private:
    std::string pending_;
    std::size_t scanned_ = 0; // pending_[0, scanned_) holds no line feed
    bool discarding_ = false; // inside an overlong line: drop bytes up to the next line feed
};

} // namespace zentavo::core
