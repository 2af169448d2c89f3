/*
 * Downloads an installer to a temporary ".part" file, checks it and only then moves it to its
 * final name. download drives the steps: receive streams the body to disk, then the length, the
 * leading "MZ" and the detached signature are checked in that order. The helpers throw on trouble,
 * and download turns every exception into false after removing the partial file.
 * update_download_path and _same_path serve callers that choose or compare installer paths.
 */
#include "core/release_download.h"

#include "core/platform.h"
#include "core/release_signature.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace zentavo::core {
namespace fs = std::filesystem;
namespace {

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    // The error_code overload reports trouble without throwing, which matters because download
    // also calls this from its catch block. A missing file is no error.
    fs::remove(path, ignored);
}

std::int64_t content_length(const ResponseStream& stream) {
    const auto header = stream.header("Content-Length");
    if (!header)
        return 0;
    std::int64_t length = 0;
    const char* end = header->data() + header->size();
    const auto [rest, error] = std::from_chars(header->data(), end, length);
    // The number must fill the whole header: "1024" gives 1024, while "1024 bytes", a negative
    // value or an overflow gives 0, meaning unknown.
    return (error == std::errc() && rest == end && length > 0) ? length : 0;
}

// Closes the stream however the download ends.
struct StreamCloser {
    ResponseStream& stream;
    ~StreamCloser() {
        // Destructors are noexcept by default, so an exception leaving close() would end the
        // program.
        try {
            stream.close();
        } catch (...) {
        }
    }
};

// Streams the body into `part`; false when cancelled. Throws on any failure.
bool receive(const std::string& url, const fs::path& part, std::int64_t expected_size,
             const FetchStream& fetch_stream, const ProgressCallback& progress_cb,
             const CancelCallback& cancel) {
    const std::unique_ptr<ResponseStream> stream = fetch_stream(url);
    if (!stream)
        throw std::runtime_error("no response");
    // Declared after `stream` and therefore destroyed before it, so close() still runs on a live
    // object.
    const StreamCloser closer{*stream};
    // The total only feeds the percentages; download checks the length on disk itself.
    const std::int64_t total = expected_size != 0 ? expected_size : content_length(*stream);

    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot create the download file");
    std::int64_t received = 0;
    for (;;) {
        // Asked once before each read, so a cancellation takes effect between chunks and does not
        // interrupt a read in progress.
        if (cancel && cancel())
            return false;
        const std::string chunk = stream->read(DOWNLOAD_READ_SIZE);
        if (chunk.empty())
            break;
        if (!file.write(chunk.data(), static_cast<std::streamsize>(chunk.size())))
            throw std::runtime_error("cannot write the download file");
        received += static_cast<std::int64_t>(chunk.size());
        // Without a known total there is nothing to divide by, so no progress is reported. The
        // division truncates: 262144 of 1000000 bytes gives 26.
        if (progress_cb && total != 0)
            progress_cb(static_cast<int>(received * 100 / total));
    }
    // Closing flushes the buffer, so a full disk may show only now. The file must also be complete
    // on disk before download measures and reads it.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write the download file");
    return true;
}

bool starts_with_magic(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    char head[2] = {};
    // A file shorter than two bytes fails the read, and the comparisons are skipped.
    return file.read(head, 2) && head[0] == EXECUTABLE_MAGIC[0] && head[1] == EXECUTABLE_MAGIC[1];
}

// The whole body of a small response; throws when it is longer than `limit`.
std::string read_small(const std::string& url, const FetchStream& fetch_stream, std::size_t limit) {
    const std::unique_ptr<ResponseStream> stream = fetch_stream(url);
    if (!stream)
        throw std::runtime_error("no response");
    const StreamCloser closer{*stream};
    std::string body;
    // Asking for one byte more than the limit exposes an overlong body: with a limit of 4096, a
    // body of 4096 bytes passes and 4097 throws. The loop is needed because a read may return less
    // than was asked for.
    for (std::string chunk = stream->read(limit + 1); !chunk.empty();
         chunk = stream->read(limit + 1)) {
        body += chunk;
        if (body.size() > limit)
            throw std::runtime_error("response too long");
    }
    return body;
}

bool signed_by(const fs::path& part, const SignatureCheck& signature,
               const FetchStream& fetch_stream) {
    // Without an address or a key the file is refused before any request is made.
    if (signature.url.empty() || signature.public_key.empty())
        return false;
    const std::string bytes = read_small(signature.url, fetch_stream, SIGNATURE_READ_LIMIT);
    return verify_file_signature(platform::utf8_from_path(part), bytes, signature.public_key);
}

} // namespace

bool download(const std::string& url, const std::string& dest, std::int64_t expected_size,
              const SignatureCheck& signature, const FetchStream& fetch_stream,
              const ProgressCallback& progress_cb, const CancelCallback& cancel) {
    // The partial file sits beside `dest`, so the final rename stays within one folder and need
    // not copy data.
    const fs::path part = platform::path_from_utf8(dest + PART_SUFFIX);
    try {
        if (!fetch_stream ||
            !receive(url, part, expected_size, fetch_stream, progress_cb, cancel)) {
            remove_quietly(part);
            return false;
        }
        std::error_code error;
        const std::uintmax_t size = fs::file_size(part, error);
        const bool complete =
            !error && (expected_size == 0 || size == static_cast<std::uintmax_t>(expected_size));
        // The cheap tests come first; signed_by makes another request and reads the whole file.
        // With an `expected_size` of 0 the length test passes any size, and the other two still
        // decide.
        if (!complete || !starts_with_magic(part) || !signed_by(part, signature, fetch_stream)) {
            remove_quietly(part);
            return false;
        }
        // `dest` is first touched here, so every earlier failure leaves a previous installer in
        // place.
        fs::rename(part, platform::path_from_utf8(dest), error);
        if (error) {
            remove_quietly(part);
            return false;
        }
        return true;
    } catch (...) {
        // This also covers exceptions thrown by the progress and cancel callbacks.
        remove_quietly(part);
        return false;
    }
}

std::string update_download_path(const std::string& asset_name) {
    // Both separators count, whatever the platform: the name comes from the network.
    const std::size_t cut = asset_name.find_last_of("/\\");
    // "a\b/setup.exe" gives "setup.exe"; a name ending in a separator gives an empty one and so
    // the fallback below.
    std::string name = cut == std::string::npos ? asset_name : asset_name.substr(cut + 1);
    if (name.empty() || name == "." || name == "..")
        name = "installer.exe";
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    return platform::utf8_from_path((error ? fs::path(".") : folder) /
                                    platform::path_from_utf8(name));
}

bool _same_path(const std::string& first, const std::string& second) {
    try {
        if (first.empty() || second.empty())
            return false;
        std::error_code error;
        // weakly_canonical accepts a path whose last parts do not exist, so a file not yet
        // downloaded can be compared too.
        const fs::path a = fs::weakly_canonical(platform::path_from_utf8(first), error);
        if (error)
            return false;
        const fs::path b = fs::weakly_canonical(platform::path_from_utf8(second), error);
        if (error)
            return false;
        return platform::same_resolved_path(a, b);
    } catch (...) {
        return false;
    }
}

} // namespace zentavo::core
