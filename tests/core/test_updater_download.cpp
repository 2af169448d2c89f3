/*
 * Runs download() against canned in-memory responses and checks both its answer and what it leaves
 * on disk. The fixture's fetcher() looks an address up in responses and wraps the entry in a
 * CannedStream, which records read sizes and closes in the fixture's own members. Responses must
 * therefore be set before a download starts, and streams must not outlive the fixture. The last
 * tests call the path and signature helpers directly.
 */
#include "core/release_download.h"
#include "core/release_signature.h"
#include "core/test_updater_signing.h"
#include "support/temp_dir.h"

#include <QFile>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace zentavo::core;
using zentavo::testing::SigningKey;
using zentavo::testing::TempDir;

namespace {

namespace fs = std::filesystem;

// One canned response: its body, an optional Content-Length, and where it breaks.
struct Canned {
    std::string body;
    std::optional<std::string> content_length;
    // The default can never be reached by a position, so a stream without this setting ends
    // normally.
    std::size_t fail_after = std::string::npos; // a read past this many bytes throws
};

class CannedStream final : public ResponseStream {
public:
    CannedStream(const Canned& canned, std::vector<std::size_t>& reads, int& closes)
        : canned_(canned)
        , reads_(reads)
        , closes_(closes) {}
    // Closing here counts a stream that was only dropped, while closed_ keeps an explicit close
    // followed by destruction at one count.
    ~CannedStream() override { close(); }
    std::optional<std::string> header(const std::string& name) const override {
        return name == "Content-Length" ? canned_.content_length : std::nullopt;
    }
    std::string read(std::size_t max_bytes) override {
        reads_.push_back(max_bytes);
        if (position_ >= canned_.fail_after)
            throw std::runtime_error("connection reset");
        // Small pieces, so progress is reported several times.
        const std::string piece =
            canned_.body.substr(position_, std::min<std::size_t>(max_bytes, 1000));
        position_ += piece.size();
        // An empty piece marks the end: position_ then equals the body size, where substr still
        // returns an empty string instead of throwing.
        return piece;
    }
    void close() override {
        if (!closed_)
            ++closes_;
        closed_ = true;
    }

private:
    // Refers to the entry in the fixture's map, so that entry must not be erased or replaced while
    // the stream is open.
    const Canned& canned_;
    std::vector<std::size_t>& reads_;
    int& closes_;
    std::size_t position_ = 0;
    bool closed_ = false;
};

// The letters depend only on the index, so installer_bytes(4) is "MZcd" and a shorter body is a
// prefix of a longer one. Sizes below 2 still give the two bytes "MZ".
std::string installer_bytes(std::size_t size) {
    std::string body = "MZ";
    for (std::size_t i = 2; i < size; ++i)
        body += static_cast<char>('a' + i % 26);
    return body;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

constexpr const char* URL = "https://example.invalid/Server-Setup.exe";
constexpr const char* SIG_URL = "https://example.invalid/Server-Setup.exe.sig";

class Download : public ::testing::Test {
protected:
    // Signs whatever body it is given, so when a served body is refused the cause is its size or
    // content, not its signature. Replacing the whole entry also resets fail_after to its default.
    void serve(const std::string& body, std::optional<std::string> content_length = std::nullopt) {
        responses[URL] = {body, std::move(content_length)};
        responses[SIG_URL] = {key.sign(body), std::nullopt};
    }

    FetchStream fetcher() {
        return [this](const std::string& url) -> std::unique_ptr<ResponseStream> {
            const auto found = responses.find(url);
            if (found == responses.end())
                throw std::runtime_error("404 for " + url);
            return std::make_unique<CannedStream>(found->second, reads, closes);
        };
    }

    // An empty public_key selects the fixture's own key, so a test of an empty key has to call
    // download() itself. An expected size of 0 means no size is demanded.
    bool run(std::int64_t expected, const CancelCallback& cancel = {},
             const std::string& public_key = {}) {
        return download(
            URL, dest, expected, {SIG_URL, public_key.empty() ? key.public_base64() : public_key},
            fetcher(), [this](int p) { progress.push_back(p); }, cancel);
    }

    bool leftovers() const { return fs::exists(dest + PART_SUFFIX); }

    TempDir temp;
    SigningKey key;
    std::string dest = temp.file_std("Server-Setup.exe");
    std::map<std::string, Canned> responses;
    std::vector<std::size_t> reads;
    std::vector<int> progress;
    int closes = 0;
};

TEST_F(Download, AVerifiedFileIsRenamedIntoPlace) {
    const std::string body = installer_bytes(5000);
    serve(body, "5000");
    ASSERT_TRUE(run(5000));
    EXPECT_EQ(read_file(dest), body);
    EXPECT_FALSE(leftovers());
    EXPECT_EQ(progress, (std::vector<int>{20, 40, 60, 80, 100}));
    EXPECT_EQ(closes, 2); // the installer's stream and the signature's
    for (const std::size_t asked : reads)
        EXPECT_LE(asked, DOWNLOAD_READ_SIZE);
    EXPECT_EQ(reads.front(), DOWNLOAD_READ_SIZE);
}

// With no expected size the percentage is taken from Content-Length: pieces of 1000, 1000 and 500
// bytes against 1000 announced give 100, 200 and 250.
TEST_F(Download, ContentLengthOnlyDrivesProgress) {
    const std::string body = installer_bytes(2500);
    serve(body, "1000");
    ASSERT_TRUE(run(0));
    // More bytes than announced: the percentage goes past 100 and the file is still accepted.
    EXPECT_EQ(progress, (std::vector<int>{100, 200, 250}));
}

TEST_F(Download, WithoutAnySizeProgressIsSilentButMzStillApplies) {
    serve(installer_bytes(3000));
    EXPECT_TRUE(run(0));
    EXPECT_TRUE(progress.empty());

    // The signature matches this body, so the refusal does not come from there; the first two
    // bytes are "PK" instead of "MZ".
    serve("PK" + installer_bytes(3000).substr(2), "unreadable");
    fs::remove(dest);
    EXPECT_FALSE(run(0));
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(leftovers());
}

TEST_F(Download, ABadFileLeavesAnEarlierDestUntouched) {
    struct Case {
        const char* what;
        std::string body;
        std::int64_t expected;
    };
    // The first three demand 5000 bytes, and the third has that length, so its swapped first bytes
    // decide. The last two pass 0 and are too short to hold "MZ".
    const Case cases[] = {
        {"one byte short", installer_bytes(4999), 5000},
        {"one byte long", installer_bytes(5001), 5000},
        {"not an executable", "ZM" + installer_bytes(5000).substr(2), 5000},
        {"a single byte", "M", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        { std::ofstream(dest, std::ios::binary) << "earlier installer"; }
        serve(c.body);
        EXPECT_FALSE(run(c.expected)) << c.what;
        EXPECT_EQ(read_file(dest), "earlier installer") << c.what;
        EXPECT_FALSE(leftovers()) << c.what;
    }
}

TEST_F(Download, CancelBeforeTheFirstReadReadsNothing) {
    serve(installer_bytes(5000));
    EXPECT_FALSE(run(5000, [] { return true; }));
    EXPECT_TRUE(reads.empty());
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(leftovers());
    // One close and no read: the installer's stream was opened before cancel was asked, and the
    // signature was never fetched.
    EXPECT_EQ(closes, 1);
}

TEST_F(Download, CancelHalfWayLeavesNothing) {
    serve(installer_bytes(5000));
    int asked = 0;
    // The callback answers false twice and true the third time; two reads show that it is asked
    // before each one.
    EXPECT_FALSE(run(5000, [&asked] { return ++asked > 2; }));
    EXPECT_EQ(reads.size(), 2u);
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(leftovers());
}

TEST_F(Download, NetworkAndCallbackFailuresLeaveNothing) {
    serve(installer_bytes(5000));
    // Two reads of 1000 bytes succeed and the third throws. Set after serve(), which would reset
    // it.
    responses[URL].fail_after = 2000;
    EXPECT_FALSE(run(5000));
    EXPECT_FALSE(leftovers());
    EXPECT_EQ(closes, 1);

    responses.erase(URL);
    EXPECT_FALSE(run(5000));

    serve(installer_bytes(5000));
    // Called directly because run() supplies its own progress callback. The exception thrown by
    // this one must come back as false, not escape.
    EXPECT_FALSE(download(URL, dest, 5000, {SIG_URL, key.public_base64()}, fetcher(),
                          [](int) { throw std::runtime_error("progress bar gone"); }));
    EXPECT_FALSE(leftovers());
    EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Download, OnlyAFileSignedByTheTrustedKeyIsAccepted) {
    const std::string body = installer_bytes(5000);
    const SigningKey stranger;
    struct Case {
        const char* what;
        std::optional<std::string> signature; // none: no ".sig" response
        std::string public_key;
        bool accepted;
    };
    // Signatures are 64 bytes, so 63 and 65 bytes fail, and "AAAA" decodes to 3 bytes where a raw
    // key has 32. Body and expected size are right in every row, leaving signature and key to
    // decide.
    const Case cases[] = {
        {"signed, raw base64 key", key.sign(body), key.public_base64(), true},
        {"signed, PEM key", key.sign(body), key.public_pem(), true},
        {"no signature asset", std::nullopt, key.public_base64(), false},
        {"signed by another key", stranger.sign(body), key.public_base64(), false},
        {"signature of other bytes", key.sign(body + "x"), key.public_base64(), false},
        {"a truncated signature", key.sign(body).substr(0, 63), key.public_base64(), false},
        {"a signature with a byte appended", key.sign(body) + "x", key.public_base64(), false},
        {"an oversized signature response", std::string(100000, 'x'), key.public_base64(), false},
        {"a key that is not base64", key.sign(body), "not a key!", false},
        {"a key of the wrong length", key.sign(body), "AAAA", false},
    };
    for (const auto& c : cases) {
        // An accepted case leaves its file behind, which would spoil the existence check of the
        // next.
        fs::remove(dest);
        responses[URL] = {body, std::nullopt};
        if (c.signature)
            responses[SIG_URL] = {*c.signature, std::nullopt};
        else
            responses.erase(SIG_URL);
        EXPECT_EQ(download(URL, dest, 5000, {SIG_URL, c.public_key}, fetcher()), c.accepted)
            << c.what;
        EXPECT_EQ(fs::exists(dest), c.accepted) << c.what;
        EXPECT_FALSE(leftovers()) << c.what;
    }
}

TEST_F(Download, NoKeyOrNoSignatureAddressRefusesEveryDownload) {
    serve(installer_bytes(5000));
    EXPECT_FALSE(download(URL, dest, 5000, {SIG_URL, ""}, fetcher()));
    EXPECT_FALSE(download(URL, dest, 5000, {"", key.public_base64()}, fetcher()));
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(leftovers());
}

TEST(UpdateDownloadPath, KeepsOnlyTheNamesLastComponentInTheTemporaryFolder) {
    // Without the trailing separator that Windows' temporary folder has.
    const fs::path temp = (fs::temp_directory_path() / "x").parent_path();
    EXPECT_EQ(fs::path(update_download_path("Server-Setup-1.3.0.exe")),
              temp / "Server-Setup-1.3.0.exe");
    EXPECT_EQ(fs::path(update_download_path("../../etc/evil.exe")), temp / "evil.exe");
    // POSIX paths do not split at a backslash, so the function has to treat it as a separator
    // itself.
    EXPECT_EQ(fs::path(update_download_path("C:\\Windows\\evil.exe")), temp / "evil.exe");
    EXPECT_EQ(fs::path(update_download_path("..")).parent_path(), temp);
    EXPECT_EQ(fs::path(update_download_path("")).parent_path(), temp);
}

TEST(SamePath, ResolvesLinksAndRelativeParts) {
    TempDir temp;
    const std::string file = temp.file_std("ZentavoHQ-Server.exe");
    const std::string other = temp.file_std("other.exe");
    std::ofstream(file) << "x";
    std::ofstream(other) << "y";
    fs::create_symlink(file, temp.file_std("link.exe"));
    EXPECT_TRUE(_same_path(file, file));
    EXPECT_TRUE(_same_path(temp.file_std("link.exe"), file));
    EXPECT_TRUE(_same_path(temp.file_std("sub/../ZentavoHQ-Server.exe"), file));
    EXPECT_FALSE(_same_path(file, other));
    EXPECT_FALSE(_same_path(file, ""));
}

TEST(VerifyFileSignature, AcceptsOnlyTheSignedBytes) {
    TempDir temp;
    const SigningKey key;
    const std::string path = temp.file_std("x.exe");
    std::ofstream(path, std::ios::binary) << "MZpayload";
    EXPECT_TRUE(verify_file_signature(path, key.sign("MZpayload"), key.public_base64()));
    EXPECT_FALSE(verify_file_signature(path, key.sign("MZpayloaD"), key.public_base64()));
    // The signature is valid for empty content, so a missing file must not be treated as an empty
    // one.
    EXPECT_FALSE(
        verify_file_signature(temp.file_std("missing.exe"), key.sign(""), key.public_base64()));
}

} // namespace
