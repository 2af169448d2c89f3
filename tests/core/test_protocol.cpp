#include "core/protocol.h"

#include <gtest/gtest.h>
#include <string>

using namespace zentavo::core;

namespace {

// Turns a refusal into its text so that tables can compare it. The fixed answer at the end makes a
// wrongly accepted line fail the comparison with a readable value.
std::string error_of(std::string_view line) {
    try {
        decode(line);
    } catch (const ValueError& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace

TEST(Encode, FramesAreByteExactAsciiWithTypeFirst) {
    EXPECT_EQ(encode(LOCK), std::string("{\"type\":\"LOCK\",\"payload\":{}}\n"));
    // The count includes the closing line feed: 28 characters of JSON and one more.
    EXPECT_EQ(encode(LOCK).size(), 29u);
    EXPECT_EQ(encode(HEARTBEAT, nullptr), "{\"type\":\"HEARTBEAT\",\"payload\":{}}\n");

    Payload start;
    // Members go out in the order they were set, so seconds stays ahead of minutes and isn't
    // sorted.
    start["seconds"] = 90 * 60;
    start["minutes"] = 90;
    start["mode"] = "rate";
    start["rate_pkr"] = 100;
    EXPECT_EQ(encode(START_SESSION, start),
              "{\"type\":\"START_SESSION\",\"payload\":{\"seconds\":5400,\"minutes\":90,"
              "\"mode\":\"rate\",\"rate_pkr\":100}}\n");

    // U+00E9, then U+1F3AE (beyond U+FFFF) as a surrogate pair; quotes and controls escaped.
    Payload message;
    message["text"] = "\xc3\xa9 \xf0\x9f\x8e\xae \"q\"\\\n";
    message["speak"] = false;
    message["none"] = nullptr;
    // U+1F3AE less 0x10000 is 0xF3AE; its upper ten bits give d83c and its lower ten dfae. The
    // line feed inside the text has to be escaped, as a raw one would end the frame early.
    EXPECT_EQ(encode(MESSAGE, message),
              "{\"type\":\"MESSAGE\",\"payload\":{\"text\":\"\\u00e9 \\ud83c\\udfae "
              "\\\"q\\\"\\\\\\n\",\"speak\":false,\"none\":null}}\n");
}

TEST(Encode, RefusesNonObjectPayloadAndInvalidText) {
    EXPECT_THROW(encode(LOCK, Payload::array()), ValueError);
    Payload bad;
    bad["text"] = "\xff";
    EXPECT_THROW(encode(MESSAGE, bad), ValueError);
}

TEST(Encode, DecodeRoundTripKeepsOrderAndIntegers) {
    Payload payload;
    payload["z"] = 1;
    payload["a"] = 2.5;
    payload["m"] = {{"y", true}, {"b", "\xc3\xa9"}};
    const Message message = decode(encode(WELCOME, payload));
    EXPECT_EQ(message.type, WELCOME);
    // The dumps are compared because they show the member order too.
    EXPECT_EQ(message.payload.dump(), payload.dump());
    EXPECT_TRUE(message.payload["z"].is_number_integer());
}

// A frame is measured as it goes on the wire: each accented letter is six bytes there, so a
// text far below the line limit in UTF-8 can be past it once escaped.
TEST(Encode, FrameFitsCountsTheEscapedBytes) {
    const std::size_t room = MAX_LINE_BYTES - encode(MESSAGE, {{"text", ""}}).size() + 1;
    EXPECT_NO_THROW(check_frame_fits(MESSAGE, {{"text", std::string(room, 'a')}}));
    EXPECT_THROW(check_frame_fits(MESSAGE, {{"text", std::string(room + 1, 'a')}}), ValueError);
    std::string accented;
    for (std::size_t i = 0; i < room / 6 + 1; ++i)
        accented += "\xc3\xa9";
    ASSERT_LT(accented.size(), MAX_LINE_BYTES);
    try {
        check_frame_fits(MESSAGE, {{"text", accented}});
        ADD_FAILURE() << "an escaped frame past the limit fits";
    } catch (const ValueError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the MESSAGE frame would be " +
                      std::to_string(encode(MESSAGE, {{"text", accented}}).size() - 1) +
                      " bytes, more than the 65536 an agent reads");
    }
}

TEST(Encode, MessageLengthCountsAsThePageCounts) {
    const std::string four_bytes = "\xf0\x9f\x8e\xae"; // one character, two UTF-16 units
    struct Case {
        std::string text;
        bool fits;
    };
    const std::vector<Case> cases = {
        {std::string(500, 'a'), true},
        {std::string(501, 'a'), false},
        {[] {
             std::string text;
             for (int i = 0; i < 500; ++i)
                 text += "\xc3\xa9";
             return text;
         }(),
         true},
        {std::string(498, 'a') + four_bytes, true},
        {std::string(499, 'a') + four_bytes, false},
    };
    for (const Case& c : cases) {
        if (c.fits)
            EXPECT_NO_THROW(check_message_length(c.text)) << c.text.size();
        else
            EXPECT_THROW(check_message_length(c.text), ValueError) << c.text.size();
    }
}

TEST(Decode, AcceptsSurroundingWhitespaceAndMissingOrNullPayload) {
    EXPECT_EQ(decode("  {\"type\":\"ACK\"}\r\n"), (Message{"ACK", Payload::object()}));
    EXPECT_EQ(decode("{\"type\":\"ACK\",\"payload\":null}").payload, Payload::object());
    const Message extra =
        decode("{\"payload\":{\"minutes\":15},\"x\":1,\"type\":\"REQUEST_EXTEND\"}");
    EXPECT_EQ(extra.type, REQUEST_EXTEND);
    EXPECT_EQ(extra.payload["minutes"], 15);
    // A non-text type is kept but never equals a catalog name.
    EXPECT_EQ(decode("{\"type\":5}").type, "5");
}

TEST(Decode, RefusalsCarryExactTexts) {
    const struct {
        std::string line;
        std::string text;
    } cases[] = {
        {"[]", "message must be a JSON object"},
        {"\"HELLO\"", "message must be a JSON object"},
        {"{\"payload\":{}}", "message missing 'type'"},
        {"{\"type\":\"HELLO\",\"payload\":[]}", "payload must be a JSON object"},
        {"{\"type\":\"HELLO\",\"payload\":3}", "payload must be a JSON object"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.line), c.text) << c.line;

    const std::string garbage = error_of("not json");
    // A search limited to position 0 tests for a prefix. The detail after it comes from the JSON
    // parser, so the test merely asks that there is some.
    EXPECT_EQ(garbage.rfind("invalid JSON message: ", 0), 0u) << garbage;
    EXPECT_GT(garbage.size(), std::string("invalid JSON message: ").size());
    EXPECT_EQ(error_of("").rfind("invalid JSON message: ", 0), 0u);
}

TEST(Decode, RefusesInvalidUtf8) {
    // In order: a byte that UTF-8 doesn't use, a lead byte without its second byte, an overlong
    // form, the surrogate U+D800, and U+110000, one past the last code point.
    for (const char* line :
         {"{\"type\":\"\xff\"}", "{\"type\":\"\xc3\"}", "{\"type\":\"\xc0\xaf\"}",
          "{\"type\":\"\xed\xa0\x80\"}", "{\"type\":\"\xf4\x90\x80\x80\"}"}) {
        const std::string text = error_of(line);
        EXPECT_EQ(text.rfind("invalid UTF-8", 0), 0u) << text;
    }
    EXPECT_EQ(decode("{\"type\":\"\xf0\x9f\x8e\xae\"}").type, "\xf0\x9f\x8e\xae");
}

TEST(FrameBuffer, JoinsChunksAndSkipsBlankLines) {
    FrameBuffer buffer;
    const std::string frame = encode(HEARTBEAT);
    // Ten bytes hold no line feed, so nothing comes out yet.
    EXPECT_TRUE(buffer.feed(frame.substr(0, 10)).empty());
    const auto messages = buffer.feed(frame.substr(10));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, HEARTBEAT);

    EXPECT_TRUE(buffer.feed("\n \r\n\t\n").empty());
    EXPECT_EQ(buffer.pending_size(), 0u);

    const auto several = buffer.feed(encode(LOCK) + "\r\n" + encode(UNLOCK) + "{\"type\"");
    ASSERT_EQ(several.size(), 2u);
    EXPECT_EQ(several[0].type, LOCK);
    EXPECT_EQ(several[1].type, UNLOCK);
    // The start of the third frame, {"type", is 7 bytes long and waits for its line feed.
    EXPECT_EQ(buffer.pending_size(), 7u);
    const auto last = buffer.feed(":\"ACK\"}\n");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].type, ACK);
}

