#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::core {

// One open HTTP response, read in pieces. Implementations close it in their destructor too.
class ResponseStream {
public:
    virtual ~ResponseStream() = default;
    // The value of a response header (only "Content-Length" is asked for), none when absent.
    virtual std::optional<std::string> header(const std::string& name) const = 0;
    // At most `max_bytes` of the body; an empty result is the end. Throws on failure.
    virtual std::string read(std::size_t max_bytes) = 0;
    virtual void close() = 0;
};

// Opens a GET response and returns it open; throws on failure (FetchError or any std::exception).
using FetchStream = std::function<std::unique_ptr<ResponseStream>(const std::string& url)>;
using ProgressCallback = std::function<void(int percent)>;
using CancelCallback = std::function<bool()>; // true: stop the download

inline constexpr std::size_t DOWNLOAD_READ_SIZE = 262144;
inline constexpr const char* PART_SUFFIX = ".part";
inline constexpr const char* EXECUTABLE_MAGIC = "MZ";
// A detached signature is 64 bytes; anything much longer is not one.
inline constexpr std::size_t SIGNATURE_READ_LIMIT = 4096;

// Where the installer must come from: its detached signature's address and the trusted key.
struct SignatureCheck {
    std::string url;
    std::string public_key;
};

// Downloads `url` into `dest` + ".part" and renames it onto `dest` only once it is complete: of
// `expected_size` bytes (0 = unknown), starting with "MZ", and signed by `signature.public_key`.
// Returns false on any failure or cancellation, leaving no ".part" file and an earlier `dest`
// untouched. `progress_cb` gets whole percentages of the expected size or, failing that, of the
// response's Content-Length.
bool download(const std::string& url, const std::string& dest, std::int64_t expected_size,
              const SignatureCheck& signature, const FetchStream& fetch_stream,
              const ProgressCallback& progress_cb = {}, const CancelCallback& cancel = {});

// The asset's file name in the system's temporary folder; only the name's last component counts,
// so a listing cannot place the file elsewhere.
std::string update_download_path(const std::string& asset_name);

// True when both paths name the same file (symbolic links resolved; letter case and separators
// folded on Windows). Any error gives false.
bool _same_path(const std::string& first, const std::string& second);

} // namespace zentavo::core