TEST(FrameBuffer, BadLineLosesEarlierMessagesOfTheCallAndKeepsLaterOnes) {
    FrameBuffer buffer;
    EXPECT_THROW(buffer.feed(encode(LOCK) + "garbage\n" + encode(UNLOCK)), ValueError);
    // The exception ended the earlier call before it could return LOCK. The line behind the bad
    // one is still in the buffer, and feeding nothing is enough to fetch it.
    const auto next = buffer.feed("");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].type, UNLOCK);
    EXPECT_EQ(buffer.pending_size(), 0u);

    // A line of invalid UTF-8 is a decode error like any other.
    EXPECT_THROW(buffer.feed("\xff\n"), ValueError);
    EXPECT_EQ(buffer.feed(encode(ACK)).size(), 1u);
}

TEST(FrameBuffer, OverlongLineIsBoundedAndDiscardedToItsLineFeed) {
    FrameBuffer buffer;
    const std::string chunk(4096, 'x');
    bool refused = false;
    // Up to 20 * 4096 = 81920 bytes arrive without a line feed, and the refusal has to come within
    // them. The loop stops there because the same line isn't refused a second time.
    for (int i = 0; i < 20 && !refused; ++i) {
        try {
            buffer.feed(chunk);
        } catch (const FrameTooLong&) {
            refused = true;
        }
        EXPECT_LE(buffer.pending_size(), MAX_LINE_BYTES);
    }
    ASSERT_TRUE(refused);
    // The rest of the overlong line is dropped, the frame behind it arrives.
    EXPECT_TRUE(buffer.feed(chunk).empty());
    const auto after = buffer.feed(chunk + "\n" + encode(LOCK));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].type, LOCK);

    // A complete overlong line in one chunk is refused too; the line behind it stays pending.
    EXPECT_THROW(buffer.feed(std::string(MAX_LINE_BYTES + 1, ' ') + "\n" + encode(ACK)),
                 FrameTooLong);
    EXPECT_EQ(buffer.feed("").size(), 1u);

    // A line of exactly the bound is still accepted.
    std::string padded = encode(ACK);
    // Pads the frame to MAX_LINE_BYTES + 1 bytes with its line feed, which doesn't count towards
    // the bound.
    padded.insert(0, MAX_LINE_BYTES + 1 - padded.size(), ' ');
    EXPECT_EQ(buffer.feed(padded).size(), 1u);
}

TEST(FrameBuffer, FrameTooLongIsAValueError) {
    FrameBuffer buffer;
    EXPECT_THROW(buffer.feed(std::string(MAX_LINE_BYTES + 1, 'x')), ValueError);
}

TEST(Catalog, SeventeenTypesNamedByTheirText) {
    ASSERT_EQ(MESSAGE_TYPES.size(), 17u);
    EXPECT_STREQ(MESSAGE_TYPES.front(), "HELLO");
    EXPECT_STREQ(MESSAGE_TYPES.back(), "HUB_HERE");
    EXPECT_STREQ(MESSAGE_TYPES[6], "WELCOME");
}
